/*
 * Shows a catalogue's plugin cards as a grid built on a ListBox in which each list row holds
 * `columns` cards. showLibrary swaps the shared catalogue, rebuilds the vendor picker and
 * refilters; applyFilters turns the kind, vendor and wrapper switches into `rows`, indices into
 * the catalogue's plugins that paintListBoxItem and listBoxItemClicked map back through cardAt_.
 * resized derives the column count and row height from the width, and the same wrapper name rule
 * drives the filter, the badge and isWrapperPlugin.
 */
#include "PluginBrowser.h"

#include "BrowserSupport.h"
#include "CardPaint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <set>
#include <string_view>

namespace
{

// The cards hold UTF-8 bytes; the rule works on those, so filtering converts nothing.
bool isWrapperName(std::string_view name)
{
    // A lowered copy, so the caller's bytes stay as they are.
    std::string lower(name);
    // Byte by byte on purpose: only ASCII letters fold, so a multi-byte character never changes.
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    static constexpr std::array<std::string_view, 4> contained{"komplete kontrol", "analog lab", "maschine",
                                                               "reason rack"};
    static constexpr std::array<std::string_view, 3> exact{"mpc", "mpc beats", "mpc plugin"};
    const auto contains = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
    // A name matches when it contains any of the first four phrases anywhere, or equals one of the
    // last three as a whole: the exact words never match as part of a longer name.
    return std::any_of(contained.begin(), contained.end(), contains) ||
           std::find(exact.begin(), exact.end(), lower) != exact.end();
}

} // namespace

namespace vren::ui
{

bool isWrapperPlugin(const juce::String& name)
{
    // The UTF-8 bytes of the name go through the same rule the browser filters with.
    return isWrapperName(name.toStdString());
}

} // namespace vren::ui

namespace
{

using vren::library::PluginCard;
using vren::ui::browser::placeInHeader;
using vren::ui::browser::utf8;

const juce::Colour background(0xff0e0f12);
const juce::Colour primaryText(0xffe5e7eb);
const juce::Colour secondaryText(0xff9aa0aa);
const juce::Colour mutedText(0xff6b7280);
// The radio group shared by the three kind buttons.
constexpr int kindGroup = 1;
// The column count is the inner width divided by this, so a card is never narrower than 200 px
// unless only one column fits.
constexpr int minimumCardWidth = 200;

void drawWrapperBadge(juce::Graphics& g, juce::Rectangle<int> imageArea)
{
    const int w = std::min(imageArea.getWidth() - 12, 74);
    const int h = std::min(imageArea.getHeight() - 12, 18);
    // The badge sits 6 px in from the image's top right, at most 74 by 18 px, and is skipped when
    // the image area is 12 px or less in either direction.
    if (w <= 0 || h <= 0)
        return;
    const juce::Rectangle<int> badge(imageArea.getRight() - 6 - w, imageArea.getY() + 6, w, h);
    g.setColour(juce::Colour(0xcc14151a));
    g.fillRoundedRectangle(badge.toFloat(), 4.0f);
    g.setColour(juce::Colour(0xffd9a05b));
    g.setFont(juce::Font(10.5f, juce::Font::bold));
    g.drawText("WRAPPER", badge, juce::Justification::centred, false);
}

void drawCardTexts(juce::Graphics& g, juce::Rectangle<int> textArea, const PluginCard& card)
{
    g.setColour(primaryText);
    g.setFont(juce::Font(15.0f, juce::Font::bold));
    // Three lines of 20, 16 and 15 px; text too long for a line ends in an ellipsis.
    g.drawText(utf8(card.product), textArea.removeFromTop(20), juce::Justification::topLeft, true);
    g.setColour(secondaryText);
    g.setFont(juce::Font(12.0f));
    g.drawText(utf8(card.vendor), textArea.removeFromTop(16), juce::Justification::topLeft, true);
    g.setColour(mutedText);
    g.setFont(juce::Font(11.5f));
    const auto count =
        juce::String(card.presetCount) + juce::String::fromUTF8(" presets \xc2\xb7 ") + utf8(card.type);
    g.drawText(count, textArea.removeFromTop(15), juce::Justification::topLeft, true);
}

} // namespace

