/*
 * Saves and restores the plugins of a set. Writing asks the host for each loaded slot's state
 * bytes and hands them to vren::project::writeStateFiles. Reloading clears the host, loads each
 * slot's plugin when the installed list allows it, applies its state file, and copies the plugin's
 * current values back into the rack. Neither step stops at a bad slot: each turns per-slot
 * failures into log lines and sentences for the performer.
 */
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
    // Log label, zero-based: fx index 2 gives "fx2"; the log lines also print the track
    // zero-based, unlike slotName.
    return slot.kind == SlotKind::Fx ? "fx" + juce::String(slot.index) : juce::String("voice");
}

// How the window names a slot: "track 3 FX 1", "track 1 voice".
std::string slotName(int track, const SlotSelection& slot)
{
    return "track " + std::to_string(track + 1) +
           (slot.kind == SlotKind::Fx ? " FX " + std::to_string(slot.index + 1) : std::string(" voice"));
}

juce::File stateFolder(const juce::File& setFolder)
{
    return setFolder.getChildFile("plugin-states");
}
} // namespace

juce::File sidecar(const juce::File& folder, const std::string& stateRef)
{
    // A reference with any path part is refused; getNonexistentSibling gives a name that does not
    // exist in folder, so a read there finds nothing.
    if (!vren::storage::isBareFileName(stateRef))
        return folder.getChildFile("unnamed-state-reference.invalid").getNonexistentSibling();
    return folder.getChildFile(juce::String(stateRef));
}

SlotProblems writeSlotStates(JucePluginHost& host, vren::core::Rack& rack, const juce::File& setFolder,
                             const juce::File& previousSetFolder, vren::storage::Flush flush)
{
    const std::filesystem::path set = setFolder.getFullPathName().toStdString();
    std::filesystem::create_directories(set / "plugin-states");
    // A crafted set could make its "plugin-states" a link to somewhere else; states stay inside the set.
    if (stateFolder(setFolder).isSymbolicLink())
    {
        juce::Logger::writeToLog("Vren Rack: plugin-states in " + setFolder.getFullPathName() +
                                 " is a link; plugin states were not written");
        return {"plugin-states is a link: no plugin state was written"};
    }
    // Each state goes under a fresh name; the slots' previous files stay until project.json commits the
    // new names (vren::project::save removes them then), so no crash can leave a document naming a
    // state of another save.
    const std::filesystem::path previous =
        previousSetFolder == juce::File() ? std::string() : previousSetFolder.getFullPathName().toStdString();
    // The host is asked for each slot's bytes through the callback; an empty previous path means
    // there is no previous folder, as when previousSetFolder is left as the default File.
    const auto failures = vren::project::writeStateFiles(
        rack, set, [&](int track, const SlotSelection& slot) { return host.slotState(track, slot); },
        previous, flush);
    SlotProblems problems;
    for (const auto& failure : failures)
    {
        juce::Logger::writeToLog("Vren Rack: failed to write plugin state for track " +
                                 juce::String(failure.track) + " " + slotLabel(failure.slot));
        // Problems name the slot one-based for the performer, while the log line above keeps the
        // zero-based numbers.
        problems.push_back(slotName(failure.track, failure.slot) + ": state not saved");
    }
    return problems;
}

SlotProblems reloadSlots(JucePluginHost& host, vren::core::Rack& rack, const juce::File& setFolder)
{
    const std::filesystem::path set = setFolder.getFullPathName().toStdString();
    // Emptied first, so a slot whose plugin does not load ends with no instance rather than the
    // one it had before.
    host.clear();
    SlotProblems problems;

    vren::core::forEachSlot(
        rack,
        [&](int track, const SlotSelection& slot, vren::core::Slot& stored)
        {
            // A slot with no plugin path loads nothing and is not a problem.
            if (stored.path.empty())
                return;
            std::string name;
            std::vector<vren::core::ParameterDescriptor> descriptors;
            // Only an installed plugin runs: a path from someone else's set is treated like a missing one.
            const bool loaded = host.installedPlugins().allows(stored.path) &&
                                host.loadSlotVst3(track, slot, juce::File(juce::String(stored.path)), name,
                                                  descriptors, stored.ownProcess);
            // The && short-circuits: a path the installed list refuses is never handed to
            // loadSlotVst3, and is reported as not found.
            if (!loaded)
            {
                juce::Logger::writeToLog("Vren Rack: plugin UNRESOLVED for track " + juce::String(track) +
                                         " " + slotLabel(slot) + " (" + juce::String(stored.path) +
                                         ") \u2014 slot + state_ref preserved");
                problems.push_back(slotName(track, slot) + ": plugin not found");
                return;
            }
            // Without a state reference the plugin plays with its defaults and no problem is
            // reported.
            if (!stored.stateRef.empty())
            {
                const auto state = vren::project::readStateFile(set, stored.stateRef);
                if (!state.ok())
                {
                    juce::Logger::writeToLog("Vren Rack: plugin state for track " + juce::String(track) +
                                             " " + slotLabel(slot) +
                                             " not read: " + juce::String(state.error));
                    problems.push_back(slotName(track, slot) + ": state " + state.error);
                }
                else if (!host.applySlotState(track, slot, state.bytes))
                    problems.push_back(slotName(track, slot) + ": state refused by the plugin");
            }
            // Reached also when the state was refused or unreadable, so the stored values match
            // what the plugin now plays.
            for (const auto& [id, value] : host.currentSlotValues(track, slot))
                stored.parameters[id] = value;
        });
    return problems;
}

} // namespace plugin_state_io
