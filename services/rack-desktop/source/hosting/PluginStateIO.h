#pragma once

#include "JuceAudioEngine.h"
#include "JucePluginHost.h"
#include "Rack.h"

#include <juce_core/juce_core.h>

#include <string>

// A set keeps every loaded plugin's state beside its project document, one file per slot in the set
// folder's "plugin-states". Message thread only.
namespace plugin_state_io
{

/** Writes every loaded slot's state, naming a slot's file once ("voice-"/"fx-" + UUID + ".vststate") and
    keeping that name for the slot's life. Only the creation of "plugin-states" throws; a file that cannot
    be written is logged and the save goes on. */
void writeSlotStates(JucePluginHost& host, vren::core::Rack& rack, const juce::File& setFolder);

/** Replaces every plugin instance by the set's: loads each slot's plugin and state, refreshes its first
    eight stored values, rebuilds the graph and requests a panic. Unresolved plugins are logged and their
    slots kept as they are. */
void reloadSlots(JucePluginHost& host, JuceAudioEngine& engine, vren::core::Rack& rack,
                 const juce::File& setFolder);

/** The file a state reference names inside folder. A reference that is not a plain file name (a path, "..")
    names no file: the result is a non-existent file, so nothing outside the set is ever read or written. */
juce::File sidecar(const juce::File& folder, const std::string& stateRef);

} // namespace plugin_state_io
