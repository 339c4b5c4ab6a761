#pragma once

// A plugin's parameter values, shared between the app and the process that hosts the plugin. The app writes
// a value and raises the parameter's serial; the host applies it before its next block and acknowledges the
// serial. The host publishes what the plugin itself changed (its editor, a program, a state). Neither side
// ever waits for the other: a value written is read back at once, whatever the host is doing.
//
// The region belongs to the app's handle on the plugin, not to one process: a restarted host maps the same
// one, so nothing the app wrote is lost with a crash.

#include <atomic>
#include <cstdint>

namespace olvar::rack::isolation
{

/** More than any plugin we know of exposes; past it, parameters are not offered to the app. */
inline constexpr int maxParameters = 16384;

struct SharedParameter
{
    std::atomic<float> appValue{0.0f};
    std::atomic<std::uint32_t> appSerial{0}; // raised by the app after each write
    std::atomic<std::uint32_t> applied{0};   // the serial the host last applied
    std::atomic<float> pluginValue{0.0f};    // what the plugin holds, as the host last saw it
};

struct SharedParameters
{
    alignas(64) std::atomic<std::uint32_t> written{0}; // any app write the host has not looked at
    std::atomic<std::int32_t> currentProgram{0};
    std::atomic<std::int32_t> count{0};
    SharedParameter values[maxParameters];
};

/** The app's side. Any thread: lock- and wait-free. */
inline void writeParameter(SharedParameters& shared, int index, float value) noexcept
{
    auto& p = shared.values[index];
    p.appValue.store(value, std::memory_order_relaxed);
    p.appSerial.fetch_add(1, std::memory_order_release);
    shared.written.store(1, std::memory_order_release);
}

/** What the app wrote last until the host has applied it, then what the plugin holds. */
inline float readParameter(const SharedParameters& shared, int index) noexcept
{
    const auto& p = shared.values[index];
    const auto serial = p.appSerial.load(std::memory_order_acquire);
    if (p.applied.load(std::memory_order_acquire) != serial)
        return p.appValue.load(std::memory_order_relaxed);
    return p.pluginValue.load(std::memory_order_relaxed);
}

/** The host's side, before a block: hands each newly written value to apply(index, value). */
template <typename Apply>
void applyWrittenParameters(SharedParameters& shared, Apply&& apply) noexcept
{
    if (shared.written.exchange(0, std::memory_order_acquire) == 0)
        return;
    const int count = shared.count.load(std::memory_order_relaxed);
    for (int i = 0; i < count && i < maxParameters; ++i)
    {
        auto& p = shared.values[i];
        const auto serial = p.appSerial.load(std::memory_order_acquire);
        if (serial == p.applied.load(std::memory_order_relaxed))
            continue;
        const float value = p.appValue.load(std::memory_order_relaxed);
        apply(i, value);
        p.pluginValue.store(value, std::memory_order_relaxed);
        p.applied.store(serial, std::memory_order_release);
    }
}

} // namespace olvar::rack::isolation
