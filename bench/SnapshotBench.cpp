// One morph step over a full rack of differing parameters (16 tracks x 5 slots x 8 macros = 640),
// alternating between two positions so that every step emits writes. The baseline is the floor of
// the same work: a plain loop that interpolates the 640 pairs into a pre-sized list of writes.

#include "BenchRatio.h"
#include "SnapshotPair.h"

#include <cmath>

using namespace vren::core;

namespace
{
constexpr int tracks = 16;
constexpr int slotsPerTrack = 5;
constexpr int paramsPerSlot = 8;

SlotSelection slotFor(int s)
{
    return s == 0 ? SlotSelection{SlotKind::Voice, 0} : SlotSelection{SlotKind::Fx, s - 1};
}

std::vector<SnapshotEntry> side(float offset)
{
    std::vector<SnapshotEntry> entries;
    for (int t = 0; t < tracks; ++t)
        for (int s = 0; s < slotsPerTrack; ++s)
            for (int p = 0; p < paramsPerSlot; ++p)
            {
                // A lies in 0-0.5 and B 0.4 above it: every parameter differs; p7 is a switch.
                const float v = std::fmod(0.013f * static_cast<float>(t * 40 + s * 8 + p), 0.5f) + offset;
                entries.push_back({t, slotFor(s), "p" + std::to_string(p), v, p == 7});
            }
    return entries;
}

SnapshotPair fullPair()
{
    SnapshotPair pair;
    pair.capture(SnapshotSlot::A, side(0.0f));
    pair.capture(SnapshotSlot::B, side(0.4f));
    return pair;
}

void BM_SetMorph(benchmark::State& state)
{
    auto pair = fullPair();
    if (pair.delta.size() != 640)
        state.SkipWithError("the delta does not hold 640 parameters");
    bool high = false;
    std::size_t written = 0;
    for (auto _ : state)
    {
        high = !high;
        auto writes = pair.setMorph(high ? 0.7f : 0.3f);
        written += writes.size();
        benchmark::DoNotOptimize(writes.data());
    }
    state.counters["writes/step"] = static_cast<double>(written) / static_cast<double>(state.iterations());
}

void BM_MorphFloor(benchmark::State& state)
{
    const auto pair = fullPair();
    bool high = false;
    for (auto _ : state)
    {
        high = !high;
        const float m = high ? 0.7f : 0.3f;
        std::vector<MorphWrite> writes;
        writes.reserve(pair.delta.size());
        for (const auto& d : pair.delta)
            writes.push_back({d.track, d.slot, d.paramId, d.a + (d.b - d.a) * m});
        benchmark::DoNotOptimize(writes.data());
    }
}

BENCHMARK(BM_SetMorph);
BENCHMARK(BM_MorphFloor);
} // namespace

int main(int argc, char** argv)
{
    return olvar::bench::runWithRatios(argc, argv, {{"BM_SetMorph", "BM_MorphFloor"}});
}
