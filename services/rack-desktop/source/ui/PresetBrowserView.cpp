/*
 * Shows the library's preset cards as a list of rows that are narrowed by a kind and four
 * drop-downs, and turns a click on a row into either a load request or a description in the status
 * line. `showLibrary` stores the shared catalogue, `rebuildFilters` fills the drop-downs from the
 * cards of the current kind, and `applyFilters` turns the filters into `rows`, which are positions
 * into `cards()`. Painting and clicks read cards only through `rows`. `rebuildFilters` empties the
 * four filter strings, so `applyFilters` has to run after it to bring `rows` back in line.
 */
#include "PresetBrowserView.h"

#include "BrowserSupport.h"
#include "CardPaint.h"
#include "FileNames.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <unordered_set>

namespace
{

using vren::library::BrowserCard;
using vren::ui::browser::placeInHeader;
using vren::ui::browser::utf8;

// The palette for the list, the card frames and the three text tiers; `background` is also the
// colour of the LOAD text, so the word looks cut out of the pill.
const juce::Colour background(0xff17181c);
const juce::Colour cardFill(0xff1f2126);
const juce::Colour selectedCardFill(0xff23252b);
const juce::Colour primaryText(0xffeef0f4);
const juce::Colour secondaryText(0xff9298a2);
const juce::Colour mutedText(0xff6b7280);
const juce::Colour accent(0xfff08a6e);
// `paintRowTexts` draws at fixed offsets (9, 32 and 49) that fit in this height; an 84-high row
// leaves artwork of 84 - 18 = 66 pixels.
constexpr int rowHeight = 84;
// 64 for the widest pill plus its 12-pixel right margin gives 76, so a click in a row's rightmost
// 76 pixels counts as a load.
constexpr int loadZone = 76; // the pill and the margin right of it
constexpr std::string_view pieceSeparator = " \xc2\xb7 ";

// Calls f with each non-empty piece of a character text, stopping early when f returns false; the pieces
// are views into the text, so filtering tens of thousands of cards allocates nothing.
template <class F>
void forEachPiece(std::string_view text, F&& f)
{
    // Empty pieces between two separators, or after a trailing one, are skipped rather than passed
    // to `f`.
    while (!text.empty())
    {
        const auto end = text.find(pieceSeparator);
        const auto piece = text.substr(0, end);
        if (!piece.empty() && !f(piece))
            return;
        // `npos` means the piece just handled ran to the end of the text, so nothing is left to
        // split.
        if (end == std::string_view::npos)
            return;
        text.remove_prefix(end + pieceSeparator.size());
    }
}

// A match needs a whole piece equal to `wanted`, so "dark" does not match a piece "darker"; the
// walk stops at the first hit.
bool hasPiece(std::string_view text, std::string_view wanted)
{
    bool found = false;
    forEachPiece(text,
                 [&](std::string_view piece)
                 {
                     found = piece == wanted;
                     // Returning false once `found` is true ends the walk, so a later piece can't
                     // reset `found` to false.
                     return !found;
                 });
    return found;
}

// The filters as bytes, converted once per pass over the cards.
struct Wanted
{
    // An empty field puts no limit on the card. Each field is compared byte for byte, except
    // `character`, which only has to equal one of the card's pieces.
    std::string kind, category, vendor, product, character;

