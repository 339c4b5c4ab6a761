#pragma once

#include "JucePluginHost.h"
#include "Rack.h"
#include "SnapshotPair.h"

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

namespace vren::app
{
/** Everything a refresh shows, computed from the rack, the keyboard lock, the snapshots and the plugin
    host alone, so what the screens get can be checked without a display. */
struct RefreshPicture
{
    /** The lock as it stands after the refresh: a lock on a track without an instrument is dropped. */
    int midiLockTrack = -1;
    int keyboardTarget = 0;

    int selectedTrack = 0;
    /** The selected slot's name, or "Voice — empty" / "FX n — empty", then the track number. */
    juce::String title;
    bool fxSelected = false;
    bool hasPlugin = false;
    bool hasVoice = false;
    std::vector<vren::core::ParameterDescriptor> voiceRow;
    /** The effect the lower macro page shows: the selected one, or the first while the voice is selected;
        -1 without effects. */
    int fxIndex = -1;
    std::vector<vren::core::ParameterDescriptor> fxRow;
    juce::String fxName;

    bool hasA = false;
    bool hasB = false;
    float morph = 0.0f;

    std::vector<vren::core::ParameterDescriptor> editDescriptors;
    std::map<std::string, float> editValues;
};

/** The effect whose macros the perform screen shows on a track: the selected effect, else the first one
    while the voice is selected; -1 when there is none. */
int shownEffect(const vren::core::Track& track);

/** True when the slot is an instrument plugin the keyboard can play. */
bool isInstrumentVoice(const vren::core::Track& track);

RefreshPicture pictureOf(const vren::core::Rack& rack, int midiLockTrack,
                         const vren::core::SnapshotPair& snapshots, JucePluginHost& host);

} // namespace vren::app