void PluginBrowser::wireHeader_()
{
    vren::ui::browser::wireHeader(tabs, 1, onShowPresets, backButton, onBack, openButton, onOpenLibrary,
                                  countLabel, statusLabel);
    loadFileButton.setButtonText(juce::String::fromUTF8("Load .vst3 file\xe2\x80\xa6"));
    loadFileButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff175e58));
    loadFileButton.onClick = [this]
    {
        if (onLoadFile)
            onLoadFile();
    };
}

void PluginBrowser::wireFilters_()
{
    const std::array<std::pair<juce::TextButton*, const char*>, 3> kinds{
        {{&allButton, ""}, {&instrumentButton, "instrument"}, {&fxButton, "fx"}}};
    for (const auto& [button, kind] : kinds)
    {
        button->setClickingTogglesState(true);
        button->setRadioGroupId(kindGroup, juce::dontSendNotification);
        // Switching one on also switches the others off with a click of their own: only the one that
        // ends up on speaks.
        button->onClick = [this, b = button, k = juce::String(kind)]
        {
            if (b->getToggleState())
                chooseKind_(k);
        };
    }
    allButton.setButtonText("All");
    instrumentButton.setButtonText("Instrument");
    fxButton.setButtonText("FX");
    // All starts on, without a click, so no filtering runs from here.
    allButton.setToggleState(true, juce::dontSendNotification);
    wrappersButton.setButtonText("Show wrappers");
    wrappersButton.setClickingTogglesState(true);
    wrappersButton.onClick = [this]
    {
        showWrappers = wrappersButton.getToggleState();
        applyFilters();
    };
    vendorPicker.setTextWhenNothingSelected("All vendors");
    vendorPicker.onChange = [this]
    {
        // Item 1 is "All vendors" and vendors start at 2, so only a real vendor sets the filter;
        // nothing selected (id 0) clears it too.
        vendorFilter = vendorPicker.getSelectedId() > 1 ? vendorPicker.getText() : juce::String();
        applyFilters();
    };
    emptyState.onAction = [this] { clearFilters(); };
}

