#include "PluginStateIO.h"

#include "FileNames.h"
#include "StateFiles.h"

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

juce::File stateFolder(const juce::File& setFolder)
{
    return setFolder.getChildFile("plugin-states");
}
} // namespace

juce::File sidecar(const juce::File& folder, const std::string& stateRef)
{
    if (!vren::storage::isBareFileName(stateRef))
        return folder.getChildFile("unnamed-state-reference.invalid").getNonexistentSibling();
    return folder.getChildFile(juce::String(stateRef));
}

void writeSlotStates(JucePluginHost& host, vren::core::Rack& rack, const juce::File& setFolder)
{
    const std::filesystem::path set = setFolder.getFullPathName().toStdString();
    std::filesystem::create_directories(set / "plugin-states");
    // A crafted set could make its "plugin-states" a link to somewhere else; states stay inside the set.
    if (stateFolder(setFolder).isSymbolicLink())
    {
        juce::Logger::writeToLog("Vren Rack: plugin-states in " + setFolder.getFullPathName() +
                                 " is a link; plugin states were not written");
        return;
    }
    // Each state goes under a fresh name; the slots' previous files stay until project.json commits the
    // new names (vren::project::save removes them then), so no crash can leave a document naming a
    // state of another save.
    const auto failures = vren::project::writeStateFiles(
        rack, set, [&](int track, const SlotSelection& slot) { return host.slotState(track, slot); });
    for (const auto& failure : failures)
        juce::Logger::writeToLog("Vren Rack: failed to write plugin state for track " +
                                 juce::String(failure.track) + " " + slotLabel(failure.slot));
}

void reloadSlots(JucePluginHost& host, vren::core::Rack& rack, const juce::File& setFolder)
{
    const auto folder = stateFolder(setFolder);
    const bool folderIsTheSets = !folder.isSymbolicLink();
    host.clear();

    vren::core::forEachSlot(
        rack,
        [&](int track, const SlotSelection& slot, vren::core::Slot& stored)
        {
            if (stored.path.empty())
                return;
            std::string name;
            std::vector<vren::core::ParameterDescriptor> descriptors;
            // Only an installed plugin runs: a path from someone else's set is treated like a missing one.
            const bool loaded =
                host.installedPlugins().allows(stored.path) &&
                host.loadSlotVst3(track, slot, juce::File(juce::String(stored.path)), name, descriptors);
            if (!loaded)
            {
                juce::Logger::writeToLog("Vren Rack: plugin UNRESOLVED for track " + juce::String(track) +
                                         " " + slotLabel(slot) + " (" + juce::String(stored.path) +
                                         ") \u2014 slot + state_ref preserved");
                return;
            }
            if (!stored.stateRef.empty() && folderIsTheSets)
                (void)host.loadSlotState(track, slot, sidecar(folder, stored.stateRef));
            for (const auto& [id, value] : host.currentSlotValues(track, slot))
                stored.parameters[id] = value;
        });
}

} // namespace plugin_state_io