    // `rebuildFilters` uses this on its own, so the drop-downs offer only values found in cards of
    // the chosen kind.
    bool kindMatches(const BrowserCard& c) const { return kind.empty() || c.kind == kind; }
    bool matches(const BrowserCard& c) const
    {
        return kindMatches(c) && (category.empty() || c.category == category) &&
               (vendor.empty() || c.vendor == vendor) && (product.empty() || c.product == product) &&
               (character.empty() || hasPiece(c.character, character));
    }
};

// The views point into the cards, so the catalogue must outlive the call. Id 1 is the "All" entry
// and the values take ids 2 and up in sorted byte order; that is why the pickers' handler treats
// an id above 1 as a filter.
void refill(juce::ComboBox& box, const juce::String& allText, std::unordered_set<std::string_view>&& values)
{
    std::vector<std::string_view> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    // Clearing without notification keeps `onChange` from running `applyFilters` in the middle of
    // a rebuild.
    box.clear(juce::dontSendNotification);
    box.addItem(allText, 1);
    int id = 2;
    for (const auto value : sorted)
        box.addItem(utf8(value), id++);
}

// Empty fields are skipped, so no separator is doubled; for example, vendor "A", an empty product
// and bank "B" join into "A", the separator, then "B".
juce::String joinNonEmpty(std::initializer_list<const std::string*> fields, std::string_view separator)
{
    std::string joined;
    for (const auto* field : fields)
    {
        if (field->empty())
            continue;
        if (!joined.empty())
            joined += separator;
        joined += *field;
    }
    return utf8(joined);
}

// The pill keeps to the right edge and gives way to the artwork in a row too narrow for both.
juce::Rectangle<int> paintLoadPill(juce::Graphics& g, int width, int height, int textLeft)
{
    // In a 400-wide row with `textLeft` 88, 400 - 12 - 88 = 300 is clamped to 64, and the pill
    // starts at x 324. In a 120-wide row it shrinks to 20 and starts at 88, so it never covers the
    // artwork.
    const int pillWidth = std::clamp(width - 12 - textLeft, 0, 64);
    const juce::Rectangle<int> pill(width - 12 - pillWidth, 23, pillWidth, height - 46);
    g.setColour(accent);
    g.fillRoundedRectangle(pill.toFloat(), 6.0f);
    g.setColour(background);
    g.setFont(juce::Font(13.0f, juce::Font::bold));
    g.drawText("LOAD", pill, juce::Justification::centred, false);
    return pill;
}

void paintRowTexts(juce::Graphics& g, juce::Rectangle<int> column, const BrowserCard& c)
{
    // Taking the mark's 24 pixels off the column first keeps the title from running under it.
    if (c.favorite)
    {
        g.setColour(accent);
        g.setFont(juce::Font(16.0f, juce::Font::bold));
        g.drawText(juce::String::fromUTF8("\xe2\x98\x85"),
                   column.removeFromRight(24).withTop(9).withHeight(23), juce::Justification::centredTop,
                   false);
    }
    // The column is negative when the pill sits left of `textLeft + 8`, so the width is clamped to
    // 0.
    const int x = column.getX(), w = std::max(0, column.getWidth());
    g.setColour(primaryText);
    g.setFont(juce::Font(16.0f, juce::Font::bold));
    g.drawText(utf8(c.title), x, 9, w, 23, juce::Justification::topLeft, true);

    auto line2 = c.category;
    if (!c.character.empty())
        line2 += (c.category.empty() ? "" : "    ") + c.character;
    g.setColour(secondaryText);
    g.setFont(juce::Font(12.5f));
    g.drawText(utf8(line2), x, 32, w, 17, juce::Justification::topLeft, true);

    g.setColour(mutedText);
    g.setFont(juce::Font(11.5f));
    g.drawText(joinNonEmpty({&c.vendor, &c.product, &c.bank, &c.pack, &c.author}, pieceSeparator), x, 49, w,
               16, juce::Justification::topLeft, true);
}

} // namespace

// Each view is copied into its own string, so the result outlives `text`.
std::vector<std::string> PresetBrowserView::splitChars(const std::string& text)
{
    std::vector<std::string> pieces;
    forEachPiece(text,
                 [&](std::string_view piece)
                 {
                     pieces.emplace_back(piece);
                     return true;
                 });
    return pieces;
}

void PresetBrowserView::wireHeader_()
{
    vren::ui::browser::wireHeader(tabs, 0, onShowPlugins, backButton, onBack, openButton, onOpenLibrary,
                                  countLabel, statusLabel);
}

void PresetBrowserView::wirePickers_()
{
    const std::array<std::pair<juce::ComboBox*, juce::String*>, 4> pickers{
        {{&categoryPicker, &categoryFilter},
         {&vendorPicker, &vendorFilter},
         {&productPicker, &productFilter},
         {&characterPicker, &characterFilter}}};
    const std::array<const char*, 4> allTexts{"All categories", "All vendors", "All products",
                                              "All character"};
    for (std::size_t i = 0; i < pickers.size(); ++i)
    {
        auto* box = pickers[i].first;
        box->setTextWhenNothingSelected(allTexts[i]);
        // The lambda holds pointers to this view's own members. An id of 0 (nothing selected) or 1
        // ("All") leaves the filter empty. A change re-filters the rows but does not rebuild any
        // picker's list.
        box->onChange = [this, box, filter = pickers[i].second]
        {
            *filter = box->getSelectedId() > 1 ? box->getText() : juce::String();
            applyFilters();
        };
    }
    // Only the four drop-downs are reset; the kind stays.
    emptyState.onAction = [this] { clearFilters(); };
}

PresetBrowserView::PresetBrowserView() : list("presets", this)
{
    wireHeader_();
    wirePickers_();
    list.setRowHeight(rowHeight);
    list.setColour(juce::ListBox::backgroundColourId, background);
    list.setColour(juce::ListBox::outlineColourId, juce::Colours::transparentBlack);

    for (auto* child : std::initializer_list<juce::Component*>{&backButton, &tabs, &openButton, &countLabel,
                                                               &statusLabel, &categoryPicker, &vendorPicker,
                                                               &productPicker, &characterPicker, &list})
        addAndMakeVisible(child);
    // Added hidden, unlike the other children.
    addChildComponent(emptyState);
}

