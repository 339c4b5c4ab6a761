#include "MidiEventQueue.h"

#include "MidiBlock.h"

#include <algorithm>
#include <cmath>

namespace vren::host
{

// A bounded multi-producer queue in the manner of D. Vyukov's: each cell's sequence number says whose turn
// it is. A producer claims a position with one compare-and-swap and publishes the cell with a release
// store; the single consumer checks the sequence with an acquire load and hands the cell back one lap on.
static_assert((MidiEventQueue::capacity & (MidiEventQueue::capacity - 1)) == 0);

namespace
{
// Note-offs, the sustain pedal let up, all notes off, all sound off: what must arrive however late.
bool endsSomething(const std::uint8_t* data, int size) noexcept
{
    if (size < 3)
        return false;
    const int status = data[0] & 0xf0;
    if (status == 0x80 || (status == 0x90 && data[2] == 0))
        return true;
    return status == 0xb0 && ((data[1] == 64 && data[2] < 64) || data[1] == 120 || data[1] == 123);
}
} // namespace

MidiEventQueue::MidiEventQueue() noexcept
{
    for (std::size_t i = 0; i < capacity; ++i)
        cells[i].sequence.store(i, std::memory_order_relaxed);
}

namespace
{
// The length of the one message that starts the bytes, as MidiBuffer reads it; 0 for a stray data byte.
int messageLength(const std::uint8_t* bytes, int size) noexcept
{
    if (size <= 0 || bytes[0] < 0x80)
        return 0;
    if (bytes[0] == 0xf0)
    {
        int length = 1;
        while (length < size && bytes[length++] != 0xf7)
        {
        }
        return length;
    }
    return std::min(size, juce::MidiMessage::getMessageLengthFromFirstByte(bytes[0]));
}
} // namespace

bool MidiEventQueue::push(const std::uint8_t* bytes, int size, double timeStamp) noexcept
{
    size = bytes != nullptr ? messageLength(bytes, size) : 0;
    if (size <= 0 || size > maxMessageBytes)
    {
        droppedCount.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    auto position = enqueuePosition.load(std::memory_order_relaxed);
    Cell* cell = nullptr;
    for (;;)
    {
        cell = &cells[position & (capacity - 1)];
        const auto sequence = cell->sequence.load(std::memory_order_acquire);
        const auto lag = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
        if (lag == 0)
        {
            if (enqueuePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                break;
        }
        else if (lag < 0)
        {
            droppedCount.fetch_add(1, std::memory_order_relaxed); // full: the consumer is a lap behind
            return false;
        }
        else
            position = enqueuePosition.load(std::memory_order_relaxed);
    }
    cell->time = timeStamp;
    cell->size = static_cast<std::uint8_t>(size);
    std::copy_n(bytes, size, cell->bytes.begin());
    cell->sequence.store(position + 1, std::memory_order_release);
    return true;
}

bool MidiEventQueue::push(const juce::MidiMessage& message) noexcept
{
    return push(message.getRawData(), message.getRawDataSize(), message.getTimeStamp());
}

void MidiEventQueue::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    push(message);
}

void MidiEventQueue::drainInto(juce::MidiBuffer& dest, int numSamples, double sampleRate, double now) noexcept
{
    if (numSamples <= 0)
        return; // no block to place them in: they wait
    int lastPosition = 0;
    for (int taken = 0; taken < maxPerBlock; ++taken)
    {
        auto& cell = cells[dequeuePosition & (capacity - 1)];
        const auto sequence = cell.sequence.load(std::memory_order_acquire);
        if (sequence != dequeuePosition + 1)
            break; // empty, or the next message is still being written: the next block takes it

        const double age = now - cell.time;
        if (age > 1.0 && endsSomething(cell.bytes.data(), cell.size))
        {
            // A key let go while no block was taken (the device restarting) still ends its note.
            appendMidiEvent(dest, blockBytes, cell.bytes.data(), cell.size, lastPosition);
        }
        else if (age <= 1.0)
        {
            // Placed one block late, at the offset it arrived: events keep their spacing.
            const auto late = static_cast<int>(std::ceil(std::max(0.0, age) * sampleRate));
            const int position = std::clamp(numSamples - late, 0, numSamples - 1);
            if (position >= lastPosition)
            {
                appendMidiEvent(dest, blockBytes, cell.bytes.data(), cell.size, position);
                lastPosition = position;
            }
            else if (midiEventFits(dest, blockBytes, cell.size))
                dest.addEvent(cell.bytes.data(), cell.size, position); // stamped out of order: rare
        }
        cell.sequence.store(dequeuePosition + capacity, std::memory_order_release);
        ++dequeuePosition;
    }
}

} // namespace vren::host
