// Saves one set over and over, as the application does, until it is killed: each round gives every slot a
// new state and the document a new name ("save <round>"), so a reader can tell which round each file
// belongs to. "--once" saves a single round and exits. Used by the test that kills it at random moments.

#include "ProjectIO.h"
#include "StateFiles.h"

#include <cstdio>
#include <string>

namespace
{
vren::project::ProjectFile makeSet()
{
    vren::project::ProjectFile file;
    for (int t = 0; t < 4; ++t)
    {
        auto& track = file.project.rack.track(t);
        auto& voice = track.voice.emplace();
        voice.targetType = vren::core::TargetType::VstInstrument;
        voice.path = "/usr/lib/vst3/Synth.vst3";
        for (int j = 0; j < 2; ++j)
        {
            auto& fx = track.fx.emplace_back();
            fx.kind = vren::core::SlotKind::Fx;
            fx.targetType = vren::core::TargetType::VstFx;
            fx.path = "/usr/lib/vst3/Effect.vst3";
        }
    }
    return file;
}
} // namespace

// The state a slot has in a round: what the test expects to find in the file the document names.
std::string stateFor(int track, const vren::core::SlotSelection& slot, long round)
{
    std::string state = "track " + std::to_string(track) +
                        (slot.kind == vren::core::SlotKind::Fx ? " fx " : " voice ") +
                        std::to_string(slot.index) + " save " + std::to_string(round) + "\n";
    state.append(16 * 1024, 'x'); // large enough that a kill can land inside a write
    return state;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::filesystem::path folder = argv[1];
    const bool once = argc > 2 && std::string(argv[2]) == "--once";
    auto file = makeSet();
    for (long round = 1;; ++round)
    {
        file.project.name = "save " + std::to_string(round);
        const auto failures =
            vren::project::writeStateFiles(file.project.rack, folder,
                                           [round](int track, const vren::core::SlotSelection& slot)
                                           { return stateFor(track, slot, round); });
        if (!failures.empty())
            return 1;
        vren::project::save(file, folder);
        if (once)
            return 0;
    }
}
