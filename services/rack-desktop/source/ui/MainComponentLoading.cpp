// Plugin and preset loading: a VST3 file chosen on disk, a plugin card, a preset card. The session loads;
// this asks for files and puts each outcome in the status line of the browser that started it.

#include "MainComponent.h"

using vren::core::SlotSelection;

namespace
{
// Turns the library's std::string fields, read as UTF-8, into juce::String for titles and status
// lines.
juce::String text(const std::string& s)
{
    return juce::String::fromUTF8(s.c_str());
}

/** The first of the VST3 format's default folders that exists, else the first one. */
juce::File defaultVst3Dir()
{
    juce::VST3PluginFormat format;
    const auto locations = format.getDefaultLocationsToSearch();
    for (int i = 0; i < locations.getNumPaths(); ++i)
        if (locations[i].isDirectory())
            return locations[i];
    // With no default locations at all, the dialogs start from an empty juce::File.
    return locations.getNumPaths() > 0 ? locations[0] : juce::File();
}

// Flags for all three VST3 dialogs here: pick one existing file, never a folder.
constexpr int openFileFlags =
    juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

// Title of both locate dialogs, the one for a plugin card and the one for a preset whose plugin
// has no known file.
juce::String locateTitle(const std::string& vendor, const std::string& product)
{
    return "Locate plugin for " + text(vendor) + " " + text(product);
}
} // namespace

void MainComponent::doLoadPluginFile()
{
    dialogs.chooseItem(
        {"Load a VST3 into the selected slot (VOICE or FX)", defaultVst3Dir(), "*.vst3", openFileFlags},
        BundleKind::vst3(), *this,
        [this](const juce::File& file)
        {
            // An empty file is the dialog's answer when nothing was chosen, so nothing loads.
            if (file == juce::File())
                return;
            const int t = rack_().selectedTrack;
            // The track and its selected slot are read when the answer arrives, not when the
            // dialog opened.
            loadSlotFromFile(t, rack_().track(t).selected, file);
        });
}

bool MainComponent::loadSlotFromFile(int track, SlotSelection slot, const juce::File& pluginFile)
{
    // Any open editor window is closed before every load, whichever slot it shows.
    closeEditorWindow_();
    const auto outcome = session.loadSlotFromFile(track, slot, pluginFile);
    // Refresh only when the session reports a change; the ok result lets callers choose between
    // switching to Perform and reporting a failure.
    if (outcome.changed)
        refresh();
    return outcome.ok;
}

void MainComponent::doLoadPluginCard(const vren::library::PluginCard& card, const juce::ModifierKeys& mods)
{
    const auto name = text(card.product);
    const bool isEffect = card.type == "fx";
    // Holding Alt skips the lookup, so a plugin with a known file can still be located again by
    // hand.
    const auto file =
        mods.isAltDown() ? std::nullopt : session.pluginFileFor(card.path, card.vendor, card.product);

    if (file)
    {
        // The card's type picks an effect or a voice target; the refresh brings the views up to
        // date before the slow load starts.
        const auto target = session.targetFor(isEffect);
        refresh();
        pluginBrowser.setStatus("Loading " + name + juce::String::fromUTF8("\xe2\x80\xa6"));
        // Posted, so the status is painted before the plugin takes its time to load.
        const juce::WeakReference<MainComponent> safe(this);
        // The track is fixed at tap time, so the posted load still goes to it if the selection
        // changes before it runs.
        const int t = rack_().selectedTrack;
        juce::MessageManager::callAsync(
            [safe, t, target, file = *file, name]
            {
                auto* self = safe.get();
                // The window may have closed before the posted call runs.
                if (self == nullptr)
                    return;
                // Success switches to Perform; a failure keeps the browser open with the message.
                if (self->loadSlotFromFile(t, target, file))
                    self->setMode(vren::ui::Mode::Perform);
                else
                    self->pluginBrowser.setStatus("Couldn't load " + name + ".");
            });
        return;
    }

    // Alt with no lookup opens the locate dialog; the chosen file is remembered before loading, so
    // later taps find it without the dialog.
    if (mods.isAltDown())
    {
        dialogs.chooseItem(
            {locateTitle(card.vendor, card.product), defaultVst3Dir(), "*.vst3", openFileFlags},
            BundleKind::vst3(), *this,
            [this, card, isEffect](const juce::File& chosen)
            {
                if (chosen == juce::File())
                    return;
                session.rememberLocation(card.vendor, card.product, chosen);
                const auto target = session.targetFor(isEffect);
                refresh();
                if (loadSlotFromFile(rack_().selectedTrack, target, chosen))
                    setMode(vren::ui::Mode::Perform);
            });
        return;
    }

    // No known file and no Alt: only a hint, nothing loads.
    pluginBrowser.setStatus(name + " isn't available yet. Refresh Library, or hold " +
                            vren::app::optionKeyName() + " while tapping to locate it.");
}

juce::String MainComponent::applyPresetState(const vren::library::BrowserCard& card,
                                             const juce::File& stateFile, int track, SlotSelection slot)
{
    const auto message = session.applyPresetState(card, stateFile, track, slot);
    // An empty message means the state was applied; any other message goes back to the caller
    // without a refresh.
    if (message.isEmpty())
        refresh();
    return message;
}

juce::String MainComponent::targetLabel(SlotSelection slot) const
{
    return session.targetLabel(slot);
}

juce::String MainComponent::mismatchNote(const vren::library::BrowserCard& card, int track,
                                         SlotSelection slot) const
{
    return session.mismatchNote(card, track, slot);
}

void MainComponent::loadEngineThenApply(const vren::library::BrowserCard& card, const juce::File& stateFile,
                                        int track, SlotSelection slot, const juce::File& pluginFile)
{
    closeEditorWindow_();
    const auto outcome = session.loadEngineThenApply(card, stateFile, track, slot, pluginFile);
    if (outcome.changed)
        refresh();
    // The status is set on every outcome, so it replaces the "locate" text left by doLoadPreset.
    presetBrowser.setStatus(outcome.message);
}

void MainComponent::doLoadPreset(const vren::library::BrowserCard& card, const juce::File& stateFile,
                                 const juce::ModifierKeys& mods)
{
    const auto load = session.loadPreset(card, stateFile, mods.isAltDown());
    // Refreshed whatever the outcome, since the first attempt may have changed the rack even when
    // it still needs a location.
    refresh();
    presetBrowser.setStatus(load.outcome.message);
    if (!load.needsLocation)
        return;
    // The load result is captured by value, so the track and target from the first attempt are
    // used once the plugin is located.
    dialogs.chooseItem({locateTitle(card.vendor, card.product), defaultVst3Dir(), "*.vst3", openFileFlags},
                       BundleKind::vst3(), *this,
                       [this, card, stateFile, load](const juce::File& chosen)
                       {
                           if (chosen == juce::File())
                           {
                               // Unlike the plugin dialogs, a cancelled locate here leaves a
                               // status message.
                               presetBrowser.setStatus("Load cancelled.");
                               return;
                           }
                           session.rememberLocation(card.vendor, card.product, chosen);
                           loadEngineThenApply(card, stateFile, load.track, load.target, chosen);
                       });
}
