// Hardware controller actions: track and slot navigation, the rail, mute, solo, MIDI lock, panic and the
// macro knobs with soft takeover (absolute controls) or relative steps (endless encoders).

#include "MainComponent.h"

#include <algorithm>

using vren::core::SlotKind;
using vren::core::SlotSelection;

namespace
{
enum Target : std::int32_t
{
    selectTrack = 0,
    voiceMacro = 1,
    effectMacro = 2,
    previousTrack = 3,
    nextTrack = 4,
    previousSlot = 5,
    nextSlot = 6,
    railEntry = 7,
    mute = 8,
    solo = 9,
    midiLock = 10,
    panic = 11,
};
} // namespace

void MainComponent::handleControllerAction(const vren::app::ControllerRouter::Action& action)
{
    const int selected = rack_().selectedTrack;
    switch (action.target)
    {
    case selectTrack:
        if (action.index >= 0 && action.index < vren::core::Rack::trackCount)
            emit(vren::core::SelectTrack{action.index});
        return;
    case previousTrack:
        selectTrackClamped_(selected - 1);
        return;
    case nextTrack:
        selectTrackClamped_(selected + 1);
        return;
    case previousSlot:
        stepSlot_(-1);
        return;
    case nextSlot:
        stepSlot_(1);
        return;
    case railEntry:
    {
        int count = 0;
        for (const auto& entry : railModel->entries())
        {
            if (entry.lowerGroup)
                continue;
            if (count++ == action.index)
            {
                // Copied: activating an entry may change what the rail model lists.
                const auto id = entry.id;
                activateRailEntry(id);
                return;
            }
        }
        return;
    }
    case mute:
        emit(vren::core::ToggleMuteTrack{selected});
        return;
    case solo:
        emit(vren::core::ToggleSoloTrack{selected});
        return;
    case midiLock:
        doToggleMidiLock();
        return;
    case panic:
        doPanic();
        return;
    default:
        macroParameter_(action);
        return;
    }
}

void MainComponent::selectTrackClamped_(int track)
{
    const int next = std::clamp(track, 0, vren::core::Rack::trackCount - 1);
    if (next != rack_().selectedTrack)
        emit(vren::core::SelectTrack{next});
}

void MainComponent::stepSlot_(int delta)
{
    const auto& track = selectedTrack_();
    const int v = track.voice ? 1 : 0;
    const int n = v + static_cast<int>(track.fx.size());
    if (n < 2)
        return;
    const int p = track.selected.kind == SlotKind::Voice ? 0 : v + track.selected.index;
    const int next = ((p + n + delta) % n + n) % n;
    if (v == 1 && next == 0)
        model.controller().apply(vren::core::SelectVoiceSlot{});
    else
        model.controller().apply(vren::core::SelectFxSlot{next - v});
    refresh();
}

void MainComponent::macroParameter_(const vren::app::ControllerRouter::Action& action)
{
    const int t = midiLockTrack >= 0 ? midiLockTrack : rack_().selectedTrack;
    if (t < 0 || t >= vren::core::Rack::trackCount)
        return;
    const auto& track = rack_().track(t);
    SlotSelection slot;
    if (action.target == voiceMacro)
    {
        if (!track.voice)
            return;
        slot = {SlotKind::Voice, 0};
    }
    else
    {
        const int f = shownEffect(track);
        if (f < 0)
            return;
        slot = {SlotKind::Fx, f};
    }

    const auto row = model.host().macroRow(t, slot);
    if (action.index < 0 || action.index >= static_cast<int>(row.size()))
        return;
    const auto& d = row[static_cast<std::size_t>(action.index)];
    const auto* stored = track.slotAt(slot);
    float x = d.defaultValue;
    if (stored != nullptr)
        if (const auto found = stored->parameters.find(d.id); found != stored->parameters.end())
            x = found->second;

    auto& state = takeoverStates[{action.routerId, action.bindingIndex}];
    float value = 0.0f;
    const auto valueMode = static_cast<vren::controller::ValueMode>(action.valueMode);
    if (valueMode != vren::controller::ValueMode::Absolute)
    {
        const int delta = vren::controller::decodeRelative(valueMode, action.value);
        if (delta == 0)
            return;
        value = std::clamp(x + static_cast<float>(delta) / 127.0f, 0.0f, 1.0f);
    }
    else
    {
        const vren::controller::ParameterTargetIdentity identity{t, slot.kind == SlotKind::Voice ? 0 : 1,
                                                                 slot.index, d.id};
        const auto taken = vren::controller::applyTakeover(state, identity, action.value, x);
        if (!taken)
            return;
        value = *taken;
    }
    model.controller().apply(vren::core::SetParameter{t, slot, d.id, value});
    pushMorphedRowValues();
}

void MainComponent::doToggleMidiLock()
{
    const int t = rack_().selectedTrack;
    if (midiLockTrack == t)
        midiLockTrack = -1;
    else if (isInstrumentVoice(rack_().track(t)))
        midiLockTrack = t;
    refresh();
}
