#pragma once

#include "JucePluginHost.h"
#include "Rack.h"

#include <juce_core/juce_core.h>

#include <string>

// A set keeps every loaded plugin's state beside its project document, one file per slot in the set
// folder's "plugin-states". Message thread only.
namespace plugin_state_io
{

/** The first step of saving a set: writes every loaded slot's state atomically under a fresh name
    ("voice-"/"fx-" + 32 hexadecimal digits + ".vststate") and makes it the slot's stateRef. The previous
    files stay until the project document commits the new names (vren::project::save, the next step,
    removes them). Only the creation of "plugin-states" throws; a state that cannot be written is logged,
    its slot keeps its previous file, and the save goes on. */
void writeSlotStates(JucePluginHost& host, vren::core::Rack& rack, const juce::File& setFolder);

/** Replaces every plugin instance by the set's: loads each slot's plugin and state and refreshes its first
    eight stored values. The engine is the caller's: it silences the graph first and publishes the new one
    after. Only plugins the host's installed
    plugins allow are loaded; others, like plugins that cannot be found, are logged as unresolved and
    their slots kept as they are. */
void reloadSlots(JucePluginHost& host, vren::core::Rack& rack, const juce::File& setFolder);

/** The file a state reference names inside folder. A reference that is not a plain file name (a path, "..")
    names no file: the result is a non-existent file, so nothing outside the set is ever read or written. */
juce::File sidecar(const juce::File& folder, const std::string& stateRef);

} // namespace plugin_state_io