PresetBrowserView::~PresetBrowserView()
{
    // The list is a member and is destroyed after this body, so it is detached from its model
    // first.
    list.setModel(nullptr);
}

const std::vector<vren::library::BrowserCard>& PresetBrowserView::cards() const
{
    // Gives callers a valid empty reference while no library is shown.
    static const std::vector<vren::library::BrowserCard> none;
    return library != nullptr ? library->presets : none;
}

void PresetBrowserView::showLibrary(std::shared_ptr<const vren::library::Catalogue> shown)
{
    library = std::move(shown);
    // The root is set before filtering and layout because artwork and state files are resolved
    // against it.
    libraryRoot = library != nullptr ? juce::File(library->root.string()) : juce::File();
    vren::ui::cardpaint::forgetUnreadableCardImages();
    kindFilter.clear();
    rebuildFilters();
    applyFilters();
    resized();
    // Written after `applyFilters`, which is also handed the status label, so this message is what
    // stays in the line.
    if (library != nullptr && library->presetsUnreadable)
        setStatus("Couldn't read the library index " +
                  libraryRoot.getChildFile("index/browser-index.json").getFullPathName() +
                  ". Run Refresh Library in Setup to rebuild it.");
}

void PresetBrowserView::setKindFilter(const juce::String& kind)
{
    // `rebuildFilters` also empties the four drop-down filters, since their values may not exist
    // in cards of the new kind.
    kindFilter = kind;
    rebuildFilters();
    applyFilters();
}

void PresetBrowserView::clearFilters()
{
    for (auto* box : {&categoryPicker, &vendorPicker, &productPicker, &characterPicker})
        box->setSelectedId(1, juce::dontSendNotification);
    categoryFilter.clear();
    vendorFilter.clear();
    productFilter.clear();
    characterFilter.clear();
    applyFilters();
}

void PresetBrowserView::setStatus(const juce::String& text)
{
    statusLabel.setText(text, juce::dontSendNotification);
}

void PresetBrowserView::rebuildFilters()
{
    const Wanted kindOnly{kindFilter.toStdString(), {}, {}, {}, {}};
    // Views into the cards: a library has few distinct values but many cards, so nothing is copied until
    // the handful of distinct strings goes into the drop-downs.
    std::unordered_set<std::string_view> categories, vendors, products, characters;
    for (const auto& c : cards())
    {
        if (!kindOnly.kindMatches(c))
            continue;
        // Empty values are skipped so the drop-downs get no blank entry.
        for (auto [set, value] : {std::pair{&categories, &c.category}, std::pair{&vendors, &c.vendor},
                                  std::pair{&products, &c.product}})
            if (!value->empty())
                set->insert(*value);
        // The character box offers single pieces, which is what `hasPiece` matches against.
        forEachPiece(c.character,
                     [&](std::string_view piece)
                     {
                         characters.insert(piece);
                         return true;
                     });
    }
    refill(categoryPicker, "All categories", std::move(categories));
    refill(vendorPicker, "All vendors", std::move(vendors));
    refill(productPicker, "All products", std::move(products));
    refill(characterPicker, "All character", std::move(characters));
    // After `refill` no item is selected and each box shows its "All" text, so the strings are
    // emptied to match.
    categoryFilter.clear();
    vendorFilter.clear();
    productFilter.clear();
    characterFilter.clear();
}

void PresetBrowserView::applyFilters()
{
    // Converted once here rather than once per card.
    const Wanted wanted{kindFilter.toStdString(), categoryFilter.toStdString(), vendorFilter.toStdString(),
                        productFilter.toStdString(), characterFilter.toStdString()};
    vren::ui::browser::filterRows(
        cards(), [&](const BrowserCard& card) { return wanted.matches(card); }, rows);
    selectedCard = -1;
    vren::ui::browser::showFiltered(rows.size(), cards().size(), {"presets", "sounds"}, countLabel,
                                    statusLabel, list, emptyState);
}

int PresetBrowserView::getNumRows()
{
    return static_cast<int>(rows.size());
}