PluginBrowser::PluginBrowser() : list("plugins", this)
{
    wireHeader_();
    wireFilters_();
    list.setColour(juce::ListBox::backgroundColourId, background);
    list.setColour(juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    list.setRowHeight(rowHeight);
    for (auto* child : std::initializer_list<juce::Component*>{
             &backButton, &tabs, &openButton, &loadFileButton, &allButton, &instrumentButton, &fxButton,
             &wrappersButton, &countLabel, &statusLabel, &vendorPicker, &list})
        addAndMakeVisible(child);
    // Hidden until the filtering decides there is nothing to list.
    addChildComponent(emptyState);
    // Nothing opened yet reads like an empty library rather than a blank screen.
    applyFilters();
}

PluginBrowser::~PluginBrowser()
{
    // Cleared here so the list member, destroyed after this body, never calls back into a browser
    // that is half gone.
    list.setModel(nullptr);
}

const std::vector<vren::library::PluginCard>& PluginBrowser::cards() const
{
    static const std::vector<vren::library::PluginCard> none;
    // The static empty vector keeps the reference valid while no catalogue is held.
    return library != nullptr ? library->plugins : none;
}

void PluginBrowser::showLibrary(std::shared_ptr<const vren::library::Catalogue> shown)
{
    library = std::move(shown);
    libraryRoot = library != nullptr ? juce::File(library->root.string()) : juce::File();
    // Cached images may belong to the previous library, so the unreadable ones are forgotten
    // first.
    vren::ui::cardpaint::forgetUnreadableCardImages();
    // The picker is rebuilt, clearing the vendor filter, before applyFilters runs.
    rebuildFilters();
    applyFilters();
    resized();
    if (library != nullptr && library->pluginsUnreadable)
        setStatus("Couldn't read the plugin index " +
                  libraryRoot.getChildFile("index/plugin-index.json").getFullPathName() +
                  ". Run Refresh Library in Setup to rebuild it.");
}

void PluginBrowser::setKindFilter(const juce::String& kind)
{
    // A non-empty kind locks the filter and hides the three kind buttons; an empty one unlocks
    // them with All on.
    kindLocked = kind.isNotEmpty();
    kindFilter = kind;
    // Toggle states change without notification, so chooseKind_ does not run and applyFilters is
    // called once below.
    allButton.setToggleState(kind.isEmpty(), juce::dontSendNotification);
    instrumentButton.setToggleState(kind == "instrument", juce::dontSendNotification);
    fxButton.setToggleState(kind == "fx", juce::dontSendNotification);
    for (auto* b : {&allButton, &instrumentButton, &fxButton})
        b->setVisible(!kindLocked);
    // Relaid before filtering, as layoutSwitches_ places the kind buttons only while unlocked.
    resized();
    applyFilters();
}

void PluginBrowser::clearFilters()
{
    // Index 0 is "All vendors". A locked kind survives, and the wrappers switch is left as it is.
    vendorPicker.setSelectedItemIndex(0, juce::dontSendNotification);
    vendorFilter.clear();
    if (!kindLocked)
    {
        kindFilter.clear();
        allButton.setToggleState(true, juce::dontSendNotification);
    }
    applyFilters();
}

void PluginBrowser::setStatus(const juce::String& text)
{
    statusLabel.setText(text, juce::dontSendNotification);
}

void PluginBrowser::chooseKind_(const juce::String& kind)
{
    kindFilter = kind;
    applyFilters();
}

void PluginBrowser::rebuildFilters()
{
    // A set of views sorts the vendors and collapses duplicates; the views point into the held
    // catalogue's strings, which outlive this function.
    std::set<std::string_view> vendors;
    for (const auto& card : cards())
        if (!card.vendor.empty())
            vendors.insert(card.vendor);
    vendorPicker.clear(juce::dontSendNotification);
    vendorPicker.addItem("All vendors", 1);
    int id = 2;
    // Vendors get ids from 2 in sorted order, after "All vendors" at 1.
    for (const auto vendor : vendors)
        vendorPicker.addItem(juce::String::fromUTF8(vendor.data(), static_cast<int>(vendor.size())), id++);
    vendorFilter.clear();
}

void PluginBrowser::applyFilters()
{
    // Converted once, outside the per-card test; the comparison is then byte for byte on UTF-8.
    const auto kind = kindFilter.toStdString();
    const auto vendor = vendorFilter.toStdString();
    vren::ui::browser::filterRows(
        cards(),
        [&](const PluginCard& card)
        {
            return (showWrappers || !isWrapperName(card.product)) && (kind.empty() || card.type == kind) &&
                   (vendor.empty() || card.vendor == vendor);
        },
        rows);
    // Row positions have changed, so no card stays selected.
    selectedCard = -1;
    vren::ui::browser::showFiltered(rows.size(), cards().size(), {"plugins", "plugins"}, countLabel,
                                    statusLabel, list, emptyState);
}

int PluginBrowser::getNumRows()
{
    // A ceiling division: 10 cards in 4 columns need 3 rows, the last holding 2.
    return static_cast<int>((rows.size() + static_cast<std::size_t>(columns) - 1) /
                            static_cast<std::size_t>(columns));
}

const PluginCard* PluginBrowser::cardAt_(int listRow, int column) const
{
    if (listRow < 0 || column < 0 || column >= columns)
        return nullptr;
    // Row 2, column 1 of a 4-column grid is position 9; a position past the filtered rows, such as
    // an empty cell of the last row, gives null.
    const auto position = static_cast<std::size_t>(listRow) * static_cast<std::size_t>(columns) +
                          static_cast<std::size_t>(column);
    return position < rows.size() ? &cards()[static_cast<std::size_t>(rows[position])] : nullptr;
}

void PluginBrowser::paintListBoxItem(int rowNumber, juce::Graphics& g, int width, int height, bool)
{
    const int cellWidth = width / columns;
    for (int column = 0; column < columns; ++column)
        if (const auto* card = cardAt_(rowNumber, column))
            drawCard(g, {column * cellWidth, 0, cellWidth, height}, *card,
                     card - cards().data() == selectedCard);
}

void PluginBrowser::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    // The cells are as wide as painted (the row, which excludes the scroll bar); the few pixels the
    // division leaves at the right end belong to no card.
    const int cellWidth = std::max(1, list.getVisibleRowWidth() / columns);
    const auto* card = cardAt_(row, static_cast<int>(event.position.x) / cellWidth);
    if (card == nullptr || !onLoadCard)
        return;
    const auto chosen = *card; // a copy: the owner may open another library from inside the callback
    onLoadCard(chosen, event.mods);
}

