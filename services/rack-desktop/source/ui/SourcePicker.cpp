/*
 * Builds, places, paints and hit-tests the cards of the source overlay. rebuild() turns deviceName
 * and pairs into the option list and lays it out; layout() also runs on every resize, placing the
 * title strip and centring a grid of at most three columns under it. Painting and mouse handling
 * read only that list and the hovered index. mouseUp either reports a tap beside every card
 * through onClose or hands a copy of the tapped option to choose_, which fires the callback
 * matching its kind.
 */
#include "SourcePicker.h"

#include "CardPaint.h"
#include "Theme.h"

#include <algorithm>

namespace
{

const juce::Colour dimming = juce::Colour(0xff17181c).withAlpha(0.92f);
const juce::Colour primaryText(0xffeef0f4);
const juce::Colour mutedText(0xff6b7280);

juce::String utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}

const char* badgeOf(int kind)
{
    switch (kind)
    {
    case 0:
        return "VST";
    case 1:
        return "IN";
    default:
        return "+";
    }
}

} // namespace

void SourcePicker::rebuild()
{
    // The browse card is always first, so options[0] is kind 0 with pairIndex -1 after every
    // rebuild.
    options = {{"Plugin / Preset", "browse instruments", 0, -1, {}}};
    // The Setup card appears only when there are no pairs, so the overlay holds either it or the
    // live-input cards, never both.
    if (pairs.empty())
        options.push_back({"Add an audio input", "Tap to pick your interface in Setup", 2, -1, {}});
    for (std::size_t i = 0; i < pairs.size(); ++i)
    {
        const auto& label = pairs[i].label;
        // Without a device name the subtitle is the pair label alone; otherwise the name comes
        // first, joined to the label by a separator.
        const auto subtitle = deviceName.isEmpty() ? label : deviceName + utf8("  \xc2\xb7  ") + label;
        // pairIndex keeps the pair's position; choose_ checks it against pairs again, since pairs
        // may be refilled after rebuild.
        options.push_back({"Live input", subtitle, 1, static_cast<int>(i), {}});
    }
    layout();
}

void SourcePicker::layout()
{
    const auto b = getLocalBounds();
    // The title strip is inset 40 px on three sides and is at most 48 px tall, shrinking to zero
    // on a component shorter than 80 px.
    title = {b.getX() + 40, b.getY() + 40, std::max(0, b.getWidth() - 80),
             std::max(0, std::min(48, b.getHeight() - 80))};
    // Only reached before the first rebuild, since rebuild always adds the browse card.
    if (options.empty())
        return;

    const auto content = b.reduced(40);
    const int count = static_cast<int>(options.size());
    // Example with four cards: 3 columns and 2 rows, a grid 3*(220+18)-18 = 696 px wide and
    // 2*(132+18)-18 = 282 px tall.
    const int columns = std::min(3, count);
    const int rows = (count + columns - 1) / columns;
    const int gridWidth = columns * (cardWidth + cardGap) - cardGap;
    const int gridHeight = rows * (cardHeight + cardGap) - cardGap;
    // Centres the grid horizontally; nothing clamps this, so a content area narrower than the grid
    // starts it left of the content.
    const int left = content.getX() + (content.getWidth() - gridWidth) / 2;
    const int start = title.getBottom() + 10;
    // Centres the grid vertically in the space below the title, clamped so it never starts above
    // title bottom + 10.
    const int top = start + std::max(0, (content.getBottom() - start - gridHeight) / 2);
    // Cards fill row by row: with three columns, card 4 goes to column 1 of row 2.
    for (int i = 0; i < count; ++i)
        options[static_cast<std::size_t>(i)].bounds = {left + (i % columns) * (cardWidth + cardGap),
                                                       top + (i / columns) * (cardHeight + cardGap),
                                                       cardWidth, cardHeight};
}

void SourcePicker::resized()
{
    layout();
}

void SourcePicker::paint(juce::Graphics& g)
{
    g.fillAll(dimming);
    g.setColour(primaryText);
    g.setFont(vren::ui::theme::medium(18.0f));
    // The track number is padded to two digits, so track 3 reads "03".
    g.drawText(utf8("Add source  \xc2\xb7  track ") + juce::String(track).paddedLeft('0', 2), title,
               juce::Justification::centredLeft, true);
    g.setColour(mutedText);
    g.setFont(vren::ui::theme::plain(11.5f));
    g.drawText(utf8("tap a card  \xc2\xb7  tap outside to cancel"), title, juce::Justification::centredRight,
               false);
    for (std::size_t i = 0; i < options.size(); ++i)
        paintOption_(g, options[i], static_cast<int>(i) == hovered);
}

void SourcePicker::paintOption_(juce::Graphics& g, const Option& option, bool highlighted)
{
    juce::Rectangle<int> image;
    juce::Rectangle<int> text;
    // The frame call fills in the image and text areas for this card's bounds.
    vren::ui::cardpaint::paintCardFrame(g, option.bounds, highlighted, image, text);
    image = image.reduced(1);
    // The placeholder colour is derived from the subtitle.
    g.setColour(vren::ui::cardpaint::placeholderColour(option.subtitle));
    g.fillRect(image);
    g.setColour(juce::Colours::white.withAlpha(0.92f));
    g.setFont(vren::ui::theme::medium(15.0f));
    g.drawText(badgeOf(option.kind), image, juce::Justification::centred, false);

    const juce::Rectangle<int> titleArea(text.getX() + 10, text.getY() + 6, std::max(0, text.getWidth() - 20),
                                         18);
    g.setColour(primaryText);
    g.setFont(vren::ui::theme::medium(13.5f));
    g.drawText(option.title, titleArea, juce::Justification::centredLeft, true);
    g.setColour(mutedText);
    g.setFont(vren::ui::theme::plain(11.0f));
    g.drawText(option.subtitle, titleArea.translated(0, 18).withHeight(15), juce::Justification::centredLeft,
               true);
}

// Returns the first card in list order containing the point, or -1 over a gap or outside the grid.
int SourcePicker::optionAt_(juce::Point<int> point) const
{
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i].bounds.contains(point))
            return static_cast<int>(i);
    return -1;
}

void SourcePicker::mouseMove(const juce::MouseEvent& event)
{
    // Hover follows the pointer onto a card and stays until the pointer leaves the overlay.
    const int index = optionAt_(event.getPosition());
    if (index >= 0 && index != hovered)
    {
        hovered = index;
        repaint();
    }
}

void SourcePicker::mouseExit(const juce::MouseEvent&)
{
    if (hovered != -1)
    {
        hovered = -1;
        repaint();
    }
}

void SourcePicker::mouseUp(const juce::MouseEvent& event)
{
    const int index = optionAt_(event.getPosition());
    // A tap that hits no card asks to close; nothing is chosen.
    if (index < 0)
    {
        if (onClose)
            onClose();
        return;
    }
    // A copy: the owner may refill the picker from inside the callback.
    choose_(Option(options[static_cast<std::size_t>(index)]));
}

void SourcePicker::choose_(const Option& option)
{
    // Each kind fires only if its callback is set, so an unset callback makes the tap do nothing.
    if (option.kind == 0 && onBrowse)
        onBrowse();
    else if (option.kind == 2 && onOpenSetup)
        onOpenSetup();
    else if (option.kind == 1 && onPickPair && option.pairIndex >= 0 &&
             option.pairIndex < static_cast<int>(pairs.size()))
    {
        // Copied so the label stays valid if the callback refills pairs.
        const auto pair = pairs[static_cast<std::size_t>(option.pairIndex)];
        onPickPair(pair.channelBase, pair.label);
    }
}
