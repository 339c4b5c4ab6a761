#pragma once

// What the view benchmark's parts (knob grid and strips, perform screen, browsers) share.

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own step of the message loop (defined in juce_events).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace olvar::bench
{
/** Turns the message loop until nothing is pending: slider and layout changes post messages whose
    delivery is part of an operation's cost. */
inline void deliverPostedMessages()
{
    for (int i = 0; i < 100000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

/** The browsers keep one open view between benchmarks; it must go before JUCE shuts down. */
void releaseBrowserViews();
} // namespace olvar::bench