void PluginBrowser::drawCard(juce::Graphics& g, juce::Rectangle<int> area, const PluginCard& card,
                             bool selected)
{
    juce::Rectangle<int> imageArea, textArea;
    // The frame splits the cell into the image and text areas through the two out parameters.
    vren::ui::cardpaint::paintCardFrame(g, area, selected, imageArea, textArea);
    const auto product = utf8(card.product);
    vren::ui::cardpaint::paintImageOrPlaceholder(
        g, imageArea, vren::ui::cardpaint::loadCardImage(libraryRoot, utf8(card.imageRef)), product,
        utf8(card.pluginId));
    // The badge is painted over the image or placeholder.
    if (isWrapperName(card.product))
        drawWrapperBadge(g, imageArea);
    drawCardTexts(g, textArea, card);
}

void PluginBrowser::paint(juce::Graphics& g)
{
    g.fillAll(background);
}

void PluginBrowser::resized()
{
    auto inner = getLocalBounds().reduced(10);
    // A 1000 px view leaves 980 px inside: 4 columns, and rows of round(245 × 1.15) = 282 px, so
    // cards stand a little taller than wide.
    columns = std::max(1, inner.getWidth() / minimumCardWidth);
    rowHeight = static_cast<int>(std::lround(inner.getWidth() / static_cast<double>(columns) * 1.15));

    layoutHeader_(inner.removeFromTop(40));
    inner.removeFromTop(8);
    layoutSwitches_(inner.removeFromTop(32));
    inner.removeFromTop(8);
    statusLabel.setBounds(inner.removeFromBottom(28));
    inner.removeFromBottom(6);
    list.setBounds(inner);
    emptyState.setBounds(inner);
    emptyState.resized();
    // The row height is set again here because resizing can change it.
    list.setRowHeight(rowHeight);
}

void PluginBrowser::layoutHeader_(juce::Rectangle<int> header)
{
    // The left group runs back, tabs, open, load; the count and vendor picker are placed from the
    // right end.
    placeInHeader(backButton, header.removeFromLeft(100));
    header.removeFromLeft(12);
    placeInHeader(tabs, header.removeFromLeft(184).withSizeKeepingCentre(184, 30));
    header.removeFromLeft(12);
    placeInHeader(openButton, header.removeFromLeft(140));
    header.removeFromLeft(8);
    placeInHeader(loadFileButton, header.removeFromLeft(150));
    placeInHeader(countLabel, header.removeFromRight(150));
    header.removeFromRight(8);
    placeInHeader(vendorPicker, header.removeFromRight(180));
}

void PluginBrowser::layoutSwitches_(juce::Rectangle<int> switches)
{
    wrappersButton.setBounds(switches.removeFromRight(140));
    // The kind buttons get no new bounds while locked, as they are hidden then.
    if (!kindLocked)
    {
        allButton.setBounds(switches.removeFromLeft(70));
        switches.removeFromLeft(6);
        instrumentButton.setBounds(switches.removeFromLeft(120));
        switches.removeFromLeft(6);
        fxButton.setBounds(switches.removeFromLeft(70));
    }
}
