/*
 * Draws an A pad and a B pad at the ends of a morph track and turns presses and drags into
 * capture, recall and morph callbacks. The helpers below derive every area from the current
 * bounds: pads up to 60 px wide, a track inset 74 px from each side, and a 28 px thumb starting 77
 * px in. mouseDown tests the pads first, then the track. pressPad_ either captures at once or arms
 * a hold that mouseUp resolves as a recall or timerCallback resolves as a recapture. position is
 * also written here when the thumb moves or a recall jumps.
 */
#include "MorphBar.h"

#include "Theme.h"

#include <algorithm>

using vren::core::SnapshotSlot;

namespace
{

const juce::Colour accent(0xfff08a6e);
const juce::Colour accentFill(0x33f08a6e);
const juce::Colour secondaryText(0xff9298a2);
const juce::Colour mutedText(0xff6b7280);
const juce::Colour trackFill(0xff17181d);
const juce::Colour textOnAccent(0xff141519);

constexpr int padWidthMax = 60;
constexpr int trackInset = 74;
constexpr int thumbInset = 77;
constexpr int thumbWidth = 28;
constexpr int holdMs = 500;
constexpr int flashMs = 650;

juce::Rectangle<int> padArea(juce::Rectangle<int> bounds, SnapshotSlot slot)
{
    // Below 60 px both pads cover the whole bar; mouseDown tests A first, so A wins.
    const int width = std::min(bounds.getWidth(), padWidthMax);
    return slot == SnapshotSlot::A ? bounds.withWidth(width) : bounds.withLeft(bounds.getRight() - width);
}

juce::Rectangle<int> trackArea(juce::Rectangle<int> bounds)
{
    const int w = bounds.getWidth();
    // Width is w - 148 only when w exceeds 148, otherwise 0. A 400 px bar gets a track from 74 to
    // 326.
    const int width = w - trackInset <= trackInset ? 0 : w - 2 * trackInset;
    return {bounds.getX() + trackInset, bounds.getY(), width, bounds.getHeight()};
}

juce::Rectangle<int> thumbArea(juce::Rectangle<int> bounds, float position)
{
    // The travel leaves 3 px between thumb and track ends, so the thumb's centre lands where the pointer
    // mapping of the drag puts it. Below 182 px there is no room to travel: the thumb stays at the start
    // rather than running backwards over pad A.
    const int travel = std::max(0, std::max(bounds.getWidth() - trackInset, 80) - 108);
    const int x = bounds.getX() + thumbInset + juce::roundToInt(position * static_cast<float>(travel));
    return {x, bounds.getY() + 3, thumbWidth, std::max(bounds.getHeight() - 6, 0)};
}

SnapshotSlot slotOfLabel(const char* label)
{
    // paint passes only "A" or "B", so the first letter is enough to tell the slot.
    return label != nullptr && label[0] == 'B' ? SnapshotSlot::B : SnapshotSlot::A;
}

} // namespace

bool MorphBar::captured_(SnapshotSlot slot) const
{
    return slot == SnapshotSlot::A ? hasA : hasB;
}

void MorphBar::mouseDown(const juce::MouseEvent& event)
{
    const auto bounds = getLocalBounds();
    const auto x = event.position.x;
    for (const auto slot : {SnapshotSlot::A, SnapshotSlot::B})
    {
        const auto pad = padArea(bounds, slot);
        if (x >= static_cast<float>(pad.getX()) && x < static_cast<float>(pad.getRight()))
        {
            pressPad_(slot);
            return;
        }
    }

    // The strip between a pad's edge at 60 and the track at 74 does nothing. Dragging starts only
    // when both slots are captured, since a morph needs two ends.
    const auto trackStart = static_cast<float>(bounds.getX() + trackInset);
    const auto trackEnd =
        static_cast<float>(bounds.getX() + std::max(bounds.getWidth() - trackInset, trackInset));
    if (hasA && hasB && x >= trackStart && x < trackEnd)
    {
        dragging = true;
        moveTo_(x);
    }
}

void MorphBar::mouseDrag(const juce::MouseEvent& event)
{
    if (dragging)
        moveTo_(event.position.x);
}

void MorphBar::mouseUp(const juce::MouseEvent&)
{
    dragging = false;
    // Reaching here with a hold still pending means the pad was released before 500 ms, so the
    // press was a tap. Stopping the timer cancels the recapture.
    if (!holdPending)
        return;

    stopTimer();
    holdPending = false;
    flashing = false;
    // The thumb jumps to the recalled end at once, ahead of the owner's write-back.
    position = pendingSlot == SnapshotSlot::A ? 0.0f : 1.0f;
    repaint();
    // Callbacks come last everywhere: the owner may rebuild the screen from inside them.
    if (onRecall)
        onRecall(pendingSlot);
}

