#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>

namespace juce
{
// JUCE's own step of the message loop (defined in juce_events); the tests drive the loop with it.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace olvar::testing
{

/** Delivers every message already posted to the message thread, as a turn of the message loop would. */
inline void pumpMessages()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

/** Delivers messages until done() holds; false when it still does not after the patience. */
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds patience = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;)
    {
        pumpMessages();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        juce::Thread::sleep(5);
    }
}

} // namespace olvar::testing
