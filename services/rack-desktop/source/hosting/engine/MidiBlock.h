#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <cstring>

// appendMidiEvent writes JUCE's MidiBuffer event layout (position, size, bytes) into its public data array,
// which JUCE documents as open to change. The MidiBlock tests compare it with addEvent byte for byte; a new
// JUCE must pass them before this check is widened.
static_assert(JUCE_MAJOR_VERSION == 7,
              "MidiBuffer's event layout is pinned to JUCE 7: run the MidiBlock tests");

namespace vren::host
{

/** The MIDI channel (1–16) of a channel message from its status byte; 0 for system messages, SysEx and
    anything malformed. Reads the bytes only: building a juce::MidiMessage can allocate. */
inline int midiChannelOf(const std::uint8_t* data, int size) noexcept
{
    if (size < 1 || data[0] < 0x80 || data[0] >= 0xf0)
        return 0;
    return (data[0] & 0x0f) + 1;
}

/** Bytes one event takes in a MidiBuffer. */
inline int midiEventBytes(int size) noexcept
{
    return static_cast<int>(sizeof(std::int32_t) + sizeof(std::uint16_t)) + size;
}

/** Whether an event of this size still fits the storage reserved for the buffer (ensureSize). */
inline bool midiEventFits(const juce::MidiBuffer& buffer, std::size_t reservedBytes, int size) noexcept
{
    return static_cast<std::size_t>(buffer.data.size() + midiEventBytes(size)) <= reservedBytes;
}

/** Appends an event at the end of the buffer in constant time, where MidiBuffer::addEvent searches from the
    front for every event. The position must not be earlier than the last event's. The buffer never grows
    here: an event that does not fit the reservedBytes the buffer was given with ensureSize is dropped
    (false), so the audio thread's cost and memory stay bounded. */
inline bool appendMidiEvent(juce::MidiBuffer& buffer, std::size_t reservedBytes, const std::uint8_t* bytes,
                            int size, int position) noexcept
{
    constexpr int header = static_cast<int>(sizeof(std::int32_t) + sizeof(std::uint16_t));
    if (size <= 0 || size > 0xffff || !midiEventFits(buffer, reservedBytes, size))
        return false;
    auto& data = buffer.data;
    const int used = data.size();
    data.resize(used + header + size);
    auto* d = data.begin() + used;
    const auto where = static_cast<std::int32_t>(position);
    const auto length = static_cast<std::uint16_t>(size);
    std::memcpy(d, &where, sizeof where);
    std::memcpy(d + sizeof where, &length, sizeof length);
    std::memcpy(d + header, bytes, static_cast<std::size_t>(size));
    return true;
}

} // namespace vren::host
