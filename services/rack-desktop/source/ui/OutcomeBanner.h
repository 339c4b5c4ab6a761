#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A line over the foot of the window telling what became of the user's last action: a failure in the
    warning colour, long enough to read (failureMs, or until clicked); any other news briefly (infoMs). It
    is shown over whichever screen the user is on, so a failure is never left on a label nobody sees. The
    owner places it and keeps it in front. Message thread only. */
class OutcomeBanner : public juce::Component, private juce::Timer
{
public:
    enum class Kind
    {
        news,
        failure,
    };
    static constexpr int newsMs = 4000;
    static constexpr int failureMs = 12000;

    OutcomeBanner();

    /** Shows the message (replacing one shown), for as long as its kind stays; an empty message hides it. */
    void show(const juce::String& message, Kind kind);
    /** Hides it now. */
    void dismiss();

    const juce::String& message() const noexcept { return text; }
    Kind kind() const noexcept { return shownKind; }
    /** How long the shown message stays from when it was shown, in ms; 0 when none is timed. */
    int staysForMs() const noexcept { return isTimerRunning() ? getTimerInterval() : 0; }

    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent&) override { dismiss(); }

private:
    void timerCallback() override { dismiss(); }

    juce::String text;
    Kind shownKind = Kind::news;
};
