/*
 * Lays out and draws the set overlay and turns presses into the owner's callbacks. setState stores
 * the open set's name and the saved sets, sorted by name, then rebuilds the four action cards and
 * refreshes the list. layout carves the component from top to bottom into header, card row, label
 * with separator and list area, and painting, hit testing and the ListBox all read those
 * rectangles. A release on a card fires its action through fire_, a release elsewhere outside the
 * list area calls onClose, and taps on a saved set arrive from the ListBox through
 * listBoxItemClicked.
 */
#include "SetPanel.h"

#include "CardPaint.h"
#include "Theme.h"

#include <algorithm>

namespace
{

// Nearly opaque at 0.94 alpha, so what lies behind the overlay barely shows through.
const juce::Colour dimming = juce::Colour(0xff17181c).withAlpha(0.94f);
const juce::Colour rowFill(0xff1f2126);
const juce::Colour hairline(0x14ffffff);
const juce::Colour primaryText(0xffeef0f4);
const juce::Colour secondaryText(0xff9298a2);
const juce::Colour mutedText(0xff6b7280);
const juce::Colour lightAccent(0xfff4a48e);

juce::String utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}

// A stable sort keeps sets whose names differ only in case in the order they arrived.
void sortByName(std::vector<SetPanel::SavedSet>& sets)
{
    std::stable_sort(sets.begin(), sets.end(),
                     [](const SetPanel::SavedSet& a, const SetPanel::SavedSet& b)
                     { return a.name.compareIgnoreCase(b.name) < 0; });
}

// Width of the LOAD caption at the right of each row; the set's name is clipped 28 pixels short of
// it.
constexpr int loadColumnWidth = 64;

} // namespace