void MorphBar::timerCallback()
{
    stopTimer();
    repaint();
    // The hold elapsed first: the press becomes a recapture, and the same timer is restarted for
    // the flash. Because holdPending is now false, the later mouseUp fires no recall.
    if (holdPending)
    {
        holdPending = false;
        flashSlot = pendingSlot;
        flashing = true;
        startTimer(flashMs);
        if (onCapture)
            onCapture(pendingSlot);
    }
    else if (flashing)
    {
        // Second expiry: the flash ends, and the repaint above draws the pad without it.
        flashing = false;
    }
}

void MorphBar::pressPad_(SnapshotSlot slot)
{
    if (captured_(slot))
    {
        // Whether this press recalls or recaptures is only known at release or after the hold time.
        pendingSlot = slot;
        holdPending = true;
        startTimer(holdMs);
        return;
    }

    // The flash shows at once, before the owner's refresh reports the pad as captured.
    flashSlot = slot;
    flashing = true;
    startTimer(flashMs);
    repaint();
    if (onCapture)
        onCapture(slot);
}

void MorphBar::moveTo_(float pointerX)
{
    const auto bounds = getLocalBounds();
    const int span = bounds.getWidth() - 182;
    float p = 0.0f;
    if (bounds.getWidth() >= 183)
    {
        // The thumb's centre follows the pointer: the thumb starts at x0 + 77 and is 28 px wide.
        const auto offset = pointerX - static_cast<float>(bounds.getX() + thumbInset) - thumbWidth / 2.0f;
        p = juce::jlimit(0.0f, 1.0f, offset / static_cast<float>(span));
    }
    // Drag events at the same spot, or clamped past either end, fire no onMorph.
    if (p == position)
        return;

    position = p;
    repaint();
    if (onMorph)
        onMorph(p);
}

void MorphBar::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    paintPad(g, padArea(bounds, SnapshotSlot::A), hasA, "A");
    paintPad(g, padArea(bounds, SnapshotSlot::B), hasB, "B");

    const bool both = hasA && hasB;
    const auto track = trackArea(bounds).toFloat();
    g.setColour(trackFill);
    g.fillRoundedRectangle(track, 8.0f);
    // Track and thumb are dimmed until both slots are captured.
    g.setColour(juce::Colours::white.withAlpha(both ? 1.0f : 0.45f));
    g.drawRoundedRectangle(track, 8.0f, 1.2f);

    const auto thumb = thumbArea(bounds, position);
    g.setColour(both ? accent : mutedText.withAlpha(0.35f));
    g.fillRoundedRectangle(thumb.toFloat(), 7.0f);

    if (both)
    {
        g.setColour(textOnAccent);
        g.setFont(vren::ui::theme::medium(11.5f));
        // The thumb shows the position as a percentage, for example 0.5 as "50".
        g.drawText(juce::String(juce::roundToInt(position * 100.0f)), thumb, juce::Justification::centred,
                   false);
    }
}

void MorphBar::paintPad(juce::Graphics& g, juce::Rectangle<int> area, bool captured, const char* label)
{
    const bool flashThis = flashing && flashSlot == slotOfLabel(label);
    const auto r = area.reduced(1).toFloat();

    if (captured || flashThis)
    {
        g.setColour(flashThis ? accent.withAlpha(0.45f) : accentFill);
        g.fillRoundedRectangle(r, 8.0f);
        g.setColour(accent);
        g.drawRoundedRectangle(r, 8.0f, flashThis ? 2.0f : 1.2f);

        g.setFont(vren::ui::theme::medium(16.0f));
        // The bottom 18 px hold the two 10 px hint lines at bottom - 19 and bottom - 10. A pad
        // under 19 px tall centres its letter on the whole area instead.
        const auto labelArea = area.getHeight() < 19 ? area : area.withTrimmedBottom(18);
        g.drawText(label, labelArea, juce::Justification::centred, false);

        g.setColour(secondaryText);
        g.setFont(vren::ui::theme::plain(7.0f));
        g.drawText("HOLD TO", area.getX(), area.getBottom() - 19, area.getWidth(), 10,
                   juce::Justification::centred, false);
        g.drawText("RECAPTURE", area.getX(), area.getBottom() - 10, area.getWidth(), 10,
                   juce::Justification::centred, false);
        return;
    }

    g.setColour(mutedText);
    g.drawRoundedRectangle(r, 8.0f, 1.2f);
    // The empty pad splits at half height: CAPTURE sits just above the middle and the letter just
    // below. At a height of 50, CAPTURE ends at 27 and the letter starts at 25.
    const int half = area.getHeight() / 2;
    g.setFont(vren::ui::theme::plain(8.5f));
    g.drawText("CAPTURE", area.withHeight(area.getHeight() - half + 2), juce::Justification::centredBottom,
               false);
    g.setFont(vren::ui::theme::medium(14.0f));
    g.drawText(label, area.withTrimmedTop(half), juce::Justification::centredTop, false);
}
