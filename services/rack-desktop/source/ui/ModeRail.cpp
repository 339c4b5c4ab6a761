/*
 * Paints a vertical column of entries, each a 60 px band holding an icon over a label, and turns
 * clicks into a selection by entry id. Entries outside the lower group stack down from the top and
 * lower-group entries stack up from the bottom. Painting and hit-testing both place bands through
 * itemTop, so what is drawn and what is clicked stay aligned. The owner supplies entries and
 * activeId. A popup-menu click goes to onMenu instead of selecting.
 */
#include "ModeRail.h"

#include "Theme.h"

using olvar::rack::ui::RailEntry;
using olvar::rack::ui::RailIcon;

namespace
{
constexpr juce::uint32 railBackground = 0xff141519;
constexpr juce::uint32 hairline = 0x14ffffff;
constexpr juce::uint32 highlight = 0x33f08a6e;
constexpr juce::uint32 activeColour = 0xfff4a48e;
constexpr juce::uint32 warningColour = 0xffd06a5a;
constexpr juce::uint32 idleColour = 0xff9298a2;
constexpr float stroke = 1.6f;
} // namespace

// Bands sit 62 px apart, so 60 px bands leave 2 px gaps. An upper entry counts only the upper
// entries before it, so interleaved lower entries take no room: with two upper entries before it,
// its top is 16 + 124 = 140. A lower entry counts the lower entries after it, so list order still
// runs top to bottom: at height 600 the last one starts at 526 and the one before it at 464. The
// index must be within the list.
int ModeRail::itemTop(const std::vector<RailEntry>& list, std::size_t index, int height)
{
    const bool lower = list[index].lowerGroup;
    int k = 0;
    if (!lower)
    {
        for (std::size_t i = 0; i < index; ++i)
            k += list[i].lowerGroup ? 0 : 1;
        return 16 + 62 * k;
    }
    for (std::size_t i = index + 1; i < list.size(); ++i)
        k += list[i].lowerGroup ? 1 : 0;
    return height - 74 - 62 * k;
}

void ModeRail::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(railBackground));
    g.setColour(juce::Colour(hairline));
    // One-pixel line down the right edge, separating the rail from what lies beside it.
    g.fillRect(getWidth() - 1, 0, 1, getHeight());
    for (std::size_t i = 0; i < entries.size(); ++i)
        paintItem(g, static_cast<int>(i));
}

void ModeRail::paintItem(juce::Graphics& g, int index)
{
    const auto& entry = entries[static_cast<std::size_t>(index)];
    const int w = getWidth();
    const int y = itemTop(entries, static_cast<std::size_t>(index), getHeight());
    // The active colour below overrides the warning colour, so an active entry never shows as a
    // warning.
    auto colour = juce::Colour(entry.warning ? warningColour : idleColour);
    if (entry.highlights && entry.id == activeId)
    {
        g.setColour(juce::Colour(highlight));
        // Inset 8 px at each side and 4 px inside the band, 52 px tall.
        g.fillRoundedRectangle(8.0f, static_cast<float>(y + 4), static_cast<float>(w - 16), 52.0f, 11.0f);
        colour = juce::Colour(activeColour);
    }
    g.setColour(colour);
    paintIcon(
        g, entry.icon,
        juce::Rectangle<float>(static_cast<float>((w - 24) / 2), static_cast<float>(y + 9), 24.0f, 24.0f));
    g.setColour(colour);
    g.setFont(vren::ui::theme::plain(10.5f));
    g.drawText(entry.label, juce::Rectangle<int>(2, y + 38, w - 4, 22), juce::Justification::centred, false);
}

