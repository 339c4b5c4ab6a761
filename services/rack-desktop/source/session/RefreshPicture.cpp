/*
 * Gathers everything one refresh of the screens needs into a RefreshPicture, reading only the
 * rack, the requested keyboard lock, the snapshot pair and the plugin host. pictureOf first checks
 * the lock and picks the keyboard target. It then builds the title and the voice and effect macro
 * rows, using shownEffect to pick the effect, and finally copies the snapshot state and the
 * selected slot's editable parameters.
 */
#include "RefreshPicture.h"

namespace vren::app
{
using vren::core::SlotKind;
using vren::core::SlotSelection;
using vren::core::TargetType;

int shownEffect(const vren::core::Track& track)
{
    // With an effect selected, its index counts only when it lies inside the effect list. For
    // example, index 3 on a track with 2 effects gives -1.
    if (track.selected.kind == SlotKind::Fx)
        return track.selected.index >= 0 && track.selected.index < static_cast<int>(track.fx.size())
                   ? track.selected.index
                   : -1;
    return track.fx.empty() ? -1 : 0;
}

bool isInstrumentVoice(const vren::core::Track& track)
{
    return track.voice.has_value() && (track.voice->targetType == TargetType::VstInstrument ||
                                       track.voice->targetType == TargetType::AuInstrument);
}

RefreshPicture pictureOf(const vren::core::Rack& rack, int midiLockTrack,
                         const vren::core::SnapshotPair& snapshots, JucePluginHost& host)
{
    RefreshPicture p;
    p.midiLockTrack = midiLockTrack;
    // A negative lock stays as it is. A lock past the rack's track count, or on a track without a
    // VST or AU instrument voice, becomes -1.
    if (p.midiLockTrack >= 0 &&
        (p.midiLockTrack >= vren::core::Rack::trackCount || !isInstrumentVoice(rack.track(p.midiLockTrack))))
        p.midiLockTrack = -1;
    p.selectedTrack = rack.selectedTrack;
    // The keyboard follows the surviving lock, otherwise the selected track.
    p.keyboardTarget = p.midiLockTrack >= 0 ? p.midiLockTrack : p.selectedTrack;

    const int t = p.selectedTrack;
    const auto& track = rack.track(t);
    const auto s = track.selected;
    const auto* slot = track.selectedSlotPtr();
    p.fxSelected = s.kind == SlotKind::Fx;
    p.hasPlugin = host.hasPlugin(t, s);
    p.hasVoice = track.voice.has_value();

    // Effect numbers are shown from 1, so FX index 0 reads "FX 1".
    if (slot != nullptr && !slot->name.empty())
        p.title = juce::String::fromUTF8(slot->name.c_str());
    else if (p.fxSelected)
        p.title = "FX " + juce::String(s.index + 1) + juce::String::fromUTF8(" \xe2\x80\x94 empty");
    else
        p.title = juce::String::fromUTF8("Voice \xe2\x80\x94 empty");
    // The track number is shown from 1 and padded to two digits: track 0 reads "01", track 11
    // reads "12".
    p.title << juce::String::fromUTF8("     \xc2\xb7     track ") << juce::String(t + 1).paddedLeft('0', 2);

    p.voiceRow = host.macroRow(t, {SlotKind::Voice, 0});
    p.fxIndex = shownEffect(track);
    // Without a shown effect, fxRow and fxName stay empty.
    if (p.fxIndex >= 0)
    {
        p.fxRow = host.macroRow(t, {SlotKind::Fx, p.fxIndex});
        p.fxName = juce::String::fromUTF8(track.fx[static_cast<std::size_t>(p.fxIndex)].name.c_str());
    }

    p.hasA = snapshots.hasA;
    p.hasB = snapshots.hasB;
    p.morph = snapshots.morph;

    p.editDescriptors = host.describe(t, s);
    // With no selected slot, editValues stays empty even though the host still supplies
    // descriptors.
    if (slot != nullptr)
        p.editValues.insert(slot->parameters.begin(), slot->parameters.end());
    return p;
}

} // namespace vren::app
