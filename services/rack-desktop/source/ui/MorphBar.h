#pragma once

#include "SnapshotPair.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The performer's A/B snapshot strip: a pad at each end and a morph slider between them. A tap on an
    empty pad captures it, a tap on a captured pad recalls it, holding a captured pad for half a second
    recaptures it, and every capture flashes its pad for 650 ms. The bar never touches the model: intent
    leaves through the three callbacks, and the owner writes hasA, hasB and position back and repaints.
    Message thread only. */
class MorphBar : public juce::Component, private juce::Timer
{
public:
    /** Capture the current sound into the slot (fired on a tap on an empty pad, or a 500 ms hold). */
    std::function<void(vren::core::SnapshotSlot)> onCapture;
    /** Jump to the slot (fired on the release of a short tap on a captured pad). */
    std::function<void(vren::core::SnapshotSlot)> onRecall;
    /** The slider moved to a new position 0.0 (A) .. 1.0 (B); fired only when the position changes. */
    std::function<void(float)> onMorph;

    // Written by the owner from the snapshot pair; the owner repaints after changing them.
    bool hasA = false;
    bool hasB = false;
    float position = 0.0f;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

private:
    // A pad's look depends on the bar's own flash state, so only the bar paints its pads.
    void paintPad(juce::Graphics& g, juce::Rectangle<int> area, bool captured, const char* label);
    // The 500 ms hold and the 650 ms flash share this one timer: a recapture replaces the hold by the flash.
    void timerCallback() override;

    void pressPad_(vren::core::SnapshotSlot slot);
    void moveTo_(float pointerX);
    bool captured_(vren::core::SnapshotSlot slot) const;

    bool dragging = false;
    vren::core::SnapshotSlot pendingSlot = vren::core::SnapshotSlot::A;
    bool holdPending = false;
    vren::core::SnapshotSlot flashSlot = vren::core::SnapshotSlot::A;
    bool flashing = false;
};
