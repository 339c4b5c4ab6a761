// Track and slot actions: snapshots, bypass, moving and removing effects, removing the voice, live inputs,
// the plugin's editor, test note and panic. Each keeps the rack, the host's instances and the engine's
// graph in step, then refreshes.

#include "MainComponent.h"

#include <algorithm>

using vren::core::Slot;
using vren::core::SlotKind;
using vren::core::SlotSelection;
using vren::core::TargetType;

void MainComponent::doCaptureSnapshot(vren::core::SnapshotSlot slot)
{
    model.controller().apply(vren::core::CaptureSnapshot{slot});
    // The rack sits on the side just captured.
    morphPump.request(slot == vren::core::SnapshotSlot::B ? 1.0f : 0.0f);
    refresh();
}

void MainComponent::doBypass()
{
    auto& track = selectedTrack_();
    if (track.selected.kind != SlotKind::Fx)
        return;
    const auto* slot = track.selectedSlotPtr();
    if (slot == nullptr)
        return;
    model.controller().apply(
        vren::core::SetBypass{rack_().selectedTrack, {SlotKind::Fx, track.selected.index}, !slot->bypassed});
    model.engine().rebuildGraph(model.host(), rack_());
    refresh();
}

void MainComponent::doMoveFx(int delta)
{
    const int t = rack_().selectedTrack;
    auto& track = rack_().track(t);
    if (track.selected.kind != SlotKind::Fx)
        return;
    const int from = track.selected.index;
    const int to = from + delta;
    const int length = static_cast<int>(track.fx.size());
    if (from < 0 || from >= length || to < 0 || to >= length)
        return;
    track.moveFx(from, to);
    model.host().moveFxSlot(t, from, to);
    track.selected = {SlotKind::Fx, to};
    track.selectedPage = 0;
    model.engine().rebuildGraph(model.host(), rack_());
    refresh();
}

void MainComponent::doRemoveFx()
{
    const int t = rack_().selectedTrack;
    auto& track = rack_().track(t);
    if (track.selected.kind != SlotKind::Fx)
        return;
    const int i = track.selected.index;
    closeEditorWindow_();
    if (i >= 0 && i < static_cast<int>(track.fx.size()))
        track.fx.erase(track.fx.begin() + i);
    model.host().removeFxSlot(t, i);
    if (track.fx.empty())
    {
        track.selected = {SlotKind::Voice, 0};
        track.selectedPage = 0;
    }
    else if (i >= 0)
    {
        track.selected = {SlotKind::Fx, std::min(i, static_cast<int>(track.fx.size()) - 1)};
        track.selectedPage = 0;
    }
    model.engine().rebuildGraph(model.host(), rack_());
    refresh();
}

void MainComponent::doRemoveSource()
{
    const int t = rack_().selectedTrack;
    auto& track = rack_().track(t);
    if (!track.voice)
        return;
    closeEditorWindow_();
    track.voice.reset();
    model.host().removeVoiceSlot(t);
    // The empty source position stays selected so "+ source" is offered, even when effects remain.
    track.selected = {SlotKind::Voice, 0};
    track.selectedPage = 0;
    model.engine().rebuildGraph(model.host(), rack_());
    refresh();
}

void MainComponent::doAssignLiveInput(int channelBase, const juce::String& pairLabel,
                                      const juce::String& deviceName)
{
    const int t = rack_().selectedTrack;
    closeEditorWindow_();
    model.host().removeVoiceSlot(t);
    Slot slot;
    slot.kind = SlotKind::Voice;
    slot.targetType = TargetType::AudioInput;
    slot.name = deviceName.isEmpty() ? std::string("Audio input") : deviceName.toStdString();
    slot.presetName = pairLabel.toStdString();
    slot.inputDevice = deviceName.toStdString();
    slot.inputChannelBase = channelBase;
    auto& track = rack_().track(t);
    track.voice = std::move(slot);
    track.selected = {SlotKind::Voice, 0};
    track.selectedPage = 0;
    model.engine().rebuildGraph(model.host(), rack_());
    refresh();
}

void MainComponent::doEditPlugin()
{
    const int t = rack_().selectedTrack;
    const auto selection = rack_().track(t).selected;
    if (!model.host().hasPlugin(t, selection))
        return;
    auto instance = model.host().slotInstance(t, selection);
    if (instance == nullptr)
        return;
    const auto* slot = rack_().track(t).selectedSlotPtr();
    const auto title = slot != nullptr ? juce::String::fromUTF8(slot->name.c_str()) : juce::String("Plugin");
    if (editorWindow != nullptr)
    {
        if (editorWindow->shows() == instance.get())
        {
            editorWindow->toFront(true);
            return;
        }
        closeEditorWindow_();
    }
    const juce::WeakReference<MainComponent> safe(this);
    editorWindow = std::make_unique<PluginEditorWindow>(
        instance, title,
        [this, safe, t, selection]
        {
            // Edits made in the plugin's own editor reach the model, so they are captured and saved.
            if (auto* slotNow = rack_().track(t).slotAt(selection))
                for (const auto& [id, value] : model.host().currentSlotValues(t, selection))
                    slotNow->parameters[id] = value;
            // Never deleted from inside its own close handler.
            juce::MessageManager::callAsync(
                [safe]
                {
                    if (auto* self = safe.get())
                    {
                        self->closeEditorWindow_();
                        self->refresh();
                    }
                });
        });
}

void MainComponent::doTestNote()
{
    model.engine().playTestNote();
}

void MainComponent::doPanic()
{
    model.engine().panic();
}
