/*
 * Implements the two ends of the shared-memory block channel and the memfd-backed memory beneath
 * them. AppEnd::send writes the clamped sample count, raises requested, and wakes the host only
 * when it flagged itself asleep. AppEnd::wait spins briefly, then sleeps on completed until its
 * deadline. HostEnd::waitForBlock mirrors this on requested, and completeBlock publishes taken as
 * completed. Each side sets its sleeping flag before reading the counter again, while the other
 * side stores its counter before reading that flag. All of these are sequentially consistent, so a
 * wake is not missed.
 */
#include "BlockChannel.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <linux/futex.h>
#include <new>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace olvar::rack::isolation
{

namespace
{
// Shared between processes: the futex words are never process-private.
void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected,
               std::chrono::nanoseconds timeout) noexcept
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    // The timeout is split for timespec: 2.5 ms becomes 0 s and 2500000 ns; the wait is relative
    // and returns at once if word no longer holds expected.
    timespec relative{static_cast<time_t>(seconds.count()), static_cast<long>((timeout - seconds).count())};
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT, expected, &relative, nullptr,
              0);
}

void futexWake(std::atomic<std::uint32_t>& word) noexcept
{
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

using Clock = std::chrono::steady_clock;
// A cap rather than a fixed spin: wait spins for the smaller of this and its budget.
constexpr std::chrono::nanoseconds spinBudget = std::chrono::microseconds(200);
} // namespace

SharedMemory::SharedMemory(std::size_t bytes) : size(bytes)
{
    // On any failure address stays null, which valid() reports; the destructor unmaps and closes
    // only what was actually obtained.
    file = ::memfd_create("olvar-shared", MFD_CLOEXEC);
    if (file < 0 || ::ftruncate(file, static_cast<off_t>(bytes)) != 0)
        return;
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (mapped != MAP_FAILED)
        address = mapped;
}

SharedMemory::~SharedMemory()
{
    if (address != nullptr)
        ::munmap(address, size);
    if (file >= 0)
        ::close(file);
}

void* SharedMemory::map(int fd, std::size_t bytes) noexcept
{
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

AppEnd::Result AppEnd::process(int numSamples, std::chrono::nanoseconds budget) noexcept
{
    if (!send(numSamples))
        return Result::stillBusy;
    return wait(budget);
}

bool AppEnd::send(int numSamples) noexcept
{
    // After a late block the host may still be reading the channels: nothing new goes out until it is done.
    if (shared.completed.load(std::memory_order_acquire) != sent)
        return false;
    // Clamped to 0..maxBlockSamples: -3 becomes 0 and 5000 becomes 4096, so the host never reads
    // past the audio arrays.
    shared.numSamples = numSamples < 0 ? 0 : (numSamples > maxBlockSamples ? maxBlockSamples : numSamples);
    shared.requested.store(++sent); // seq_cst: paired with the host's flag (no wake is lost)
    if (shared.hostSleeping.load() != 0)
        futexWake(shared.requested);
    return true;
}

AppEnd::Result AppEnd::wait(std::chrono::nanoseconds budget) noexcept
{
    const auto deadline = Clock::now() + budget;
    // Spinning first: a host that is awake answers within tens of microseconds, and a wake from the futex
    // would cost more than that. The device thread has nothing else to do while it waits.
    const auto spinUntil = Clock::now() + std::min<std::chrono::nanoseconds>(budget, spinBudget);
    while (Clock::now() < spinUntil)
        if (shared.completed.load(std::memory_order_acquire) == sent)
            return Result::done;
    for (;;)
    {
        const auto seen = shared.completed.load(std::memory_order_acquire);
        if (seen == sent)
            return Result::done;
        const auto left = deadline - Clock::now();
        if (left <= std::chrono::nanoseconds::zero())
            return Result::late;
        shared.appSleeping.store(1);
        // Read again after the flag is raised: a host that completed in between may have seen
        // appSleeping as 0 and skipped its wake, so sleeping would last to the deadline.
        if (shared.completed.load() == seen)
            futexWait(shared.completed, seen, left);
        shared.appSleeping.store(0);
    }
}

bool AppEnd::addMidi(int offset, const std::uint8_t* data, int size) noexcept
{
    // midiCount counts events since clearMidi; a 257th event, or a message outside 1 to 3 bytes,
    // is refused with nothing written.
    if (shared.midiCount >= maxMidiEvents || size < 1 || size > 3)
        return false;
    auto& event = shared.midi[shared.midiCount++];
    event.offset = offset;
    event.size = static_cast<std::uint8_t>(size);
    for (int i = 0; i < size; ++i)
        event.bytes[i] = data[i];
    return true;
}

bool HostEnd::waitForBlock(std::chrono::milliseconds maxSleep, int spinIterations) noexcept
{
    for (int i = 0; i < spinIterations; ++i)
        if (shared.requested.load(std::memory_order_acquire) != taken)
        {
            taken = shared.requested.load(std::memory_order_acquire);
            return true;
        }
    shared.hostSleeping.store(1);
    if (shared.requested.load() == taken)
        futexWait(shared.requested, taken, maxSleep);
    shared.hostSleeping.store(0);
    const auto now = shared.requested.load(std::memory_order_acquire);
    // A timeout or spurious wake leaves requested unchanged and answers false; the caller chooses
    // whether to wait again.
    if (now == taken)
        return false;
    taken = now;
    return true;
}

void HostEnd::completeBlock() noexcept
{
    // Publishing taken makes completed equal the app's sent number, which is exactly what send,
    // wait and ready compare against.
    shared.completed.store(taken); // seq_cst: paired with the app's flag
    if (shared.appSleeping.load() != 0)
        futexWake(shared.completed);
}

} // namespace olvar::rack::isolation
