#pragma once

#include "EditView.h"
#include "PerformView.h"
#include "RackSession.h"
#include "RefreshPicture.h"
#include "SourcePicker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vren::ui
{
/** What the Perform and Edit screens show and what their tracks, slots, knobs, pads, morph slider and source
    picker ask, between the views and the session: selection, mute, solo and keyboard lock, bypass, moving
    and removing slots, live inputs, parameter moves, snapshots and the morph; the status line's sources;
    the live values polled while a screen is visible. Browsing, editors and the Setup screen are the
    window's: asked for through the callbacks. Message thread only. */
class PerformScreen
{
public:
    PerformScreen(vren::app::RackSession& session, PerformView& perform, EditView& edit,
                  SourcePicker& sources);
    ~PerformScreen();
    PerformScreen(const PerformScreen&) = delete;
    PerformScreen& operator=(const PerformScreen&) = delete;

    /** Called after a selection, mute or solo changed the rack: the window shows everything again. */
    std::function<void()> onChanged;
    /** Where what an edit said goes (the window's banner); without it, only onChanged is told. */
    std::function<void(const vren::app::Outcome&)> onOutcome;
    /** The Browse screen, filtered to a kind ("instrument" for a voice, "fx" for an effect). */
    std::function<void(const std::string& kind)> onBrowse;
    /** The selected slot's plugin editor. */
    std::function<void()> onOpenEditor;
    /** The Setup screen (the source picker's way to the audio inputs). */
    std::function<void()> onOpenSetup;

    /** The picture into both views; the morph bar is repainted only when the snapshots changed. */
    void show(const vren::app::RefreshPicture& picture);
    /** Live values of the shown macro rows, or of the Edit screen's slot (the UI poll). */
    void pushLiveValues();
    /** The stored values the controller has just written, into the two macro pages. */
    void pushStoredValues();
    /** The picker of the selected track's voice: an instrument, or one of the input device's pairs. */
    void showSourcePicker();
    void captureSnapshot(vren::core::SnapshotSlot slot);
    void assignLiveInput(int channelBase, const juce::String& pairLabel, const juce::String& deviceName);

    /** Throttles morph changes: the first request applies at once, later ones at most 30 times a second,
        and the last one requested is always applied. */
    struct MorphPump : juce::Timer
    {
        std::function<void(float)> apply;
        float target = 0.0f;
        float current = -1.0f;

        void request(float value);
        void timerCallback() override;
    };
    MorphPump& morphPump() noexcept { return pump; }

private:
    void wirePerform_();
    /** The window shows again what a session operation changed. */
    void after_(const vren::app::Outcome& outcome);
    void wireSourcePicker_();
    /** The rack sits on the side just captured or recalled. */
    void sitOn_(vren::core::SnapshotSlot slot);
    /** What the selected track's chain blocks say of plugins in processes of their own. */
    std::vector<juce::String> chainNotes_() const;
    /** The menu of a chain block's slot: run in a process of its own, restart. */
    void showSlotMenu_(int block);
    std::shared_ptr<bool> aliveToken = std::make_shared<bool>(true); // what a menu still open may use

    struct Poll : juce::Timer
    {
        std::function<void()> tick;
        void timerCallback() override
        {
            if (tick)
                tick();
        }
    };

    vren::app::RackSession& session;
    PerformView& performView;
    EditView& editView;
    SourcePicker& sourcePicker;
    MorphPump pump;
    Poll poll;

    // What the morph bar last showed.
    bool shownHasA = false, shownHasB = false;
    float shownMorph = -1.0f;
};

} // namespace vren::ui
