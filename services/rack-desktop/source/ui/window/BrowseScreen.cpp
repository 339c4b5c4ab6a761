/*
 * Connects the Browse screen's two browsers to the rack session by filling in their callbacks and
 * registering session listeners, which the destructor clears. Loads take three routes: a preset
 * card, a plugin card, or a VST3 file picked on disk. Each goes through the session, calls
 * changed_ when the rack changed, and passes its outcome to onOutcome and to the starting
 * browser's status line. When Alt is held, or the session needs a plugin's location, locate_ asks
 * for a bundle, and the session remembers it before loading. Visibility depends on both shown and
 * pluginsTab, so showTab_ sets both browsers together.
 */
#include "BrowseScreen.h"

namespace vren::ui
{
using vren::core::SlotSelection;

namespace
{
juce::String text(const std::string& s)
{
    return juce::String::fromUTF8(s.c_str());
}

/** The first of the VST3 format's default folders that exists, else the first one. */
juce::File defaultVst3Dir()
{
    // If no default folder exists on disk, the first is still returned so the dialog opens
    // somewhere; with no folders at all, a default File is returned.
    juce::VST3PluginFormat format;
    const auto locations = format.getDefaultLocationsToSearch();
    for (int i = 0; i < locations.getNumPaths(); ++i)
        if (locations[i].isDirectory())
            return locations[i];
    return locations.getNumPaths() > 0 ? locations[0] : juce::File();
}

constexpr int openFileFlags =
    juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
} // namespace

BrowseScreen::BrowseScreen(vren::app::RackSession& rackSession, FileDialogs& fileDialogs,
                           juce::Component& owner, PresetBrowserView& presets, PluginBrowser& plugins)
    : session(rackSession), dialogs(fileDialogs), window(owner), presetBrowser(presets),
      pluginBrowser(plugins)
{
    // done reads onDone only when called, so an onDone set after construction still takes effect.
    const auto done = [this]
    {
        if (onDone)
            onDone();
    };
    presetBrowser.onBack = done;
    pluginBrowser.onBack = done;
    presetBrowser.onShowPlugins = [this] { showTab_(true); };
    pluginBrowser.onShowPresets = [this] { showTab_(false); };
    presetBrowser.onLoad =
        [this](const vren::library::BrowserCard& card, const juce::File& stateFile, juce::ModifierKeys mods)
    {
        loadPreset(card, stateFile, mods);
        const auto& track = session.selectedTrack();
        // The screen returns to Perform only if the selected slot of the selected track now holds
        // a plugin, so a preset still waiting for its plugin to be located leaves the browser up.
        if (session.model().host().hasPlugin(session.rack().selectedTrack, track.selected) && onDone)
            onDone();
    };
    pluginBrowser.onLoadFile = [this] { loadPluginFile(); };
    presetBrowser.onOpenLibrary = [this] { chooseLibrary_(); };
    pluginBrowser.onOpenLibrary = [this] { chooseLibrary_(); };
    // The preset browser gets a copy and the plugin browser the moved original, so the move has to
    // come second.
    session.onLibrary(
        [this](vren::app::CatalogueLoader::Catalogue library)
        {
            presetBrowser.showLibrary(library);
            pluginBrowser.showLibrary(std::move(library));
        });
    pluginBrowser.onLoadCard = [this](const vren::library::PluginCard& card, juce::ModifierKeys mods)
    { loadPluginCard(card, mods); };
    // A preset applied to a playing plugin ends a few blocks after the tap: its outcome replaces "Loading…".
    session.onLateOutcome(
        [this](const vren::app::Outcome& outcome)
        {
            if (outcome.changed)
                changed_();
            presetBrowser.setStatus(outcome.message);
            if (onOutcome)
                onOutcome(outcome);
        });
}

// Both listeners capture this; clearing them stops the session from calling into a destroyed
// screen.
BrowseScreen::~BrowseScreen()
{
    session.onLateOutcome(nullptr);
    session.onLibrary(nullptr);
}

void BrowseScreen::chooseLibrary_()
{
    const auto current = presetBrowser.getLibraryRoot();
    // Starts at the current library if it is a folder, otherwise the home folder, in the native
    // dialog; a choice that is not a directory is ignored.
    dialogs.open(
        {"Select a Vren Library folder",
         current.isDirectory() ? current : juce::File::getSpecialLocation(juce::File::userHomeDirectory),
         {},
         juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories},
        true,
        [this](const juce::File& chosen)
        {
            if (chosen.isDirectory())
                session.reloadLibrary(chosen);
        });
}

void BrowseScreen::setShown(bool isShown)
{
    shown = isShown;
    // The remembered tab is applied again, so showing the screen restores the last tab and hiding
    // it hides both browsers.
    showTab_(pluginsTab);
}

void BrowseScreen::open(const std::string& kindFilter)
{
    presetBrowser.setKindFilter(text(kindFilter));
    pluginBrowser.setKindFilter(text(kindFilter));
    // Only the remembered tab changes here; the browsers' visibility follows at the next setShown.
    pluginsTab = false;
}

void BrowseScreen::showTab_(bool plugins)
{
    pluginsTab = plugins;
    presetBrowser.setVisible(shown && !pluginsTab);
    pluginBrowser.setVisible(shown && pluginsTab);
}

void BrowseScreen::changed_()
{
    if (onChanged)
        onChanged();
}

void BrowseScreen::locate_(const std::string& vendor, const std::string& product, FileDialogs::Answer done)
{
    dialogs.chooseItem({"Locate plugin for " + text(vendor) + " " + text(product), defaultVst3Dir(), "*.vst3",
                        openFileFlags},
                       BundleKind::vst3(), window, std::move(done));
}

void BrowseScreen::loadPluginFile()
{
    dialogs.chooseItem(
        {"Load a VST3 into the selected slot (VOICE or FX)", defaultVst3Dir(), "*.vst3", openFileFlags},
        BundleKind::vst3(), window,
        [this](const juce::File& file)
        {
            // A cancelled dialog answers with a default File, which loads nothing.
            if (file != juce::File())
                loadSlotFromFile(session.rack().selectedTrack, session.selectedTrack().selected, file);
        });
}

bool BrowseScreen::loadSlotFromFile(int track, SlotSelection slot, const juce::File& pluginFile)
{
    const auto outcome = session.loadSlotFromFile(track, slot, pluginFile);
    if (outcome.changed)
        changed_();
    // Whichever screen the load ends on (a card load returns to Perform when it worked), its failure is
    // shown over it.
    if (onOutcome)
        onOutcome(outcome);
    // The result is ok, not changed, so a load that failed can still have marked the rack changed.
    return outcome.ok;
}

void BrowseScreen::loadPluginCard(const vren::library::PluginCard& card, const juce::ModifierKeys& mods)
{
    const auto name = text(card.product);
    const bool isEffect = card.type == "fx";
    // Alt skips the lookup entirely, forcing the locate route even for a plugin the session knows.
    const auto file =
        mods.isAltDown() ? std::nullopt : session.pluginFileFor(card.path, card.vendor, card.product);

    if (file)
    {
        // The target and track are fixed at tap time, so the posted load goes to the slot that was
        // selected then.
        const auto target = session.targetFor(isEffect);
        changed_();
        pluginBrowser.setStatus("Loading " + name + juce::String::fromUTF8("\xe2\x80\xa6"));
        // Posted, so the status is painted before the plugin takes its time to load.
        const juce::WeakReference<BrowseScreen> safe(this);
        const int t = session.rack().selectedTrack;
        juce::MessageManager::callAsync(
            [safe, t, target, file = *file, name]
            {
                auto* self = safe.get();
                // If the screen is destroyed before the message runs, the load is dropped.
                if (self == nullptr)
                    return;
                if (self->loadSlotFromFile(t, target, file))
                {
                    if (self->onDone)
                        self->onDone();
                }
                else
                    self->pluginBrowser.setStatus("Couldn't load " + name + ".");
            });
        return;
    }

    // A cancelled pick does nothing; otherwise the location is remembered and the plugin loads
    // into the current target.
    if (mods.isAltDown())
    {
        locate_(card.vendor, card.product,
                [this, card, isEffect](const juce::File& chosen)
                {
                    if (chosen == juce::File())
                        return;
                    const auto kept = session.rememberLocation(card.vendor, card.product, chosen);
                    const auto target = session.targetFor(isEffect);
                    changed_();
                    const bool loaded = loadSlotFromFile(session.rack().selectedTrack, target, chosen);
                    // Said after the load's own outcome, so it is what stays on screen.
                    if (!kept.ok && onOutcome)
                        onOutcome(kept);
                    if (loaded && onDone)
                        onDone();
                });
        return;
    }

    // Neither a known file nor Alt: the only response is this hint.
    pluginBrowser.setStatus(name + " isn't available yet. Refresh Library, or hold " +
                            vren::app::optionKeyName() + " while tapping to locate it.");
}

void BrowseScreen::loadPreset(const vren::library::BrowserCard& card, const juce::File& stateFile,
                              const juce::ModifierKeys& mods)
{
    const auto load = session.loadPreset(card, stateFile, mods.isAltDown());
    changed_();
    presetBrowser.setStatus(load.outcome.message);
    // When a locate follows, the window is not yet given the outcome; only the status line shows
    // it until the located load ends.
    if (onOutcome && !load.needsLocation)
        onOutcome(load.outcome);
    if (!load.needsLocation)
        return;
    // The captured load keeps the track and target chosen at tap time; loadEngineThenApply loads
    // the plugin and then applies the state file. A failure to remember the location is reported
    // after the load's outcome.
    locate_(card.vendor, card.product,
            [this, card, stateFile, load](const juce::File& chosen)
            {
                if (chosen == juce::File())
                {
                    presetBrowser.setStatus("Load cancelled.");
                    return;
                }
                const auto kept = session.rememberLocation(card.vendor, card.product, chosen);
                const auto outcome =
                    session.loadEngineThenApply(card, stateFile, load.track, load.target, chosen);
                if (outcome.changed)
                    changed_();
                presetBrowser.setStatus(outcome.message);
                if (onOutcome)
                    onOutcome(outcome);
                if (!kept.ok && onOutcome)
                    onOutcome(kept);
            });
}

} // namespace vren::ui