SetPanel::SetPanel()
{
    // The panel is its own list model, so getNumRows, paintListBoxItem and listBoxItemClicked
    // below answer the ListBox.
    list.setModel(this);
    list.setRowHeight(48);
    list.setOutlineThickness(0);
    list.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour(juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    // Rows are big touch targets: a drag anywhere scrolls, and only a tap without a drag opens a set.
    list.getViewport()->setScrollOnDragMode(juce::Viewport::ScrollOnDragMode::all);
    // Added hidden; setState shows it only when there is at least one saved set, and otherwise the
    // empty-state note is painted in its place.
    addChildComponent(list);
    // Fills the cards before the first resize; until the component has a size, each card's width
    // is clamped to zero.
    rebuildActions();
}

std::vector<SetPanel::SavedSet> SetPanel::savedSetsIn(const juce::File& setsFolder)
{
    std::vector<SavedSet> sets;
    // A missing path or a plain file gives an empty list, which the panel shows as the
    // no-saved-sets note.
    if (!setsFolder.isDirectory())
        return sets;
    // Only direct children are searched, and folders match as well as files, so a set stored as a
    // folder is listed too.
    for (const auto& child :
         setsFolder.findChildFiles(juce::File::findFilesAndDirectories, false, "*.vrenrack"))
        sets.push_back({child.getFileNameWithoutExtension(), child});
    sortByName(sets);
    return sets;
}

void SetPanel::setState(const juce::String& newSetName, std::vector<SavedSet> sets)
{
    setName = newSetName;
    savedSets = std::move(sets);
    // Whoever gathered them, the list reads alphabetically.
    sortByName(savedSets);
    rebuildActions();
    list.updateContent();
    // Hidden when empty so that the note painted in listArea is not covered by an empty list.
    list.setVisible(!savedSets.empty());
    resized();
    repaint();
}

void SetPanel::rebuildActions()
{
    // Each card's action number picks its callback in fire_; bounds start empty and layout fills
    // them.
    options = {
        {"New set", "empty 16-track rack", "NEW", 0, {}},
        {utf8("Load set\xe2\x80\xa6"), "open a .vrenrack", "LOAD", 1, {}},
        {"Save set", "write the current set", "SAVE", 2, {}},
        {utf8("Save set as\xe2\x80\xa6"), "write a new .vrenrack", "SAVE AS", 3, {}},
    };
    layout();
}

void SetPanel::layout()
{
    // Example: an 800 by 600 panel gives a 720-wide content area, and four cards with three
    // 12-pixel gaps are (720 − 36) / 4 = 171 wide each, 118 high.
    auto content = getLocalBounds().reduced(40);
    header = content.removeFromTop(44);
    content.removeFromTop(8);
    const auto cards = content.removeFromTop(118);
    const int n = static_cast<int>(options.size());
    // Clamped at zero so a panel too narrow for the gaps gives zero-width cards rather than
    // negative ones.
    const int width = std::max(0, (cards.getWidth() - 12 * (n - 1)) / n);
    for (int i = 0; i < n; ++i)
        options[static_cast<std::size_t>(i)].bounds =
            cards.withX(cards.getX() + i * (width + 12)).withWidth(width);
    content.removeFromTop(16);
    label = content.removeFromTop(18);
    // The separator is drawn on the pixel row just below the label.
    separatorY = label.getBottom();
    content.removeFromTop(6);
    // Everything below the label belongs to the list; the empty-state note is painted in this same
    // area.
    listArea = content;
    list.setBounds(listArea);
}

void SetPanel::resized()
{
    layout();
}

int SetPanel::getNumRows()
{
    return static_cast<int>(savedSets.size());
}

void SetPanel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool)
{
    // The ListBox may ask for rows past the saved sets to fill its viewport; those stay blank.
    if (row < 0 || row >= getNumRows())
        return;
    // A 42-pixel card inset 2 at each side and 3 at the top, inside the 48-pixel row set in the
    // constructor.
    const auto box = juce::Rectangle<float>(2.0f, 3.0f, static_cast<float>(width - 4), 42.0f);
    g.setColour(rowFill);
    g.fillRoundedRectangle(box, 8.0f);
    g.setColour(hairline);
    g.drawRoundedRectangle(box.reduced(0.5f), 8.0f, 1.0f);

    // For a 600-wide row the LOAD column starts at 536, and the name box runs from 16 with width
    // 536 − 44 = 492, ending 28 short of the column.
    const int loadX = width - loadColumnWidth;
    g.setColour(primaryText);
    g.setFont(vren::ui::theme::medium(14.0f));
    g.drawText(savedSets[static_cast<std::size_t>(row)].name,
               juce::Rectangle<int>(16, 0, loadX - 28 - 16, height), juce::Justification::centredLeft, true);
    g.setColour(lightAccent);
    g.setFont(vren::ui::theme::plain(11.0f));
    g.drawText("LOAD", juce::Rectangle<int>(loadX, 0, loadColumnWidth, height), juce::Justification::centred,
               false);
}

void SetPanel::listBoxItemClicked(int row, const juce::MouseEvent&)
{
    // Ignores rows outside the saved sets and does nothing when no onOpenSet handler is set.
    if (row < 0 || row >= getNumRows() || !onOpenSet)
        return;
    // Copied: the answer to the callback may replace the list.
    const auto folder = savedSets[static_cast<std::size_t>(row)].folder;
    onOpenSet(folder);
}

void SetPanel::paint(juce::Graphics& g)
{
    g.fillAll(dimming);
    paintHeader_(g);
    // Only the hovered card is drawn highlighted; hovered is -1 when there is none.
    for (std::size_t i = 0; i < options.size(); ++i)
        paintOption_(g, options[i], static_cast<int>(i) == hovered);
    paintSavedSetsLabel_(g);
    // The ListBox is hidden in this case, so the note shows in the list area.
    if (savedSets.empty())
        paintNoSavedSets_(g);
}

void SetPanel::paintHeader_(juce::Graphics& g)
{
    g.setColour(primaryText);
    g.setFont(vren::ui::theme::medium(18.0f));
    // An empty name reads as an untitled set.
    const auto name = setName.isEmpty() ? juce::String("Untitled set") : setName;
    g.drawText(utf8("Set  \xc2\xb7  ") + name, header, juce::Justification::centredLeft, true);
    g.setColour(mutedText);
    g.setFont(vren::ui::theme::plain(11.5f));
    g.drawText("tap outside to cancel", header, juce::Justification::centredRight, false);
}

