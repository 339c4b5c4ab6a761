// Track and slot actions: snapshots, bypass, moving and removing effects, removing the voice, live inputs,
// test note and panic (the session does them), and the plugin's editor window.

#include "MainComponent.h"

using vren::core::SlotKind;

void MainComponent::doCaptureSnapshot(vren::core::SnapshotSlot slot)
{
    session.captureSnapshot(slot);
    // The rack sits on the side just captured.
    morphPump.request(slot == vren::core::SnapshotSlot::B ? 1.0f : 0.0f);
    // Refreshed after the morph request, so the morph bar sees both the new snapshot and its side.
    refresh();
}

void MainComponent::doBypass()
{
    if (session.toggleBypass().changed)
        refresh();
}

void MainComponent::doMoveFx(int delta)
{
    if (session.moveFx(delta).changed)
        refresh();
}

void MainComponent::doRemoveFx()
{
    // The editor closes whenever the selected slot is an effect, whichever plugin it shows.
    if (rack_().track(rack_().selectedTrack).selected.kind == SlotKind::Fx)
        closeEditorWindow_();
    if (session.removeFx().changed)
        refresh();
}

void MainComponent::doRemoveSource()
{
    // Closed when the track has a voice, before the session removes it.
    if (rack_().track(rack_().selectedTrack).voice)
        closeEditorWindow_();
    if (session.removeSource().changed)
        refresh();
}

void MainComponent::doAssignLiveInput(int channelBase, const juce::String& pairLabel,
                                      const juce::String& deviceName)
{
    // Assigning a live input always closes the editor and refreshes.
    closeEditorWindow_();
    session.assignLiveInput(channelBase, pairLabel, deviceName);
    refresh();
}

void MainComponent::doEditPlugin()
{
    const int t = rack_().selectedTrack;
    const auto selection = rack_().track(t).selected;
    // No editor opens for an empty slot or one whose instance the host cannot give.
    if (!model.host().hasPlugin(t, selection))
        return;
    auto instance = model.host().slotInstance(t, selection);
    if (instance == nullptr)
        return;
    const auto* slot = rack_().track(t).selectedSlotPtr();
    // The window title falls back to "Plugin" when no slot is selected.
    const auto title = slot != nullptr ? juce::String::fromUTF8(slot->name.c_str()) : juce::String("Plugin");
    if (editorWindow != nullptr)
    {
        // The same instance brings its window to the front; another one closes the old window
        // before the new one opens.
        if (editorWindow->shows() == instance.get())
        {
            editorWindow->toFront(true);
            return;
        }
        closeEditorWindow_();
    }
    const juce::WeakReference<MainComponent> safe(this);
    // On close the plugin's values are kept at once, while closing and refreshing are posted.
    editorWindow = std::make_unique<PluginEditorWindow>(instance, title,
                                                        [this, safe, t, selection]
                                                        {
                                                            // Edits made in the plugin's own editor reach the
                                                            // model, so they are captured and saved.
                                                            session.keepPluginValues(t, selection);
                                                            // Never deleted from inside its own close
                                                            // handler.
                                                            juce::MessageManager::callAsync(
                                                                [safe]
                                                                {
                                                                    // The window may be gone by the time the posted
                                                                    // close runs.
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
    // Neither the test note nor panic refreshes the views.
    session.playTestNote();
}

void MainComponent::doPanic()
{
    session.panic();
}
