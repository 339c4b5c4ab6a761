// The library refresh tool over 40 plugin bundles (copies of the fixture synth and effect): a full run,
// one plugin at a time, against instantiating the same plugins in this process and capturing their
// states, which is the work the tool cannot avoid; and a second run with nothing changed against the
// full one. Wall-clock times: the work happens in the tool's child processes.

#include "BenchRatio.h"
#include "StereoInstantiation.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr int copies = 40;
const fs::path folder = fs::path(OLVAR_BENCH_SCRATCH) / "refresh-bench";
const fs::path plugins = folder / "plugins";
const fs::path library = folder / "Library";
const fs::path home = folder / "home";

// Each copy is a bundle of its own with its own module file, as distinct plugins are: a module loaded once
// is not loaded again by a process that already has it, which would flatter the in-process baseline. The
// modules are stripped of their debug information, as shipped plugins are.
fs::path strippedModule(const fs::path& bundle)
{
    const auto original = bundle / "Contents/x86_64-linux" / (bundle.stem().string() + ".so");
    const auto stripped = folder / (bundle.stem().string() + ".so");
    const auto command = "objcopy --strip-debug '" + original.string() + "' '" + stripped.string() + "'";
    if (std::system(command.c_str()) != 0)
        fs::copy_file(original, stripped, fs::copy_options::overwrite_existing);
    return stripped;
}

void makeCopy(const fs::path& module, const std::string& name)
{
    const auto target = plugins / (name + ".vst3") / "Contents/x86_64-linux";
    fs::create_directories(target);
    fs::copy_file(module, target / (name + ".so"), fs::copy_options::overwrite_existing);
}

const std::vector<fs::path>& bundles()
{
    static const std::vector<fs::path> made = []
    {
        fs::remove_all(folder);
        fs::create_directories(home);
        const auto synthModule = strippedModule(OLVAR_FIXTURE_OLVARTESTSYNTH);
        const auto fxModule = strippedModule(OLVAR_FIXTURE_OLVARGAINFX);
        std::vector<fs::path> list;
        for (int i = 0; i < copies; ++i)
        {
            const bool synth = i % 2 == 0;
            const auto name = std::string(synth ? "BenchSynth" : "BenchFx") + std::to_string(i);
            makeCopy(synth ? synthModule : fxModule, name);
            list.push_back(plugins / (name + ".vst3"));
        }
        return list;
    }();
    return made;
}

bool refresh(const std::string& extra)
{
    const auto command = "HOME='" + home.string() + "' '" + std::string(OLVAR_REFRESH_TOOL) + "' '" +
                         library.string() + "' --plugin-path '" + plugins.string() + "' " + extra +
                         " >/dev/null";
    return std::system(command.c_str()) == 0;
}

void BM_InstantiateInProcess(benchmark::State& state)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    for (auto _ : state)
        for (const auto& bundle : bundles())
        {
            auto made =
                olvar::rack::host::instantiateStereoVst3(formats, juce::File(bundle.string()), 48000.0, 512);
            if (made.instance == nullptr)
            {
                state.SkipWithError(made.error.c_str());
                return;
            }
            juce::MemoryBlock saved;
            made.instance->getStateInformation(saved);
            benchmark::DoNotOptimize(saved.getSize());
        }
}

void BM_RefreshFullRun(benchmark::State& state)
{
    bundles();
    for (auto _ : state)
        if (!refresh("--jobs 1 --rescan"))
            state.SkipWithError("the tool failed");
}

void BM_RefreshNothingChanged(benchmark::State& state)
{
    bundles();
    if (!refresh("--jobs 1"))
        state.SkipWithError("the tool failed");
    for (auto _ : state)
        if (!refresh("--jobs 1"))
            state.SkipWithError("the tool failed");
}

BENCHMARK(BM_InstantiateInProcess)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshFullRun)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshNothingChanged)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = olvar::bench::runWithRatios(
        argc, argv,
        {{"BM_RefreshFullRun", "BM_InstantiateInProcess"}, {"BM_RefreshNothingChanged", "BM_RefreshFullRun"}},
        {}, olvar::bench::Clock::Real);
    fs::remove_all(folder);
    return result;
}
