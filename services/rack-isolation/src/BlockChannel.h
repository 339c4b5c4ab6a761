#pragma once

// One audio block's round trip between the app's audio thread and a plugin host process, through memory both
// have mapped. The app writes the block and raises its request number; the host, spinning a moment and then
// sleeping on a futex, processes the block and raises its completion number; the app waits for that only up
// to a deadline within its own block. Waking the other side costs a system call only when it is asleep.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>

namespace olvar::rack::isolation
{

inline constexpr int maxChannels = 2;
inline constexpr int maxBlockSamples = 4096;
/** Short messages only (notes, controllers, pitch bend): a block's system-exclusive data stays behind. */
inline constexpr int maxMidiEvents = 256;

struct SharedMidiEvent
{
    std::int32_t offset = 0;
    std::uint8_t size = 0;
    std::uint8_t bytes[3]{};
};

/** What both processes map. Plain data and lock-free atomics only: it lives in shared memory. */
struct BlockChannelShared
{
    alignas(64) std::atomic<std::uint32_t> requested{0}; // the app's last block, by number
    std::atomic<std::uint32_t> hostSleeping{0};
    alignas(64) std::atomic<std::uint32_t> completed{0}; // the host's last finished block
    std::atomic<std::uint32_t> appSleeping{0};
    alignas(64) std::int32_t numSamples = 0;
    std::int32_t midiCount = 0;
    SharedMidiEvent midi[maxMidiEvents]{};
    float audio[maxChannels][maxBlockSamples]{};
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<float>::is_always_lock_free);

/** Memory another process maps from fd() (a memfd, passed to it at its start): made and mapped once, not
    on the audio thread. */
class SharedMemory
{
public:
    explicit SharedMemory(std::size_t bytes);
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    bool valid() const noexcept { return address != nullptr; }
    void* data() noexcept { return address; }
    int fd() const noexcept { return file; }

    /** Maps what another process made (its fd), or null. The mapping lasts as long as the process. */
    static void* map(int fd, std::size_t bytes) noexcept;

private:
    int file = -1;
    std::size_t size = 0;
    void* address = nullptr;
};

/** A value of type T in shared memory, constructed in place by the side that makes it. */
template <typename T>
class Shared
{
public:
    Shared() : memory(sizeof(T))
    {
        if (memory.valid())
            value = new (memory.data()) T();
    }
    bool valid() const noexcept { return value != nullptr; }
    T& get() noexcept { return *value; }
    int fd() const noexcept { return memory.fd(); }

private:
    SharedMemory memory;
    T* value = nullptr;
};

using SharedBlock = Shared<BlockChannelShared>;

/** The app's end. Audio thread: no allocation, no lock; one futex wake at most and a wait bounded by the
    budget. */
class AppEnd
{
public:
    explicit AppEnd(BlockChannelShared& channel) noexcept : shared(channel) {}

    float* channel(int index) noexcept { return shared.audio[index]; }

    /** Whether the host is done with the last block, so that the next one may be written. */
    bool ready() const noexcept { return shared.completed.load(std::memory_order_acquire) == sent; }
    /** The next block's MIDI: cleared, then added to event by event (false once it is full or for a longer
        message). Only while ready(). */
    void clearMidi() noexcept { shared.midiCount = 0; }
    bool addMidi(int offset, const std::uint8_t* data, int size) noexcept;

    enum class Result
    {
        done,     // the host processed the block: its output is in the channels
        late,     // the host did not finish within the budget: the block is the caller's to fill
        stillBusy // the host is still on an earlier block: nothing was sent
    };
    /** Hands the block of numSamples (at most maxBlockSamples) to the host and waits for it up to budget. */
    Result process(int numSamples, std::chrono::nanoseconds budget) noexcept;
    /** The two halves of process, for a caller that has other work while the host processes: send returns
        false (stillBusy) without sending when the host is still on an earlier block; wait waits for the block
        sent last, up to budget, and answers done or late. */
    bool send(int numSamples) noexcept;
    Result wait(std::chrono::nanoseconds budget) noexcept;

private:
    BlockChannelShared& shared;
    std::uint32_t sent = 0;
};

/** The host's end, on the host process's own real-time thread. */
class HostEnd
{
public:
    explicit HostEnd(BlockChannelShared& channel) noexcept : shared(channel) {}

    /** Waits for the next block: spins spinIterations times, then sleeps until the app wakes it or up to
        maxSleep passes. True when a block is there (channel(), numSamples()), false after maxSleep. */
    bool waitForBlock(std::chrono::milliseconds maxSleep, int spinIterations = 2000) noexcept;
    float* channel(int index) noexcept { return shared.audio[index]; }
    int numSamples() const noexcept { return shared.numSamples; }
    int midiCount() const noexcept
    {
        return shared.midiCount < 0 ? 0
                                    : (shared.midiCount > maxMidiEvents ? maxMidiEvents : shared.midiCount);
    }
    const SharedMidiEvent& midi(int index) const noexcept { return shared.midi[index]; }
    /** The block is processed: the app may take it (woken if it sleeps). */
    void completeBlock() noexcept;

private:
    BlockChannelShared& shared;
    std::uint32_t taken = 0;
};

} // namespace olvar::rack::isolation