void SetPanel::paintOption_(juce::Graphics& g, const Option& option, bool highlighted)
{
    juce::Rectangle<int> image;
    juce::Rectangle<int> text;
    // The frame helper fills image and text with the areas inside the card; the image gets a
    // colour the helper derives from the title, with the badge centred on it.
    vren::ui::cardpaint::paintCardFrame(g, option.bounds, highlighted, image, text);
    image = image.reduced(1);
    g.setColour(vren::ui::cardpaint::placeholderColour(option.title));
    g.fillRect(image);
    g.setColour(juce::Colours::white.withAlpha(0.92f));
    g.setFont(vren::ui::theme::medium(15.0f));
    g.drawText(option.badge, image, juce::Justification::centred, false);

    // Title and subtitle share a 10-pixel inset on both sides; the subtitle sits 18 below the
    // title and is 14 high.
    const juce::Rectangle<int> titleArea(text.getX() + 10, text.getY() + 6, std::max(0, text.getWidth() - 20),
                                         18);
    g.setColour(primaryText);
    g.setFont(vren::ui::theme::medium(13.0f));
    g.drawText(option.title, titleArea, juce::Justification::centredLeft, true);
    g.setColour(mutedText);
    g.setFont(vren::ui::theme::plain(10.5f));
    g.drawText(option.subtitle, titleArea.translated(0, 18).withHeight(14), juce::Justification::centredLeft,
               true);
}

void SetPanel::paintSavedSetsLabel_(juce::Graphics& g)
{
    g.setColour(hairline);
    g.fillRect(label.getX(), separatorY, label.getWidth(), 1);
    g.setColour(secondaryText);
    g.setFont(vren::ui::theme::plain(11.0f));
    g.drawText("SAVED SETS", label, juce::Justification::centredLeft, false);
}

void SetPanel::paintNoSavedSets_(juce::Graphics& g)
{
    // Starts 26 below the top of the list area; the second line follows 4 pixels under the first.
    const auto note = listArea.withTrimmedTop(26).withHeight(26);
    g.setColour(secondaryText);
    g.setFont(vren::ui::theme::medium(15.0f));
    g.drawText("No saved sets yet", note, juce::Justification::centredTop, false);
    g.setColour(mutedText);
    g.setFont(vren::ui::theme::plain(12.5f));
    g.drawText(
        utf8("Build a rack, then tap \xe2\x80\x9cSave set as\xe2\x80\xa6\xe2\x80\x9d to keep it here."),
        note.withY(note.getBottom() + 4).withHeight(22), juce::Justification::centredTop, true);
}

// Returns the first card containing the point, or -1 for gaps and everything outside the cards.
int SetPanel::optionAt_(juce::Point<int> point) const
{
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i].bounds.contains(point))
            return static_cast<int>(i);
    return -1;
}

void SetPanel::mouseMove(const juce::MouseEvent& event)
{
    // Hover follows the pointer onto a card and stays until the pointer leaves the overlay.
    const int index = optionAt_(event.getPosition());
    // Moving from a card onto a gap or empty space keeps the last hover; only mouseExit clears it.
    if (index >= 0 && index != hovered)
    {
        hovered = index;
        repaint();
    }
}

void SetPanel::mouseExit(const juce::MouseEvent&)
{
    // Moving onto the saved-sets list is not leaving the panel.
    if (hovered != -1 && !isMouseOver(true))
    {
        hovered = -1;
        repaint();
    }
}

void SetPanel::mouseUp(const juce::MouseEvent& event)
{
    const auto at = event.getPosition();
    // Cards act on release, not on press. A release inside the list area never closes the panel,
    // even while the list is hidden and the note is showing there.
    if (const int index = optionAt_(at); index >= 0)
        fire_(options[static_cast<std::size_t>(index)].action);
    else if (!listArea.contains(at) && onClose)
        onClose();
}

void SetPanel::fire_(int action)
{
    // Indexed by Option::action, so this order must match the numbers rebuildActions gives the
    // cards.
    const std::function<void()>* callbacks[] = {&onNewSet, &onLoadSet, &onSaveSet, &onSaveSetAs};
    // An unknown action number does nothing.
    if (action < 0 || action > 3)
        return;
    // A copy: the owner may hide or refill the panel from inside the callback.
    const auto callback = *callbacks[action];
    if (callback)
        callback();
}
