/*
 * Saves and reloads a set's plugin states, one file per loaded slot, in the set folder's
 * plugin-states directory. Both directions visit slots through forEachSlot, voice before fx on
 * each track, and resolve a slot's stateRef through sidecar, which accepts only a bare file name.
 * writeSlotStates gives a fresh name only to a slot whose stateRef is not a bare name. reloadSlots
 * releases the graph and all plugin instances, reloads plugins and states, and copies current
 * values back into the rack. It then rebuilds the graph and requests a panic.
 */
#include "PluginStateIO.h"

#include "ProjectIO.h"

#include <filesystem>

namespace plugin_state_io
{

using vren::core::SlotKind;
using vren::core::SlotSelection;

namespace
{
juce::String slotLabel(const SlotSelection& slot)
{
    return slot.kind == SlotKind::Fx ? "fx" + juce::String(slot.index) : juce::String("voice");
}

template <class Visit>
void forEachSlot(vren::core::Rack& rack, Visit&& visit)
{
    for (int i = 0; i < vren::core::Rack::trackCount; ++i)
    {
        auto& track = rack.track(i);
        if (track.voice)
            visit(i, SlotSelection{SlotKind::Voice, 0});
        for (std::size_t j = 0; j < track.fx.size(); ++j)
            visit(i, SlotSelection{SlotKind::Fx, static_cast<std::int32_t>(j)});
    }
}

juce::File stateFolder(const juce::File& setFolder)
{
    return setFolder.getChildFile("plugin-states");
}
} // namespace

juce::File sidecar(const juce::File& folder, const std::string& stateRef)
{
    // A ref such as "../x" or "a/b" maps to a fresh non-existent sibling of a fixed placeholder
    // inside folder. Reads find nothing, and writes stay inside folder.
    if (!vren::project::isBareFileName(stateRef))
        return folder.getChildFile("unnamed-state-reference.invalid").getNonexistentSibling();
    return folder.getChildFile(juce::String(stateRef));
}

void writeSlotStates(JucePluginHost& host, vren::core::Rack& rack, const juce::File& setFolder)
{
    const auto folder = stateFolder(setFolder);
    // If the directory can't be created this throws, and the exception reaches the caller.
    std::filesystem::create_directories(folder.getFullPathName().toStdString());
    // A crafted set could make its "plugin-states" a link to somewhere else; states stay inside the set.
    if (folder.isSymbolicLink())
    {
        juce::Logger::writeToLog("Vren Rack: plugin-states in " + setFolder.getFullPathName() +
                                 " is a link; plugin states were not written");
        return;
    }

    forEachSlot(rack,
                [&](int track, const SlotSelection& slot)
                {
                    if (!host.hasPlugin(track, slot))
                        return;
                    auto* stored = rack.track(track).slotAt(slot);
                    if (stored == nullptr)
                        return;
                    // An empty or path-like ref is replaced by a new UUID name. That name is
                    // stored on the slot and reused by later saves.
                    if (!vren::project::isBareFileName(stored->stateRef))
                        stored->stateRef = (slot.kind == SlotKind::Fx ? "fx-" : "voice-") +
                                           juce::Uuid().toString().toStdString() + ".vststate";
                    if (!host.saveSlotState(track, slot, sidecar(folder, stored->stateRef)))
                        juce::Logger::writeToLog("Vren Rack: failed to write plugin state for track " +
                                                 juce::String(track) + " " + slotLabel(slot));
                });
}

void reloadSlots(JucePluginHost& host, JuceAudioEngine& engine, vren::core::Rack& rack,
                 const juce::File& setFolder)
{
    const auto folder = stateFolder(setFolder);
    // A linked plugin-states folder is not read. Plugins still load, but with their default state.
    const bool folderIsTheSets = !folder.isSymbolicLink();
    // The graph is released before the host's instances are cleared. It is rebuilt only after
    // every slot has been visited.
    engine.releaseGraph();
    host.clear();

    forEachSlot(
        rack,
        [&](int track, const SlotSelection& slot)
        {
            auto* stored = rack.track(track).slotAt(slot);
            if (stored == nullptr || stored->path.empty())
                return;
            std::string name;
            std::vector<vren::core::ParameterDescriptor> descriptors;
            if (!host.loadSlotVst3(track, slot, juce::File(juce::String(stored->path)), name, descriptors))
            {
                juce::Logger::writeToLog("Vren Rack: plugin UNRESOLVED for track " + juce::String(track) +
                                         " " + slotLabel(slot) + " (" + juce::String(stored->path) +
                                         ") \u2014 slot + state_ref preserved");
                return;
            }
            if (!stored->stateRef.empty() && folderIsTheSets)
                (void)host.loadSlotState(track, slot, sidecar(folder, stored->stateRef));
            // Values read back from the loaded plugin overwrite the stored ones, so the rack
            // matches the restored state.
            for (const auto& [id, value] : host.currentSlotValues(track, slot))
                stored->parameters[id] = value;
        });

    engine.rebuildGraph(host, rack);
    engine.panic();
}

} // namespace plugin_state_io
