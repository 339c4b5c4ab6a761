/*
 * Paints one track tile in layers: each private painter reads the public fields the owner set,
 * plus rectangles that paint works out from the local bounds. paint lays down the frame, header,
 * texts, keyboard glyph and badge in that order. When silenced is set, it then draws a translucent
 * veil over the whole card, so everything beneath is dimmed. A mouse press is forwarded to onClick
 * through call, which does nothing while no callback is set. The keyboard and padlock glyphs are
 * free functions that draw in whatever colour the caller set.
 */
#include "TrackCard.h"

#include "CardPaint.h"
#include "Palette.h"
#include "Theme.h"
#include "ViewHelpers.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

using namespace vren::ui::palette;
using vren::ui::call;

namespace
{
// Draws an outline, three dividers at the quarters that make four white keys, and two black keys
// centred on the first and third dividers, each half a quarter wide and 52 % of the height; for
// the 17 x 11 glyph a quarter is 4.25 px, so each black key is about 2.1 x 5.7 px.
void paintKeyboard(juce::Graphics& g, juce::Rectangle<float> keys)
{
    g.drawRoundedRectangle(keys, 1.6f, 1.1f);
    const float quarter = keys.getWidth() / 4.0f;
    for (int k = 1; k <= 3; ++k)
    {
        const float x = keys.getX() + quarter * static_cast<float>(k);
        g.drawLine(x, keys.getY(), x, keys.getBottom(), 0.9f);
    }
    const float blackWidth = quarter / 2.0f;
    for (int k : {1, 3})
    {
        const float x = keys.getX() + quarter * static_cast<float>(k);
        g.fillRect(x - blackWidth / 2.0f, keys.getY(), blackWidth, keys.getHeight() * 0.52f);
    }
}

void paintPadlock(juce::Graphics& g, juce::Rectangle<float> lock)
{
    const float bodyTop = lock.getHeight() * 0.42f;
    const float shackleWidth = lock.getWidth() * 0.62f;
    // The shackle reaches into the body, which covers its lower part.
    const juce::Rectangle<float> shackle(lock.getCentreX() - shackleWidth / 2.0f, lock.getY(), shackleWidth,
                                         1.9f * bodyTop);
    g.drawRoundedRectangle(shackle, shackleWidth / 2.0f, 1.0f);
    g.fillRoundedRectangle(lock.withTrimmedTop(bodyTop), 1.3f);
}
} // namespace

void TrackCard::paint(juce::Graphics& g)
{
    // The frame is inset 3 px and the content 10 px; the header runs 12 px in from each side and
    // is at most 15 px tall. A 120 x 72 card gives a header at (12, 10), 96 x 15; a card narrower
    // than 24 px gets a zero-width header instead of a negative one.
    const auto bounds = getLocalBounds();
    const auto card = bounds.reduced(3).toFloat();
    const auto content = bounds.reduced(10);
    const juce::Rectangle<int> header(bounds.getX() + 12, content.getY(), std::max(0, bounds.getWidth() - 24),
                                      std::min(15, content.getHeight()));
    paintFrame_(g, card);
    paintHeader_(g, header);
    paintTexts_(g, content, header);
    paintKeyboardState_(g, content);
    paintBadge_(g, content);
    // The veil comes last so it also dims the texts, glyphs and badge, and it uses the frame's 8
    // px corner.
    if (silenced)
    {
        g.setColour(background.withAlpha(0.55f));
        g.fillRoundedRectangle(card, 8.0f);
    }
}

void TrackCard::mouseDown(const juce::MouseEvent&)
{
    call(onClick);
}

void TrackCard::paintFrame_(juce::Graphics& g, juce::Rectangle<float> card) const
{
    // Selected wins over having a source, which wins over the bare background; the name-derived
    // tint is then layered over whichever fill was chosen.
    g.setColour(selected ? selectedFill : hasSource != 0 ? blockFill : background);
    g.fillRoundedRectangle(card, 8.0f);
    if (hasSource != 0)
    {
        // The same tint as the instrument's plugin card, so a track is recognised by its colour.
        g.setColour(vren::ui::cardpaint::placeholderColour(name).withAlpha(0.22f));
        g.fillRoundedRectangle(card, 8.0f);
    }
    g.setColour(selected ? accent : hairline);
    // Inset by half a pixel so the stroke stays inside the filled card.
    g.drawRoundedRectangle(card.reduced(0.5f), 8.0f, selected ? 1.5f : 1.0f);
}