void ModeRail::paintIcon(juce::Graphics& g, RailIcon icon, juce::Rectangle<float> box)
{
    // Every shape is laid out around the box's centre and drawn in whatever colour the caller set.
    const auto c = box.getCentre();
    const juce::PathStrokeType pen(stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path path;
    switch (icon)
    {
    case RailIcon::Perform:
        // A 2 by 2 grid of 8 px squares centred 11 px apart, leaving a 3 px gap between them.
        for (const float dx : {-5.5f, 5.5f})
            for (const float dy : {-5.5f, 5.5f})
                path.addRoundedRectangle(c.x + dx - 4.0f, c.y + dy - 4.0f, 8.0f, 8.0f, 2.0f);
        g.strokePath(path, pen);
        break;
    case RailIcon::Browse:
        path.addEllipse(c.x - 9.0f, c.y - 9.0f, 13.0f, 13.0f);
        path.startNewSubPath(c.x + 2.6f, c.y + 2.6f);
        path.lineTo(c.x + 8.5f, c.y + 8.5f);
        g.strokePath(path, pen);
        break;
    case RailIcon::Edit:
    {
        // Horizontal offsets of the three dots, one per line, alternating right, left, right.
        const float xs[]{4.0f, -4.0f, 4.0f};
        for (int i = 0; i < 3; ++i)
        {
            const float y = c.y + static_cast<float>(i - 1) * 7.0f;
            path.startNewSubPath(box.getX() + 2.0f, y);
            path.lineTo(box.getRight() - 2.0f, y);
        }
        g.strokePath(path, pen);
        for (int i = 0; i < 3; ++i)
            g.fillEllipse(juce::Rectangle<float>(4.8f, 4.8f)
                              .withCentre({c.x + xs[i], c.y + static_cast<float>(i - 1) * 7.0f}));
        break;
    }
    case RailIcon::Setup:
        path.addEllipse(c.x - 6.0f, c.y - 6.0f, 12.0f, 12.0f);
        // Eight spokes every 45 degrees, running from the circle's radius of 6 out to 9.
        for (int i = 0; i < 8; ++i)
        {
            const auto angle = juce::MathConstants<float>::pi * 0.25f * static_cast<float>(i);
            path.startNewSubPath(c.getPointOnCircumference(6.0f, angle));
            path.lineTo(c.getPointOnCircumference(9.0f, angle));
        }
        g.strokePath(path, pen);
        break;
    case RailIcon::Set:
        path.startNewSubPath(c.x - 9.0f, c.y - 6.0f);
        path.lineTo(c.x - 3.0f, c.y - 6.0f);
        path.lineTo(c.x - 1.0f, c.y - 3.5f);
        path.lineTo(c.x + 9.0f, c.y - 3.5f);
        path.lineTo(c.x + 9.0f, c.y + 7.0f);
        path.lineTo(c.x - 9.0f, c.y + 7.0f);
        path.closeSubPath();
        g.strokePath(path, pen);
        break;
    case RailIcon::Test:
        path.addTriangle(c.x - 5.0f, c.y - 7.0f, c.x - 5.0f, c.y + 7.0f, c.x + 7.0f, c.y);
        g.fillPath(path);
        break;
    case RailIcon::FullScreen:
        // One bracket per corner at ±7.5, each with two 4 px arms pointing back toward the centre.
        for (const float sx : {-1.0f, 1.0f})
            for (const float sy : {-1.0f, 1.0f})
            {
                const juce::Point<float> corner(c.x + sx * 7.5f, c.y + sy * 7.5f);
                path.startNewSubPath(corner.x - sx * 4.0f, corner.y);
                path.lineTo(corner);
                path.lineTo(corner.x, corner.y - sy * 4.0f);
            }
        g.strokePath(path, pen);
        break;
    case RailIcon::Panic:
        path.addRoundedRectangle(c.x - 7.0f, c.y - 7.0f, 14.0f, 14.0f, 3.0f);
        g.strokePath(path, pen);
        break;
    case RailIcon::Sequencer:
        // Centres sit at -9.3, -3.1, 3.1 and 9.3 from the middle. The outer two squares are filled
        // and the inner two only outlined.
        for (int i = 0; i < 4; ++i)
        {
            const auto square = juce::Rectangle<float>(4.6f, 4.6f)
                                    .withCentre({c.x + (static_cast<float>(i) - 1.5f) * 6.2f, c.y});
            if (i == 0 || i == 3)
                g.fillRect(square);
            else
                g.drawRect(square, 1.0f);
        }
        break;
    }
}

void ModeRail::mouseDown(const juce::MouseEvent& event)
{
    // A rail with no width has no bands laid out, so nothing is hit-tested.
    if (getWidth() <= 0)
        return;
    if (event.mods.isPopupMenu())
    {
        if (onMenu)
            onMenu();
        return;
    }
    const int y = event.getPosition().y;
    // Only the 60 px bands react; the 2 px gaps and the margins select nothing. At height 600, y =
    // 100 falls in upper band 1 (78 to 137), while y = 76 falls in a gap. If bands overlap on a
    // short rail, the earlier entry in the list wins.
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const int top = itemTop(entries, i, getHeight());
        if (y >= top && y < top + itemHeight)
        {
            if (onSelect)
                onSelect(entries[i].id);
            return;
        }
    }
}