void PresetBrowserView::paintListBoxItem(int rowNumber, juce::Graphics& g, int width, int height, bool)
{
    // The list may ask for rows past the end, for example after `rows` has shrunk.
    if (rowNumber < 0 || static_cast<std::size_t>(rowNumber) >= rows.size())
        return;
    // Kept so the click handler knows where the pill is. It stays 0 until a row is painted, and
    // the `rowWidth >= 1` check then keeps a click from loading.
    rowWidth = width;
    const int index = rows[static_cast<std::size_t>(rowNumber)];
    const auto& c = cards()[static_cast<std::size_t>(index)];
    // `selectedCard` is a card position, not a row, so the mark stays on the same card even when
    // its row number changes.
    const bool selected = index == selectedCard;

    const juce::Rectangle<float> frame(4.0f, 3.0f, static_cast<float>(width - 8),
                                       static_cast<float>(height - 6));
    g.setColour(selected ? selectedCardFill : cardFill);
    g.fillRoundedRectangle(frame, 8.0f);
    if (selected)
    {
        g.setColour(accent);
        g.drawRoundedRectangle(frame, 8.0f, 1.5f);
    }

    // The artwork is square: width 400 and height 84 give min(376, 66) = 66.
    const int side = std::max(0, std::min(width - 24, height - 18));
    vren::ui::cardpaint::paintImageOrPlaceholder(
        g, {12, 9, side, side}, vren::ui::cardpaint::loadCardImage(libraryRoot, utf8(c.imageRef)), {},
        utf8(c.product));

    const int textLeft = 12 + side + 10;
    const auto pill = paintLoadPill(g, width, height, textLeft);
    // The text column runs from just right of the artwork to 8 pixels short of the pill.
    paintRowTexts(g, juce::Rectangle<int>::leftTopRightBottom(textLeft, 0, pill.getX() - 8, height), c);
}

juce::String PresetBrowserView::describe_(const BrowserCard& c) const
{
    // The title comes first, then each non-empty field after a wider separator; these fields
    // include category and character, which the row text shows on a line of their own.
    auto text = utf8(c.title);
    for (const auto* field : {&c.category, &c.character, &c.vendor, &c.product, &c.bank, &c.pack, &c.author})
        if (!field->empty())
            text << juce::String::fromUTF8("  \xc2\xb7  ") << utf8(*field);
    return text;
}

void PresetBrowserView::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size())
        return;
    selectedCard = rows[static_cast<std::size_t>(row)];
    list.repaint();
    // A copy: the owner may open another library from inside the callback.
    const auto chosen = cards()[static_cast<std::size_t>(selectedCard)];
    // With `rowWidth` 400, clicks at x 324 or more load, which is the left edge of a full-width
    // pill.
    if (rowWidth >= 1 && event.position.x >= static_cast<float>(rowWidth - loadZone))
    {
        // The state file lies below the library; a reference that would leave it names the library folder
        // itself, which is no file, so loading reports the missing state instead of reading elsewhere.
        const auto stateRef =
            vren::storage::isConfinedRelativePath(chosen.loadRef) ? utf8(chosen.loadRef) : juce::String();
        // A load is only asked for; without a handler the click only selects.
        if (onLoad)
            onLoad(chosen, libraryRoot.getChildFile(stateRef), event.mods);
    }
    else
    {
        // A click anywhere else in the row selects the card and shows its full description in the
        // status line.
        setStatus(describe_(chosen));
    }
}

void PresetBrowserView::paint(juce::Graphics& g)
{
    g.fillAll(background);
}

void PresetBrowserView::resized()
{
    auto inner = getLocalBounds().reduced(10);
    auto header = inner.removeFromTop(40);
    placeInHeader(backButton, header.removeFromLeft(100));
    header.removeFromLeft(12);
    placeInHeader(tabs, header.removeFromLeft(184).withSizeKeepingCentre(184, 30));
    header.removeFromLeft(12);
    placeInHeader(openButton, header.removeFromLeft(140));
    placeInHeader(countLabel, header.removeFromRight(160));

    inner.removeFromTop(8);
    auto filters = inner.removeFromTop(32);
    // Three 8-pixel gaps take 24 pixels. For a filter row 981 wide, (981 - 24) / 4 = 239 pixels
    // per picker, and the character box takes the remaining 240.
    const int pickerWidth = (filters.getWidth() - 24) / 4;
    for (auto* box : {&categoryPicker, &vendorPicker, &productPicker})
    {
        box->setBounds(filters.removeFromLeft(pickerWidth));
        filters.removeFromLeft(8);
    }
    characterPicker.setBounds(filters);

    inner.removeFromTop(8);
    statusLabel.setBounds(inner.removeFromBottom(30));
    inner.removeFromBottom(6);
    list.setBounds(inner);
    // The empty state has the list's bounds, so it covers the list when it is shown.
    emptyState.setBounds(inner);
    emptyState.resized();
}
