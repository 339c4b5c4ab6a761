// What the perform view asks 15 times a second of a loaded slot: its macro row and the row's values.
// The floor reads the same eight parameter values straight from the plugin instance.

#include "BenchRatio.h"
#include "JucePluginHost.h"

#include <juce_events/juce_events.h>

namespace
{
constexpr vren::core::SlotSelection voice{vren::core::SlotKind::Voice, 0};

JucePluginHost& loadedHost()
{
    static JucePluginHost host;
    // The host and its load are function statics, so the fixture synth is loaded once and shared
    // by all three benchmarks; a failed load aborts the run instead of timing an empty slot.
    static const bool loaded = []
    {
        std::string name;
        std::vector<vren::core::ParameterDescriptor> descriptors;
        return host.loadSlotVst3(0, voice, juce::File(OLVAR_FIXTURE_OLVARTESTSYNTH), name, descriptors);
    }();
    if (!loaded)
        std::abort();
    return host;
}

void BM_MacroRowAndValues(benchmark::State& state)
{
    auto& host = loadedHost();
    for (auto _ : state)
    {
        auto row = host.macroRow(0, voice);
        auto values = host.currentRowValues(0, voice);
        benchmark::DoNotOptimize(row.data());
        benchmark::DoNotOptimize(values.size());
    }
}

void BM_MacroRowAndValuesWithPage(benchmark::State& state)
{
    auto& host = loadedHost();
    // Maps eight parameters onto the macro page so the row is built from a page; the page is reset
    // to empty after the loop so the other benchmarks see the slot as before.
    host.setMacroPage(0, voice,
                      {{3, "A"}, {5, "B"}, {7, "C"}, {9, "D"}, {11, "E"}, {13, "F"}, {15, "G"}, {17, "H"}});
    for (auto _ : state)
    {
        auto row = host.macroRow(0, voice);
        auto values = host.currentRowValues(0, voice);
        benchmark::DoNotOptimize(row.data());
        benchmark::DoNotOptimize(values.size());
    }
    host.setMacroPage(0, voice, {});
}

void BM_ReadEightValuesFloor(benchmark::State& state)
{
    // The floor: the first eight parameters read straight from the instance, which must expose at
    // least eight for this loop to stay in range.
    auto instance = loadedHost().slotInstance(0, voice);
    const auto& parameters = instance->getParameters();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < 8; ++i)
            sum += parameters[i]->getValue();
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_MacroRowAndValues);
BENCHMARK(BM_MacroRowAndValuesWithPage);
BENCHMARK(BM_ReadEightValuesFloor);
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int result =
        olvar::bench::runWithRatios(argc, argv,
                                    {{"BM_MacroRowAndValues", "BM_ReadEightValuesFloor"},
                                     {"BM_MacroRowAndValuesWithPage", "BM_ReadEightValuesFloor"}});
    // Unloads the slot while the JUCE initialiser above is still in scope, before the static host
    // outlives it.
    loadedHost().clear();
    return result;
}
