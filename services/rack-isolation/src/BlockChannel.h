#pragma once

// One audio block's round trip between the app's audio thread and a plugin host process, through memory both
// have mapped. The app writes the block and raises its request number; the host, spinning a moment and then
// sleeping on a futex, processes the block and raises its completion number; the app waits for that only up
// to a deadline within its own block. Waking the other side costs a system call only when it is asleep.
//
// Not yet used by the engine: the first piece of running plugins in their own processes.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace olvar::rack::isolation
{

inline constexpr int maxChannels = 2;
inline constexpr int maxBlockSamples = 4096;

/** What both processes map. Plain data and lock-free atomics only: it lives in shared memory. */
struct BlockChannelShared
{
    alignas(64) std::atomic<std::uint32_t> requested{0}; // the app's last block, by number
    std::atomic<std::uint32_t> hostSleeping{0};
    alignas(64) std::atomic<std::uint32_t> completed{0}; // the host's last finished block
    std::atomic<std::uint32_t> appSleeping{0};
    alignas(64) std::int32_t numSamples = 0;
    float audio[maxChannels][maxBlockSamples]{};
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

/** The shared block in memory a child process keeps after fork or maps from fd(): a sealed memfd. */
class SharedBlock
{
public:
    /** Creates and maps it; valid() false when the system refused. Not on the audio thread. */
    SharedBlock();
    ~SharedBlock();
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    bool valid() const noexcept { return shared != nullptr; }
    BlockChannelShared& get() noexcept { return *shared; }
    /** The memfd another process maps it through (inherited or passed). */
    int fd() const noexcept { return file; }

private:
    int file = -1;
    BlockChannelShared* shared = nullptr;
};

/** The app's end. Audio thread: no allocation, no lock; one futex wake at most and a wait bounded by the
    budget. */
class AppEnd
{
public:
    explicit AppEnd(BlockChannelShared& channel) noexcept : shared(channel) {}

    float* channel(int index) noexcept { return shared.audio[index]; }

    enum class Result
    {
        done,     // the host processed the block: its output is in the channels
        late,     // the host did not finish within the budget: the block is the caller's to fill
        stillBusy // the host is still on an earlier block: nothing was sent
    };
    /** Hands the block of numSamples (at most maxBlockSamples) to the host and waits for it up to budget. */
    Result process(int numSamples, std::chrono::nanoseconds budget) noexcept;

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
    /** The block is processed: the app may take it (woken if it sleeps). */
    void completeBlock() noexcept;

private:
    BlockChannelShared& shared;
    std::uint32_t taken = 0;
};

} // namespace olvar::rack::isolation
