// Saving and loading a full rack (16 tracks, a voice and 4 effects each, 32 parameters per slot, both
// snapshot sides full) against the floor: a plain dump and parse of the same JSON value.

#include "BenchRatio.h"
#include "ProjectIO.h"
#include "StateFiles.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using namespace vren;
namespace fs = std::filesystem;

namespace
{
// Each track gets a voice and 4 effects with 32 parameters each. Each snapshot side therefore gets
// 5 × 32 = 160 entries per track.
project::ProjectFile fullRack()
{
    project::ProjectFile file;
    file.project.projectId = "3f0c2b9e-6d4a-4c1e-9b7a-5e2d1c0f8a6b";
    file.project.name = "Full Rack";
    for (int t = 0; t < core::Rack::trackCount; ++t)
    {
        auto& track = file.project.rack.track(t);
        track.name = "Track " + std::to_string(t + 1);
        // Parameter values are (t*160 + s*32 + p) % 97 / 97. For example, track 1, slot 2, p3
        // gives 227 % 97 = 33, which is about 0.34.
        auto fill = [&](core::Slot& slot, int s)
        {
            slot.name = "Plugin " + std::to_string(s);
            slot.format = "vst3";
            slot.path = "/usr/lib/vst3/Plugin" + std::to_string(s) + ".vst3";
            slot.stateRef = "fx-0123456789abcdef0123456789abcdef.vststate";
            for (int p = 0; p < 32; ++p)
                slot.parameters["p" + std::to_string(p)] =
                    static_cast<float>((t * 160 + s * 32 + p) % 97) / 97.0f;
            for (int p = 0; p < 32; ++p)
            {
                // The effect slots set their kind before fill is called, so they select Fx at
                // index s - 1. The voice selects Voice 0.
                const core::SlotSelection sel = slot.kind == core::SlotKind::Voice
                                                    ? core::SlotSelection{core::SlotKind::Voice, 0}
                                                    : core::SlotSelection{core::SlotKind::Fx, s - 1};
                // Side A holds 0.25 and side B 0.75 for every parameter. Every eighth parameter
                // (p0, p8, p16, p24) carries the flag set to true.
                file.snapshots.a.push_back({t, sel, "p" + std::to_string(p), 0.25f, p % 8 == 0});
                file.snapshots.b.push_back({t, sel, "p" + std::to_string(p), 0.75f, p % 8 == 0});
            }
        };
        track.voice.emplace();
        track.voice->targetType = core::TargetType::VstInstrument;
        fill(*track.voice, 0);
        for (int s = 1; s <= 4; ++s)
        {
            core::Slot fx;
            fx.kind = core::SlotKind::Fx;
            fx.targetType = core::TargetType::VstFx;
            fill(fx, s);
            track.fx.push_back(std::move(fx));
        }
    }
    file.snapshots.hasA = file.snapshots.hasB = true;
    file.snapshots.morph = 0.5f;
    return file;
}

// The random suffix keeps concurrent runs apart. The destructor removes the folder even when a
// benchmark returns early; Folder itself never creates it.
struct Folder
{
    fs::path path =
        fs::temp_directory_path() / ("vren-project-bench-" + std::to_string(std::random_device{}()));
    ~Folder() { fs::remove_all(path); }
};

void BM_SaveAndLoad(benchmark::State& state)
{
    const auto file = fullRack();
    Folder folder;
    for (auto _ : state)
    {
        // Every iteration overwrites the same folder and then reads it back.
        project::save(file, folder.path);
        auto loaded = project::load(folder.path);
        benchmark::DoNotOptimize(loaded.project.rack.tracks.data());
    }
}

void BM_Save(benchmark::State& state)
{
    const auto file = fullRack();
    Folder folder;
    for (auto _ : state)
        project::save(file, folder.path);
}

void BM_Load(benchmark::State& state)
{
    Folder folder;
    // The project is saved once, outside the loop, so only loading is timed.
    project::save(fullRack(), folder.path);
    for (auto _ : state)
    {
        auto loaded = project::load(folder.path);
        benchmark::DoNotOptimize(loaded.project.rack.tracks.data());
    }
}

void BM_DumpAndParseFloor(benchmark::State& state)
{
    Folder folder;
    project::save(fullRack(), folder.path);
    // The floor parses the file that save just wrote, so it dumps and parses the same value the
    // project code produces.
    std::ifstream in(folder.path / "project.json");
    const auto value = nlohmann::json::parse(in);
    // The byte count is measured once, outside the timed loop.
    state.counters["bytes"] = static_cast<double>(value.dump(2).size());
    for (auto _ : state)
    {
        auto text = value.dump(2);
        auto parsed = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
}

// A set save as the app makes it: 16 synths and 48 effects (16 x (synth + 3 fx)), each with a 64 KiB
// state, written under fresh names, then the document committed. Flushing each state file (twice: the
// file, then its folder) is what the app did; one flush of the file system for them all is what it does.
project::ProjectFile fullSet()
{
    // Cutting each track to 3 effects leaves 16 × 4 = 64 slots. The snapshot entries that fullRack
    // made for the fourth effect are kept.
    auto file = fullRack();
    for (auto& track : file.project.rack.tracks)
        track.fx.resize(3);
    return file;
}

void saveSet(benchmark::State& state, storage::Flush flush)
{
    auto file = fullSet();
    Folder folder;
    const std::string bytes(64 * 1024, 'x');
    // Every slot gets the same 64 KiB string, whatever its track or selection. The lambda captures
    // bytes by reference, and bytes outlives the loop.
    const project::StateSource stateOf = [&](int, const core::SlotSelection&) { return bytes; };
    for (auto _ : state)
    {
        // A non-empty result from writeStateFiles is taken as a failure.
        if (!project::writeStateFiles(file.project.rack, folder.path, stateOf, {}, flush).empty())
            state.SkipWithError("a state was not written");
        // With Flush::Now the document goes through the plain save; otherwise it is committed
        // through commitAfterStates.
        if (flush == storage::Flush::Now)
            project::save(file, folder.path);
        else
            project::commitAfterStates(file, folder.path);
    }
}

void BM_SaveSetFlushingEachState(benchmark::State& state)
{
    saveSet(state, storage::Flush::Now);
}

void BM_SaveSetFlushingOnce(benchmark::State& state)
{
    saveSet(state, storage::Flush::Later);
}

// These two use wall-clock time, so time spent waiting on the file system is counted.
BENCHMARK(BM_SaveSetFlushingEachState)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveSetFlushingOnce)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveAndLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpAndParseFloor)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // Save, Load and the two set saves report their times, but only these two pairs get ratios.
    return olvar::bench::runWithRatios(argc, argv,
                                       {{"BM_SaveAndLoad", "BM_DumpAndParseFloor"},
                                        {"BM_SaveSetFlushingEachState", "BM_SaveSetFlushingOnce"}});
}