void TrackCard::paintHeader_(juce::Graphics& g, juce::Rectangle<int> header) const
{
    g.setFont(vren::ui::theme::plain(11.0f));
    g.setColour(selected ? accent : mutedText);
    // Index 0 shows "01" and index 15 shows "16", in a box at most 22 px wide.
    g.drawText(juce::String(index + 1).paddedLeft('0', 2), header.withWidth(std::min(22, header.getWidth())),
               juce::Justification::centredLeft, false);
    // A track without a source shows only its number: no dot and no S or M.
    if (hasSource == 0)
        return;

    // The dot is centred in the rightmost 9 px of the header.
    const auto dotColumn = header.withLeft(header.getRight() - 9);
    g.setColour(accent);
    g.fillEllipse(juce::Rectangle<float>(7.0f, 7.0f).withCentre(dotColumn.toFloat().getCentre()));

    // The letters line up leftwards from the dot, only those that apply.
    g.setFont(vren::ui::theme::medium(10.5f));
    int right = dotColumn.getX();
    // Each letter takes the 13 px cell that ends at right, then moves right leftwards; with both
    // flags set, S sits next to the dot and M to the left of S.
    const auto letter = [&](const char* text, juce::Colour colour)
    {
        g.setColour(colour);
        g.drawText(text, right - 13, header.getY(), 13, header.getHeight(), juce::Justification::centred,
                   false);
        right -= 13;
    };
    if (soloed)
        letter("S", accent);
    if (muted)
        letter("M", warningRed);
}

void TrackCard::paintTexts_(juce::Graphics& g, juce::Rectangle<int> content,
                            juce::Rectangle<int> header) const
{
    // A row across the header's width starting at top; its height is the room left above the
    // content's bottom, clamped to 0..maxHeight, so rows past a short card shrink to nothing.
    const auto line = [&](int top, int maxHeight)
    {
        return juce::Rectangle<int>(header.getX(), top, header.getWidth(),
                                    std::clamp(content.getBottom() - top, 0, maxHeight));
    };

    // The name row starts 2 px below the header, at most 18 px tall; a sourceless track shows
    // "empty" in muted text.
    const auto nameLine = line(header.getBottom() + 2, 18);
    g.setFont(vren::ui::theme::medium(14.0f));
    g.setColour(hasSource != 0 ? primaryText : mutedText);
    g.drawText(hasSource != 0 ? name : juce::String("empty"), nameLine, juce::Justification::topLeft, true);
    // A host's badge sits where the preset's line would run; a 72 px card has no room for both.
    if (hasSource == 0 || subtitle.isEmpty() || badge.text.isNotEmpty())
        return;

    // The keyboard glyph shares the subtitle's line at the right; the preset name stops short of it.
    auto subtitleLine = line(nameLine.getBottom(), 15);
    // The cut leaves room for the 17 px keyboard, 11 px more for the padlock when locked, and a 4
    // px gap, never past the line's left edge. Example: with the content's right edge at 110, the
    // subtitle ends at 89, or at 78 when locked.
    if (midiTarget)
        subtitleLine.setRight(std::max(subtitleLine.getX(), content.getRight() - (midiLocked ? 28 : 17) - 4));
    g.setFont(vren::ui::theme::plain(11.5f));
    g.setColour(secondaryText);
    g.drawText(subtitle, subtitleLine, juce::Justification::topLeft, true);
}

void TrackCard::paintKeyboardState_(juce::Graphics& g, juce::Rectangle<int> content) const
{
    if (!midiTarget)
        return;
    // The 17 x 11 glyph sits in the content's bottom-right corner, the same 11 px row the badge
    // uses on the left.
    const juce::Rectangle<float> keys(static_cast<float>(content.getRight() - 17),
                                      static_cast<float>(content.getBottom() - 11), 17.0f, 11.0f);
    g.setColour(accent);
    paintKeyboard(g, keys);
    if (midiLocked)
        paintPadlock(g, keys.withX(keys.getX() - 3.0f - 8.0f).withWidth(8.0f));
}

void TrackCard::paintBadge_(juce::Graphics& g, juce::Rectangle<int> content) const
{
    if (badge.text.isEmpty())
        return;
    // The card width less 6, capped at 58, minus 14, never below zero: wide cards give 44 px, and
    // a 40 px card gives 20 px.
    const int width = std::max(0, std::min(getWidth() - 6, 58) - 14);
    g.setFont(vren::ui::theme::medium(9.5f));
    // Alert takes precedence over accent, which takes precedence over the muted default.
    g.setColour(badge.alert ? lightAccent : badge.accent ? accent : mutedText);
    // Text longer than the width is cut with an ellipsis.
    g.drawText(badge.text, content.getX(), content.getBottom() - 11, width, 11,
               juce::Justification::centredLeft, true);
}
