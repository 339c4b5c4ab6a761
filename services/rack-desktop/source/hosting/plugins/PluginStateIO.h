#pragma once

#include "AtomicFile.h"
#include "JucePluginHost.h"
#include "Rack.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// A set keeps every loaded plugin's state beside its project document, one file per slot in the set
// folder's "plugin-states". Message thread only.
namespace plugin_state_io
{

/** What went wrong with one slot of a set: "track 3 FX 1: plugin not found", "track 1 voice: state missing".
 */
using SlotProblems = std::vector<std::string>;

/** The first step of saving a set: writes every loaded slot's state atomically under a fresh name
    ("voice-"/"fx-" + 32 hexadecimal digits + ".vststate") and makes it the slot's stateRef. The previous
    files stay until the project document commits the new names (vren::project::save, the next step,
    removes them). Saving elsewhere than previousSetFolder, the slots whose plugin is not loaded take their
    stored state along. Only the creation of "plugin-states" throws; a state that cannot be written is
    logged and returned, its slot keeps its previous file, and the save goes on. */
SlotProblems writeSlotStates(JucePluginHost& host, vren::core::Rack& rack, const juce::File& setFolder,
                             const juce::File& previousSetFolder = {},
                             vren::storage::Flush flush = vren::storage::Flush::Now);

/** Replaces every plugin instance by the set's: loads each slot's plugin and state and refreshes its first
    eight stored values. The engine is the caller's: it silences the graph first and publishes the new one
    after. Only plugins the host's installed
    plugins allow are loaded; others, like plugins that cannot be found, are logged as unresolved and
    their slots kept as they are. A state file is read only as a regular file inside the set, within the
    size a state may have; one that is not is its slot's problem, and the plugin plays with its defaults.
    Returns every slot's problem. */
SlotProblems reloadSlots(JucePluginHost& host, vren::core::Rack& rack, const juce::File& setFolder);

/** The file a state reference names inside folder. A reference that is not a plain file name (a path, "..")
    names no file: the result is a non-existent file, so nothing outside the set is ever read or written. */
juce::File sidecar(const juce::File& folder, const std::string& stateRef);

} // namespace plugin_state_io
