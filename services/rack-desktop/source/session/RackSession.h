#pragma once

#include "AppModel.h"
#include "BrowserIndex.h"
#include "CatalogueLoader.h"
#include "ControllerRouter.h"
#include "LocalSettingsText.h"
#include "MidiRoutingConfig.h"
#include "PluginIndex.h"
#include "PluginPathCache.h"
#include "Takeover.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace vren::app
{

/** The key that locates a plugin by hand, as this keyboard names it: Alt, or the Mac's option sign. */
juce::String optionKeyName();

/** What an operation of the session did: whether it succeeded, whether the rack, the host or the graph
    changed (the views show them again), and a sentence for the performer (empty when there is nothing to
    say). */
struct Outcome
{
    bool ok = true;
    bool changed = false;
    juce::String message;

    static Outcome nothing() { return {true, false, {}}; }
    static Outcome done(juce::String said = {}) { return {true, true, std::move(said)}; }
    static Outcome failed(juce::String why, bool changed = false) { return {false, changed, std::move(why)}; }
};

/** The running rack as the window changes it: every state-changing operation the window offers (sets,
    tracks and slots, plugin and preset loading, the model side of hardware controls) in the order it must
    happen, each ending in an Outcome. It is the one road to the audio engine: whatever an operation changes
    in the rack or the host's instances reaches the engine through sync_ (rebuild, panic or release), and
    the keyboard target and the mute and solo masks follow every command. No windows: dialogs, editors and
    timers are the window's; it asks here and shows what comes back. Message thread only. */
class RackSession
{
public:
    /** The settings files live in the model's support folder. */
    explicit RackSession(AppModel& model);
    ~RackSession();

    RackSession(const RackSession&) = delete;
    RackSession& operator=(const RackSession&) = delete;

    AppModel& model() noexcept { return app; }
    vren::core::Rack& rack() noexcept { return app.project().project.rack; }
    const vren::core::Rack& rack() const noexcept { return app.project().project.rack; }
    vren::core::Track& selectedTrack() { return rack().track(rack().selectedTrack); }

    // ---- commands and what the engine follows ----------------------------------------------------------

    /** Applies a rack command, then the engine follows the keyboard target and the mute and solo masks. */
    Outcome apply(const vren::core::Command& command);
    /** A parameter moved from a knob or a page: the stored value and the plugin's. */
    void setParameter(int track, vren::core::SlotSelection slot, const std::string& id, float value);
    /** The morph moved: the changed parameters are written into the slots and plugins. */
    void setMorph(float position);
    /** The engine plays the keyboard's track (the locked one, else the selected one) and the rack's mute
        and solo flags. */
    void followSelection();
    /** The track the keyboard plays: the locked track, else the selected one. */
    int keyboardTarget() const;
    int midiLockTrack() const noexcept { return lockedTrack; }
    /** Locks the keyboard to the selected track (an instrument voice), or unlocks it. */
    Outcome toggleMidiLock();

    // ---- sets --------------------------------------------------------------------------------------------

    /** The empty rack under a new id; every plugin released. */
    Outcome newSet();
    /** Whether the rack or its snapshots differ from the set as last saved or opened (a new set: from
        empty). Which track, slot or page is selected does not count. */
    bool hasUnsavedChanges() const;

    // ---- recovery of unsaved work
    // --------------------------------------------------------------------------

    /** The unsaved work a run left behind, when it did not end cleanly. */
    struct Recovery
    {
        juce::File folder;    // a set folder with every plugin's state
        juce::Time savedAt;   // when it was written
        juce::String setName; // the set's name then
        juce::File setFile;   // the folder the set was last saved in, or none
    };
    /** Writes the open rack, with every plugin's state, as the recovery set in the support folder (each
        file atomically); the open set itself, its name and folder stay as they are. */
    Outcome writeRecovery();
    /** The recovery set on disk, if any. */
    static std::optional<Recovery> pendingRecovery();
    /** Removes the recovery set: after a save, a discard or a clean exit. */
    static void removeRecovery();
    /** Opens the recovery set as the unsaved work it was: the set's name and folder as then, unsaved. */
    Outcome recover(const Recovery& recovery);
    /** Writes the set into this folder (".vrenrack" added when missing): state files first, the document
        last. The set's name follows the folder even when the save fails. */
    Outcome saveTo(const juce::File& target);
    /** Opens the set: its plugins and states, its snapshots (the morph not applied), its input device. */
    Outcome load(const juce::File& setFolder);
    /** The set on disk the rack was last saved to or loaded from; the empty file for a new set. */
    const juce::File& setFile() const noexcept { return currentSetFile; }

    // ---- tracks and slots --------------------------------------------------------------------------------

    Outcome captureSnapshot(vren::core::SnapshotSlot slot);
    /** The selected effect bypassed or back in the chain. */
    Outcome toggleBypass();
    /** The selected effect one place earlier (delta -1) or later (+1). */
    Outcome moveFx(int delta);
    Outcome removeFx();
    Outcome removeSource();
    Outcome assignLiveInput(int channelBase, const juce::String& pairLabel, const juce::String& deviceName);
    /** The slot's plugin in a process of its own (or back in this one) with the sound it has; the choice is
        kept in the set. A crash there takes down that slot alone. */
    Outcome setOwnProcess(int track, vren::core::SlotSelection slot, bool ownProcess);
    /** A stopped or stuck plugin in a process of its own started again with its last known state. */
    Outcome restartPlugin(int track, vren::core::SlotSelection slot);
    /** Which plugins run in a process of their own besides the slots that ask for it; the rack's plugins
        move at once, and the choice is kept in "preferences.json". */
    Outcome chooseIsolation(vren::storage::settings::Preferences::Isolation isolation);
    /** Told of what happens to plugins in their own processes while nobody asked (a crash, a restart, a
        plugin that stops responding): an outcome for the window to show. */
    std::function<void(const Outcome&)> onPluginNews;
    /** The plugin's current values into the slot, after its own editor changed them (so they are captured
        and saved). */
    Outcome keepPluginValues(int track, vren::core::SlotSelection slot);
    /** Middle C on the keyboard's track for two seconds; nothing of the rack changes. Says so when that
        track has no instrument to sound it. */
    Outcome playTestNote();
    /** Every held note let go, every track silent for a moment; nothing of the rack changes. */
    Outcome panic();
    /** The selected track's selected slot one place along its chain, wrapping. */
    Outcome stepSlot(int delta);
    /** The track selected, clamped to the rack. */
    Outcome selectTrackClamped(int track);

    // ---- preferences
    // ---------------------------------------------------------------------------------------

    using Preferences = vren::storage::settings::Preferences;
    /** How sets are kept between runs, as "preferences.json" in the support folder has them. */
    const Preferences& preferences() const noexcept { return prefs; }
    /** Changes the two choices (the last set is the session's to keep) and writes them at once; fails (they
        still hold for this run) when the file cannot be written. */
    Outcome choosePreferences(bool openLastSetAtStart, bool askAboutUnsavedChanges);
    /** At start: opens the set that was open when the app last had one, when the preference asks for it. A
        set that is gone says so; nothing to open is nothing. */
    Outcome openLastSet();

    // ---- undo and redo -----------------------------------------------------------------------------------

    /** Rack edits are undo steps: adding, replacing and removing a voice or an effect (the instance
        removed is kept, so undo brings the same sound back), a preset applied (the plugin's state before it
        is kept), moves, bypass, live input, snapshot capture, mute and solo. Parameter moves and the morph
        are not: they stay with their plugin whatever is undone. A set opened, recovered or started anew
        clears the history. */
    bool canUndo() const { return history.canUndo(); }
    bool canRedo() const { return history.canRedo(); }
    /** What the next undo or redo takes back ("Remove Reverb"); empty when there is none. */
    juce::String undoName() const { return history.getUndoDescription(); }
    juce::String redoName() const { return history.getRedoDescription(); }
    /** The rack, its snapshots and every slot's instance as before the last edit; the graph follows, and
        only a track whose instrument changed lets its notes go. */
    Outcome undo();
    Outcome redo();
    /** The history keeps at least this many steps. */
    static constexpr int undoSteps = 64;

    // ---- devices -----------------------------------------------------------------------------------------

    /** The device used for the inputs or the outputs; the graph is prepared for it again. */
    Outcome useDevice(const juce::String& name, bool input);
    /** The audio system, sample rate or buffer size chosen in Setup; the engine follows the device. */
    Outcome chooseDeviceType(const juce::String& type);
    Outcome chooseSampleRate(double rate);
    Outcome chooseBufferSize(int size);
    /** At start: writes the settings files a first run leaves (the MIDI roles, none yet); fails when it
        cannot. */
    Outcome createSettingsFiles() const;
    /** Whether the last device choice was kept for the next start: a failure says where it could not be. */
    Outcome keptDeviceChoice() const;
    /** A MIDI input's role (sequencer or keyboard), kept in the routing settings and applied at once; fails
        (the role still applies) when the settings file cannot be written. */
    Outcome setMidiRole(const std::string& identifier, bool sequencer);
    MidiRoutingConfig& midiRouting() noexcept { return routing; }

    // ---- the library
    // ---------------------------------------------------------------------------------------

    /** Reads the library at root off the message thread; whoever listens through onLibrary gets it. The one
        road for every reload: the library opened at start, a refresh that ended, a change found on disk,
        another folder chosen. */
    void reloadLibrary(const juce::File& root) { catalogue.reload(root); }
    /** Where each catalogue read is delivered, on the message thread; null to stop. */
    void onLibrary(std::function<void(CatalogueLoader::Catalogue)> listener)
    {
        libraryListener = std::move(listener);
    }
    /** The catalogue last delivered; null before the first. */
    const CatalogueLoader::Catalogue& library() const noexcept { return catalogue.current(); }

    // ---- plugins and presets -----------------------------------------------------------------------------

    /** Instantiates the file into the slot and stores it in the rack. A plugin that will not load leaves the
        model untouched: "Couldn't load <file name>." */
    Outcome loadSlotFromFile(int track, vren::core::SlotSelection slot, const juce::File& pluginFile);
    /** Where a plugin card's plugin is: its own path when it exists and is an installed plugin (as a set's
        must be, see InstalledPlugins), else where the user located it. */
    std::optional<juce::File> pluginFileFor(const std::string& path, const std::string& vendor,
                                            const std::string& product) const;
    /** Remembers where the user located a plugin, so later loads find it without asking; fails (it is still
        remembered for this run) when the file that keeps it cannot be written. */
    Outcome rememberLocation(const std::string& vendor, const std::string& product, const juce::File& file);
    /** The slot a card of this kind loads into on the selected track: the selected effect, or a new "FX"
        slot appended, or the voice. With the chain at its longest and no effect selected: the position past
        its end, which a load refuses (chainFullOutcome). */
    vren::core::SlotSelection targetFor(bool effect);
    /** "Track N already has 16 effects: remove one first." */
    static Outcome chainFullOutcome(int track);

    /** Applies a preset's state to the slot's instance while it is out of the graph (the track fades
        out, the state is set, the track fades in; its held notes are let go): nothing the plugin does while
        restoring can hold up the device. Returns "Unsupported preset state.", "Missing sidecar.", "Apply
        failed." or empty (applied); nothing while a playing device still holds the instance: the state is
        then set a few blocks later and the outcome goes to the late-outcome handler. */
    std::optional<juce::String> applyPresetState(const vren::library::BrowserCard& card,
                                                 const juce::File& stateFile, int track,
                                                 vren::core::SlotSelection slot);
    /** Appends a failure the window showed to "outcomes.log" in the support folder, with the time; past
        logBytes the log moves to "outcomes.log.1" (the one before is dropped) and starts again. */
    void logFailure(const juce::String& message);
    static constexpr juce::int64 logBytes = 256 * 1024;
    /** The log logFailure writes. */
    static juce::File failureLog();

    /** Where outcomes that come after the operation returned go (message thread); null: nowhere. */
    void onLateOutcome(std::function<void(const Outcome&)> handler) { lateOutcome = std::move(handler); }
    /** Loads the plugin, stores it, applies the preset; the message is the browser's status line. */
    Outcome loadEngineThenApply(const vren::library::BrowserCard& card, const juce::File& stateFile,
                                int track, vren::core::SlotSelection slot, const juce::File& pluginFile);

    /** A preset load as far as it can go without asking: done (with the status line), or waiting for the
        user to locate the plugin. */
    struct PresetLoad
    {
        Outcome outcome;
        bool needsLocation = false;
        int track = 0;
        vren::core::SlotSelection target;
    };
    PresetLoad loadPreset(const vren::library::BrowserCard& card, const juce::File& stateFile, bool locate);

    juce::String targetLabel(vren::core::SlotSelection slot) const;
    juce::String mismatchNote(const vren::library::BrowserCard& card, int track,
                              vren::core::SlotSelection slot) const;

    PluginPathCache& pluginPaths() noexcept { return paths; }

    // ---- hardware controls -------------------------------------------------------------------------------

    /** What a hardware control asks that only the window can do. */
    struct ControlRequest
    {
        enum class Kind
        {
            None,       // done here (or nothing to do)
            Refresh,    // done here; the views show it
            MacroMoved, // a macro knob moved a parameter: the macro pages show the stored values
            RailEntry,  // the window activates the upper rail entry at index
        };
        Kind kind = Kind::None;
        int index = 0;
    };
    ControlRequest handleControllerAction(const vren::app::ControllerRouter::Action& action);
    /** Where the engine's controller routers deliver bound controls (on the message thread); null to stop. */
    void onControllerAction(std::function<void(const vren::app::ControllerRouter::Action&)> handler);

private:
    /** How the engine follows a change of the rack or the host's instances. */
    enum class Sync
    {
        Graph,         // the rack's chains changed: rebuild the graph
        GraphAndPanic, // every track's notes must go: rebuild, then the panic (silence for every track)
        Track,         // one track's instrument changed: rebuild, and let only that track's held notes go
        Release,       // everything goes: publish silence first, then the rack's graph
        Silence,       // the host's instances are about to be replaced: silence until the next sync
    };
    /** track: the one a Sync::Track change concerns. */
    void sync_(Sync how, int track = -1);

    void storeLoadedSlot_(int track, vren::core::SlotSelection slot, const juce::File& pluginFile,
                          const std::string& pluginName,
                          const std::vector<vren::core::ParameterDescriptor>& descriptors);
    bool instantiate_(int track, vren::core::SlotSelection slot, const juce::File& pluginFile);
    /** applyPresetState's work; done gets its message now or later. */
    void applyPresetState_(const vren::library::BrowserCard& card, const juce::File& stateFile, int track,
                           vren::core::SlotSelection slot, std::function<void(juce::String)> done);
    /** The refusal of a load into an effect position past the chain's end, if it is one. */
    std::optional<Outcome> chainFull_(int track, vren::core::SlotSelection slot) const;
    ControlRequest macroParameter_(const vren::app::ControllerRouter::Action& action);

    /** What an undo step puts back: the model and the instance in every slot. */
    struct RackState
    {
        vren::core::Rack rack;
        vren::core::SnapshotPair snapshots;
        JucePluginHost::Table instances;
        // A preset applied to a plugin already in its slot: that plugin's state, set again on the way back.
        std::map<const juce::AudioPluginInstance*, std::string> pluginStates;
    };
    class RackEdit;
    RackState capture_() const;
    void restore_(const RackState& state);
    void restoreStates_(const RackState& state);
    /** Runs the edit; when it changed the rack, it becomes an undo step under this name. */
    Outcome undoable_(const juce::String& name, const std::function<Outcome()>& edit);
    void pushStep_(const juce::String& name, RackState before, RackState after);
    bool editing = false; // an undoable edit is running: what it does is part of its step
    /** The first change of an edit made before the edit itself runs (a load's new effect slot). */
    void beginEdit_();
    void clearHistory_();
    /** One step back (undo) or forward (redo), saying which. */
    Outcome step_(bool back);
    /** The open set's folder becomes the one the next start opens. */
    void rememberOpenSet_();
    bool writePreferences_() const;
    void watchIsolatedPlugins_();
    /** "Remove Reverb": the verb and the selected slot's name. */
    juce::String slotVerb_(const char* verb) const;

    AppModel& app;
    std::function<void(const Outcome&)> lateOutcome;
    /** What was last saved or opened, as hasUnsavedChanges compares it. */
    struct Content
    {
        vren::core::Rack rack;
        vren::project::SnapshotsState snapshots;
        friend bool operator==(const Content&, const Content&) = default;
    };
    Content content_() const;
    void markSaved_()
    {
        lastSaved = content_();
        recoveredUnsaved = false;
    }
    /** "Couldn't keep <what> in <file>." */
    static Outcome notKept_(const juce::String& what, const juce::File& file);
    bool recoveredUnsaved = false; // opened from recovery: unsaved whatever it holds
    // At least undoSteps transactions; past them, the oldest go at once (each may hold plugins).
    juce::UndoManager history{1, undoSteps};
    std::optional<RackState> editStart;
    Preferences prefs;
    Content lastSaved;
    // Work the engine runs later holds this: once the session is gone it does nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    PluginPathCache paths;
    MidiRoutingConfig routing;
    juce::File currentSetFile;
    int lockedTrack = -1;
    std::map<std::pair<std::int32_t, std::int32_t>, vren::controller::BindingTakeoverState> takeoverStates;
    std::function<void(CatalogueLoader::Catalogue)> libraryListener;
    CatalogueLoader catalogue{[this](CatalogueLoader::Catalogue read)
                              {
                                  if (libraryListener)
                                      libraryListener(std::move(read));
                              }};
};

} // namespace vren::app
