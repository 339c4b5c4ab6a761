#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vren::host
{

/** Carries MIDI from the threads that receive it (MIDI inputs, controller routers, the message thread) to
    the audio thread without a lock: a bounded ring of fixed-size cells that any number of threads fill and
    the audio thread drains once per block. Each message keeps its arrival time, so a block places it where
    it arrived rather than at the block's start.

    Nothing here allocates after construction. A full queue drops the newest message, and so does a message
    longer than maxMessageBytes (long SysEx has no place in a live block); both are counted. */
class MidiEventQueue : public juce::MidiInputCallback
{
public:
    static constexpr std::size_t capacity = 1024; // a power of two
    static constexpr int maxMessageBytes = 16;
    /** Messages one drain moves into a block at most; the rest wait for the next block. */
    static constexpr int maxPerBlock = 256;
    /** Bytes a MidiBuffer needs to take one full drain. */
    static constexpr std::size_t blockBytes = maxPerBlock * (6 + maxMessageBytes);

    MidiEventQueue() noexcept;

    /** Any thread; lock- and allocation-free. Queues the one message the bytes start with (a stray data
        byte is dropped). The time stamp is in seconds on the clock of juce::Time::getMillisecondCounterHiRes,
        as MIDI inputs stamp their messages; false when dropped. */
    bool push(const std::uint8_t* bytes, int size, double timeStamp) noexcept;
    bool push(const juce::MidiMessage& message) noexcept;

    /** A MIDI input thread: queues the message. */
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** Audio thread only (one consumer); wait- and allocation-free. Moves up to maxPerBlock queued messages
        into dest, in arrival order, each at the sample where it arrived within the block that ends at now
        (seconds, same clock). Messages older than a second are stale (no block took them, e.g. while the
        device was stopped) and are dropped instead, except those that end a sound (note-offs, the sustain
        pedal let up, all notes or sound off): they come first, at the block's start. dest must be empty, with
       at least blockBytes of reserved storage (ensureSize). */
    void drainInto(juce::MidiBuffer& dest, int numSamples, double sampleRate, double now) noexcept;

    /** Messages dropped so far because the queue was full or they were too long. Any thread. */
    std::uint32_t dropped() const noexcept { return droppedCount.load(std::memory_order_relaxed); }

private:
    struct Cell
    {
        std::atomic<std::size_t> sequence{0};
        double time = 0.0;
        std::uint8_t size = 0;
        std::array<std::uint8_t, maxMessageBytes> bytes{};
    };

    std::array<Cell, capacity> cells;
    alignas(64) std::atomic<std::size_t> enqueuePosition{0};
    alignas(64) std::size_t dequeuePosition = 0;
    std::atomic<std::uint32_t> droppedCount{0};
};

} // namespace vren::host
