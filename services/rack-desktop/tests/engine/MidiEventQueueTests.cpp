/*
 * Tests the MIDI block helpers and the MidiEventQueue that turns time-stamped messages into sample
 * positions within an audio block. The helpers in the anonymous namespace turn a drained
 * juce::MidiBuffer into a list of Event values, so whole blocks can be compared with EXPECT_EQ.
 * drainBlock reserves MidiEventQueue::blockBytes and drains one block that ends at the shared
 * clock point `now`. The tests cover how a time stamp maps to a sample, ordering, the fixed
 * capacity and drop counting, message size limits, the per-block cap, concurrent producers,
 * trimming of raw bytes and blocks of zero samples.
 */
#include "MidiBlock.h"
#include "MidiEventQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

using vren::host::MidiEventQueue;

namespace
{
// Value form of one buffer entry; the defaulted == compares bytes and position, which lets vectors
// of events be compared whole.
struct Event
{
    std::vector<std::uint8_t> bytes;
    int position = 0;

    friend bool operator==(const Event&, const Event&) = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure output, as {@position:
// hex bytes}; std::dec is restored after each byte so the next event's position prints in decimal.
void PrintTo(const Event& event, std::ostream* os)
{
    *os << "{@" << event.position << ":";
    for (const auto byte : event.bytes)
        *os << ' ' << std::hex << static_cast<int>(byte) << std::dec;
    *os << '}';
}

// Narrows to int because the append and push calls take int lengths.
int sizeOf(const std::vector<std::uint8_t>& bytes)
{
    return static_cast<int>(bytes.size());
}

// Copies each event's bytes out, since metadata.data points into the buffer's own storage.
std::vector<Event> eventsOf(const juce::MidiBuffer& buffer)
{
    std::vector<Event> events;
    for (const auto metadata : buffer)
        events.push_back({{metadata.data, metadata.data + metadata.numBytes}, metadata.samplePosition});
    return events;
}

constexpr double sampleRate = 48000.0;
constexpr int blockSamples = 480; // 10 ms at 48 kHz
// An arbitrary point on the queue's clock; every time stamp below is relative to it.
constexpr double now = 1000.0;

// One block's drain, into a buffer prepared the way the audio thread prepares its own.
std::vector<Event> drainBlock(MidiEventQueue& queue, double at = now, int numSamples = blockSamples)
{
    juce::MidiBuffer buffer;
    buffer.ensureSize(MidiEventQueue::blockBytes);
    // Per the cases below, the block's last sample is `at` and it reaches back numSamples /
    // sampleRate seconds: 480 samples is the 10 ms before now.
    queue.drainInto(buffer, numSamples, sampleRate, at);
    return eventsOf(buffer);
}

// A 3-byte control change that carries a number up to 16383 in its two data bytes.
std::vector<std::uint8_t> numbered(int n)
{
    // For n = 300: 300 >> 7 = 2 and 300 & 0x7f = 44, giving {0xb0, 2, 44}; numberOf reverses it as
    // (2 << 7) | 44 = 300.
    return {0xb0, static_cast<std::uint8_t>((n >> 7) & 0x7f), static_cast<std::uint8_t>(n & 0x7f)};
}

int numberOf(const std::vector<std::uint8_t>& bytes)
{
    // Anything not exactly three bytes yields -1, so an event of the wrong size never matches a
    // sequence number.
    return bytes.size() == 3 ? (bytes[1] << 7) | bytes[2] : -1;
}

std::vector<std::uint8_t> sysEx(int totalSize)
{
    // The filler 0x11 is a data byte, so the first and last bytes are the only status bytes.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(totalSize), 0x11);
    bytes.front() = 0xf0;
    bytes.back() = 0xf7;
    return bytes;
}
} // namespace

// Checks that appendMidiEvent, given events in time order (ties included), builds the same buffer
// that MidiBuffer::addEvent builds.
TEST(MidiBlock, AppendingInTimeOrderBuildsTheBufferAddEventBuilds)
{
    const std::vector<Event> events{
        {{0x90, 60, 100}, 0}, {{0xb0, 7, 90}, 0}, // same position: after the one before
        {{0xc3, 5}, 17},      {{0xf0, 0x7d, 1, 2, 3, 0xf7}, 17},
        {{0xf8}, 200},        {{0xe1, 0, 64}, 511},
        {{0x80, 60, 0}, 511}, {{0xd2, 33}, 4000},
    };
    // Well above what the eight events take, so every append here is expected to succeed.
    constexpr std::size_t reserved = 1024;
    juce::MidiBuffer appended;
    juce::MidiBuffer added;
    appended.ensureSize(reserved);
    for (const auto& event : events)
    {
        EXPECT_TRUE(vren::host::appendMidiEvent(appended, reserved, event.bytes.data(), sizeOf(event.bytes),
                                                event.position));
        added.addEvent(event.bytes.data(), sizeOf(event.bytes), event.position);
    }
    EXPECT_EQ(eventsOf(appended), events);
    EXPECT_EQ(eventsOf(appended), eventsOf(added));
    // Matching events alone are not enough; the raw storage must also be identical.
    ASSERT_EQ(appended.data.size(), added.data.size());
    EXPECT_EQ(std::memcmp(appended.data.begin(), added.data.begin(),
                          static_cast<std::size_t>(appended.data.size())),
              0)
        << "byte for byte the layout MidiBuffer reads";
}

TEST(MidiBlock, AppendingRefusesAnEventBeyondTheReservedBytes)
{
    // Each three-byte message costs nine bytes in the buffer, so the reserves below are counted in
    // multiples of that.
    const auto noteBytes = static_cast<std::size_t>(vren::host::midiEventBytes(3));
    ASSERT_EQ(noteBytes, 9u);
    const std::vector<std::uint8_t> note{0x90, 60, 100};
    const std::vector<std::uint8_t> clock{0xf8};
    struct Case
    {
        const char* what;
        std::size_t reserved;
        std::vector<std::vector<std::uint8_t>> events;
        std::vector<bool> accepted;
    };
    // With 18 bytes reserved, two notes fill the space and the clock is refused. With 17 bytes,
    // the second note is refused, yet the one-byte clock still fits. So one refusal does not stop
    // later, smaller events.
    const std::vector<Case> cases{
        {"two notes fill it exactly", 2 * noteBytes, {note, note, clock}, {true, true, false}},
        {"one byte short of two notes; a smaller event still fits",
         2 * noteBytes - 1,
         {note, note, clock},
         {true, false, true}},
        {"nothing reserved", 0, {clock, note}, {false, false}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::MidiBuffer buffer;
        buffer.ensureSize(c.reserved);
        int expectedEvents = 0;
        for (std::size_t i = 0; i < c.events.size(); ++i)
        {
            SCOPED_TRACE(i);
            const auto before = buffer.data.size();
            const auto& bytes = c.events[i];
            EXPECT_EQ(vren::host::appendMidiEvent(buffer, c.reserved, bytes.data(), sizeOf(bytes), 10),
                      c.accepted[i]);
            if (c.accepted[i])
                ++expectedEvents;
            // A refused append must leave the buffer unchanged. An accepted one grows it by
            // exactly midiEventBytes of its length.
            EXPECT_EQ(buffer.data.size(),
                      before + (c.accepted[i] ? vren::host::midiEventBytes(sizeOf(bytes)) : 0));
        }
        EXPECT_EQ(buffer.getNumEvents(), expectedEvents);
        // However the appends go, the buffer never grows past the reserve it was given.
        EXPECT_LE(static_cast<std::size_t>(buffer.data.size()), c.reserved);
    }
}

// Channels run from 1 to 16, taken as the status byte's low nibble plus one: 0xbf gives 15 + 1 =
// 16. System messages, empty input and a lone data byte give 0.
TEST(MidiBlock, ChannelComesFromTheStatusByteOfChannelMessagesOnly)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int channel;
    };
    const std::vector<Case> cases{
        {"note on, channel 1", {0x90, 60, 100}, 1},
        {"control change, channel 16", {0xbf, 7, 100}, 16},
        {"pitch bend, channel 3", {0xe2, 0, 64}, 3},
        {"note off, channel 10", {0x89, 36, 0}, 10},
        {"SysEx", {0xf0, 0x7d, 1, 0xf7}, 0},
        {"clock", {0xf8}, 0},
        {"empty", {}, 0},
        {"a data byte", {0x40}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vren::host::midiChannelOf(c.bytes.data(), sizeOf(c.bytes)), c.channel);
    }
}

// Positions are traced as 480 − age × 48000. At 5 ms that is 480 − 240 = 240; at 2.5 ms it is 480
// − 120 = 360. A result of 480 or more clamps to 479, and a negative one clamps to 0, up to the
// one-second age past which the message is dropped.
TEST(MidiEventQueue, AMessageLandsAtTheSampleWhereItArrivedWithinTheBlock)
{
    struct Case
    {
        const char* what;
        double age; // seconds before now
        std::optional<int> position;
    };
    const std::vector<Case> cases{
        {"one block ago: the block's start", 0.010, 0},
        {"half a block ago", 0.005, 240},
        {"a quarter block ago", 0.0025, 360},
        {"just now: the last sample", 0.0, 479},
        {"in the future: the last sample", -0.5, 479},
        {"older than the block, younger than a second: the block's start", 0.5, 0},
        {"older than a second: stale, dropped", 1.5, std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh queue per case keeps messages and drop counts from leaking between cases.
        auto queue = std::make_unique<MidiEventQueue>();
        const std::vector<std::uint8_t> note{0x90, 64, 99};
        ASSERT_TRUE(queue->push(note.data(), sizeOf(note), now - c.age));
        const auto events = drainBlock(*queue);
        if (!c.position)
        {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].bytes, note);
        // A tolerance of one sample allows for rounding seconds to samples.
        EXPECT_NEAR(events[0].position, *c.position, 1);
        // A second drain must be empty: a delivered message leaves the queue.
        EXPECT_TRUE(drainBlock(*queue).empty()) << "taken once";
    }
}

TEST(MidiEventQueue, MessagesKeepTheirArrivalOrderAndTheBufferStaysSorted)
{
    struct Stamped
    {
        std::vector<std::uint8_t> bytes;
        double age;
    };
    struct Case
    {
        const char* what;
        std::vector<Stamped> pushed;
        std::vector<Event> expected;
    };
    const std::vector<std::uint8_t> a{0x90, 1, 100}, b{0x90, 2, 100}, c3{0x90, 3, 100}, d{0x90, 4, 100};
    // In the last case the stamps arrive out of order. Delivery is sorted by position, and the two
    // events tied at 479 (a, then d) keep their push order.
    const std::vector<Case> cases{
        {"10, 5 and 0 ms before now", {{a, 0.010}, {b, 0.005}, {c3, 0.0}}, {{a, 0}, {b, 240}, {c3, 479}}},
        {"one time stamp: arrival order",
         {{a, 0.005}, {b, 0.005}, {c3, 0.005}, {d, 0.005}},
         {{a, 240}, {b, 240}, {c3, 240}, {d, 240}}},
        {"a stale message does not hold back the ones after it",
         {{a, 2.0}, {b, 0.005}, {c3, 0.0}},
         {{b, 240}, {c3, 479}}},
        {"stamped out of order: placed by time, the buffer stays sorted",
         {{a, 0.0}, {b, 0.005}, {c3, 0.0025}, {d, 0.0}},
         {{b, 240}, {c3, 360}, {a, 479}, {d, 479}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto queue = std::make_unique<MidiEventQueue>();
        for (const auto& m : c.pushed)
            ASSERT_TRUE(queue->push(m.bytes.data(), sizeOf(m.bytes), now - m.age));
        const auto events = drainBlock(*queue);
        ASSERT_EQ(events.size(), c.expected.size());
        for (std::size_t i = 0; i < events.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(events[i].bytes, c.expected[i].bytes);
            EXPECT_NEAR(events[i].position, c.expected[i].position, 1);
            if (i > 0)
            {
                // Checks the ordering on its own, apart from the expected positions.
                EXPECT_LE(events[i - 1].position, events[i].position);
            }
        }
    }
}

TEST(MidiEventQueue, AMidiInputsMessageIsQueuedWithItsOwnTimeStamp)
{
    auto queue = std::make_unique<MidiEventQueue>();
    // Channel 5 gives status 0x90 | 4 = 0x94, as checked below.
    auto message = juce::MidiMessage::noteOn(5, 70, static_cast<juce::uint8>(80));
    message.setTimeStamp(now - 0.005);
    // The source argument is not needed; the message's own time stamp decides its position.
    queue->handleIncomingMidiMessage(nullptr, message);
    const auto events = drainBlock(*queue);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].bytes, (std::vector<std::uint8_t>{0x94, 70, 80}));
    EXPECT_NEAR(events[0].position, 240, 1);
}

TEST(MidiEventQueue, AFullQueueDropsTheNewestAndCountsThem)
{
    auto queue = std::make_unique<MidiEventQueue>();
    // The queue holds 1024 messages: pushes 0 to 1023 succeed, and the remaining 76 are refused
    // and counted.
    for (int i = 0; i < 1100; ++i)
    {
        const auto bytes = numbered(i);
        EXPECT_EQ(queue->push(bytes.data(), 3, now), i < 1024) << i;
    }
    EXPECT_EQ(queue->dropped(), 76u);

    std::vector<int> received;
    // Each drain moves at most maxPerBlock messages, so the 1024 take several blocks; six are
    // taken to be enough.
    for (int block = 0; block < 6; ++block)
        for (const auto& event : drainBlock(*queue))
            received.push_back(numberOf(event.bytes));
    std::vector<int> first1024(1024);
    for (int i = 0; i < 1024; ++i)
        first1024[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(received, first1024);

    // The drained cells are free again: a second lap goes through whole.
    for (int i = 1024; i < 2048; ++i)
    {
        const auto bytes = numbered(i);
        EXPECT_TRUE(queue->push(bytes.data(), 3, now)) << i;
    }
    // The second lap refused nothing, so the count stays where the first lap left it.
    EXPECT_EQ(queue->dropped(), 76u);
    received.clear();
    for (int block = 0; block < 6; ++block)
        for (const auto& event : drainBlock(*queue))
            received.push_back(numberOf(event.bytes));
    ASSERT_EQ(received.size(), 1024u);
    for (std::size_t i = 0; i < received.size(); ++i)
        ASSERT_EQ(received[i], 1024 + static_cast<int>(i));
}

TEST(MidiEventQueue, AMessageLongerThanACellIsDroppedAndCounted)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool accepted;
    };
    // The limit is inclusive: a message of exactly maxMessageBytes is taken, and a longer one is
    // dropped.
    const std::vector<Case> cases{
        {"exactly maxMessageBytes", sysEx(MidiEventQueue::maxMessageBytes), true},
        {"one byte more", sysEx(MidiEventQueue::maxMessageBytes + 1), false},
        {"a long SysEx", sysEx(300), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto queue = std::make_unique<MidiEventQueue>();
        const std::vector<std::uint8_t> after{0x90, 9, 9};
        EXPECT_EQ(queue->push(c.bytes.data(), sizeOf(c.bytes), now), c.accepted);
        // A refused push does not stop the next one from being queued.
        EXPECT_TRUE(queue->push(after.data(), sizeOf(after), now)) << "the queue goes on";
        EXPECT_EQ(queue->dropped(), c.accepted ? 0u : 1u);
        std::vector<Event> expected;
        if (c.accepted)
            expected.push_back({c.bytes, blockSamples - 1});
        expected.push_back({after, blockSamples - 1});
        EXPECT_EQ(drainBlock(*queue), expected);
    }

    // The MidiMessage overload takes the same road.
    auto queue = std::make_unique<MidiEventQueue>();
    const auto payload = sysEx(40);
    // createSysExMessage wraps the 38 body bytes, which skip sysEx's own 0xf0, in 0xf0 and 0xf7,
    // for 40 bytes. The test expects that to exceed maxMessageBytes.
    auto message = juce::MidiMessage::createSysExMessage(payload.data() + 1, 38);
    message.setTimeStamp(now);
    EXPECT_FALSE(queue->push(message));
    EXPECT_EQ(queue->dropped(), 1u);
    EXPECT_TRUE(drainBlock(*queue).empty());
}

// With 300 queued, the first drain takes exactly maxPerBlock and the second takes the rest, in
// order, with nothing dropped.
TEST(MidiEventQueue, ADrainMovesAtMostMaxPerBlockAndTheRestFollowInOrder)
{
    auto queue = std::make_unique<MidiEventQueue>();
    for (int i = 0; i < 300; ++i)
    {
        const auto bytes = numbered(i);
        ASSERT_TRUE(queue->push(bytes.data(), 3, now));
    }
    const auto numbersOf = [](const std::vector<Event>& events)
    {
        std::vector<int> numbers;
        for (const auto& event : events)
            numbers.push_back(numberOf(event.bytes));
        return numbers;
    };
    const auto sequence = [](int from, int to)
    {
        std::vector<int> numbers;
        for (int i = from; i < to; ++i)
            numbers.push_back(i);
        return numbers;
    };
    EXPECT_EQ(numbersOf(drainBlock(*queue)), sequence(0, MidiEventQueue::maxPerBlock));
    EXPECT_EQ(numbersOf(drainBlock(*queue)), sequence(MidiEventQueue::maxPerBlock, 300));
    EXPECT_TRUE(drainBlock(*queue).empty());
    EXPECT_EQ(queue->dropped(), 0u);
}

TEST(MidiEventQueue, ConcurrentProducersLoseNothingTheyWereToldWasQueued)
{
    // Four producers fit in the status byte's channel nibble, where each one marks its messages.
    constexpr int producers = 4;
    constexpr int perProducer = 10000;
    constexpr int drainSamples = 256;
    auto queue = std::make_unique<MidiEventQueue>();

    // What each producer was told was queued; each one writes only its own list.
    std::vector<std::vector<int>> accepted(producers);
    // Reserving up front means the lists do not reallocate while the producers run.
    for (auto& list : accepted)
        list.reserve(perProducer);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back(
            [&, p]
            {
                // The ready and go flags hold every producer until all have started, so their
                // pushes overlap.
                ready.fetch_add(1);
                while (!go.load())
                    std::this_thread::yield();
                auto& mine = accepted[static_cast<std::size_t>(p)];
                for (int s = 0; s < perProducer; ++s)
                {
                    // The producer rides on the channel, its sequence number on the two data bytes.
                    const std::uint8_t bytes[]{static_cast<std::uint8_t>(0xb0 | p),
                                               static_cast<std::uint8_t>((s >> 7) & 0x7f),
                                               static_cast<std::uint8_t>(s & 0x7f)};
                    if (queue->push(bytes, 3, now))
                        mine.push_back(s);
                }
                // This release pairs with the acquire load in the drain loop, and the joins
                // afterwards order each producer's list writes before they are read.
                finished.fetch_add(1, std::memory_order_release);
            });

    std::vector<std::vector<int>> received(producers);
    juce::MidiBuffer buffer;
    buffer.ensureSize(MidiEventQueue::blockBytes);
    int largestDrain = 0;
    int malformed = 0;
    const auto drainOnce = [&]
    {
        // The buffer is reused, so it is cleared before each drain; the reserve from ensureSize
        // stays.
        buffer.clear();
        queue->drainInto(buffer, drainSamples, sampleRate, now);
        int count = 0;
        for (const auto metadata : buffer)
        {
            ++count;
            // The channel nibble names the producer. Any event that is not a three-byte 0xb0
            // control change from a known producer counts as malformed.
            const int producer = metadata.data[0] & 0x0f;
            if (metadata.numBytes != 3 || (metadata.data[0] & 0xf0) != 0xb0 || producer >= producers)
            {
                ++malformed;
                continue;
            }
            received[static_cast<std::size_t>(producer)].push_back((metadata.data[1] << 7) |
                                                                   metadata.data[2]);
        }
        largestDrain = std::max(largestDrain, count);
        return count;
    };

    while (ready.load() < producers)
        std::this_thread::yield();
    go.store(true);
    // Draining runs while the producers are still pushing, which is what makes this test
    // concurrent.
    while (finished.load(std::memory_order_acquire) < producers)
        drainOnce();
    for (auto& thread : threads)
        thread.join();
    // After the joins, drains repeat until one comes back empty, leaving the queue empty.
    while (drainOnce() > 0)
    {
    }

    EXPECT_EQ(malformed, 0);
    EXPECT_LE(largestDrain, MidiEventQueue::maxPerBlock);
    std::size_t total = 0;
    for (int p = 0; p < producers; ++p)
    {
        SCOPED_TRACE(p);
        const auto index = static_cast<std::size_t>(p);
        // Equal lists mean each accepted message arrived once, none was lost or duplicated, and
        // each producer's order held.
        EXPECT_EQ(received[index], accepted[index]) << "each queued message once, in its producer's order";
        total += received[index].size();
    }
    // Every push is accounted for, either as received or as counted in dropped().
    EXPECT_EQ(total + queue->dropped(), static_cast<std::size_t>(producers * perProducer));
}

TEST(MidiEventQueue, RawBytesAreCutToTheMessageTheyStartWith)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> pushed;
        std::vector<std::uint8_t> delivered; // empty: dropped and counted
    };
    // A message is cut to the length its status byte implies, or to its 0xf7 for SysEx. A lone
    // data byte or empty input is refused and counted.
    const std::vector<Case> cases{
        {"a note with a stray byte after it", {0x90, 60, 100, 0x40}, {0x90, 60, 100}},
        {"a program change is two bytes", {0xc3, 7, 0}, {0xc3, 7}},
        {"a SysEx ends at its end marker", {0xf0, 1, 2, 0xf7, 9}, {0xf0, 1, 2, 0xf7}},
        {"a lone data byte", {0x40}, {}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MidiEventQueue queue;
        EXPECT_EQ(queue.push(c.pushed.data(), static_cast<int>(c.pushed.size()), now), !c.delivered.empty());
        EXPECT_EQ(queue.dropped(), c.delivered.empty() ? 1u : 0u);
        std::vector<Event> expected;
        if (!c.delivered.empty())
            expected.push_back({c.delivered, blockSamples - 1});
        EXPECT_EQ(drainBlock(queue), expected);
    }
}

TEST(MidiEventQueue, ABlockWithoutSamplesLeavesTheMessagesQueued)
{
    MidiEventQueue queue;
    const std::vector<std::uint8_t> note{0x90, 60, 100};
    ASSERT_TRUE(queue.push(note.data(), 3, now));
    // A drain of zero samples delivers nothing and leaves the message queued; the next full block
    // delivers it at its last sample.
    EXPECT_TRUE(drainBlock(queue, now, 0).empty());
    EXPECT_EQ(drainBlock(queue), (std::vector<Event>{{note, blockSamples - 1}}));
}
