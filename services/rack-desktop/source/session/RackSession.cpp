/*
 * Carries out what the rack window asks for. Most edits change the rack, through the controller or
 * directly, and then pass through sync_ to rebuild the engine's graph. Edits that change the rack,
 * the snapshots or the plugin instances become undo steps through undoable_, which captures the
 * state before and after. Sets are saved and opened as folders of plugin state files, with a
 * recovery copy in the support folder and a full rollback when an open fails. Callbacks that
 * outlive the session find its shared alive flag cleared and do nothing.
 */
#include "RackSession.h"

#include "AppPaths.h"
#include "AssetImporter.h"
#include "AtomicFile.h"
#include "MacroRows.h"
#include "PluginStateIO.h"
#include "ProjectIO.h"
#include "RefreshPicture.h"
#include "SettingsFile.h"

#include <algorithm>
#include <array>
#include <exception>

using vren::core::Slot;
using vren::core::SlotKind;
using vren::core::SlotSelection;
using vren::core::TargetType;

namespace vren::app
{

namespace
{
// Appended by saveTo when the chosen path lacks it; the check ignores case.
constexpr const char* setExtension = ".vrenrack";

juce::String text(const std::string& s)
{
    return juce::String::fromUTF8(s.c_str());
}

/** Either name contains the other, ignoring case; an empty slot name is contained in every product. */
bool sameProduct(const juce::String& slotName, const juce::String& product)
{
    // An empty product never matches. A card without a product is therefore never applied onto the
    // plugin already in the slot, and goes the load path instead.
    return product.isNotEmpty() &&
           (slotName.containsIgnoreCase(product) || product.containsIgnoreCase(slotName));
}

/** The controller's snapshot pair as a set stores it. */
vren::project::SnapshotsState snapshotsOf(const vren::core::SnapshotPair& pair)
{
    // A plain copy of the controller's five fields, so a saved set and the controller agree field
    // for field.
    vren::project::SnapshotsState state;
    state.hasA = pair.hasA;
    state.hasB = pair.hasB;
    state.a = pair.a;
    state.b = pair.b;
    state.morph = pair.morph;
    return state;
}

/** Slot problems as one line: the first few, then how many more. */
juce::String listed(const std::vector<std::string>& problems)
{
    // With five problems the line reads "p1; p2; p3 and 2 more"; with three or fewer, just the
    // problems joined by "; ".
    constexpr std::size_t shown = 3;
    juce::StringArray parts;
    for (std::size_t i = 0; i < problems.size() && i < shown; ++i)
        parts.add(text(problems[i]));
    auto line = parts.joinIntoString("; ");
    if (problems.size() > shown)
        line << " and " << juce::String(static_cast<int>(problems.size() - shown)) << " more";
    return line;
}

} // namespace

// Used in the hint for locating a plugin by modifier-click: a fixed UTF-8 symbol on macOS, "Alt"
// elsewhere.
juce::String optionKeyName()
{
#if JUCE_MAC
    return juce::String::fromUTF8("\xe2\x8c\xa5");
#else
    return "Alt";
#endif
}

// Both settings objects read their files under the support folder as they are constructed.
RackSession::RackSession(AppModel& model) : app(model), paths(supportDir()), routing(supportDir())
{
    // The engine asks this lookup for each MIDI input; true marks a sequencer, whose channels
    // drive tracks. It captures this, so the destructor removes it.
    app.engine().setDeviceRoleLookup(
        [this](const std::string& identifier)
        { return routing.deviceRole(identifier) == MidiRoutingConfig::DeviceRole::Sequencer; });
    // Applied at once, so inputs already open take their stored roles.
    app.engine().applyDeviceRoles();
    // Snapshots hold what the performer sees and turns: the macro rows of the loaded plugins.
    app.controller().setSnapshotSource([this]
                                       { return vren::hosting::captureMacroRows(app.host(), rack()); });
    // With the opening content as the saved content, hasUnsavedChanges starts out false.
    markSaved_(); // what the window opens with is not the user's work yet
    // Read before watchIsolatedPlugins_, which hands the stored isolation mode and crashed-plugin
    // list to the host.
    prefs = vren::storage::settings::readPreferences(
        vren::hosting::settings_file::pathOf(supportDir().getChildFile("preferences.json")));
    watchIsolatedPlugins_();
}

void RackSession::watchIsolatedPlugins_()
{
    auto& host = app.host();
    const auto beside =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile("vren-plugin-host");
    // The helper beside the executable is used only when the host has no isolation program yet.
    if (host.getIsolationProgram().empty() && beside.existsAsFile())
        host.setIsolationProgram(beside.getFullPathName().toStdString());
    // The stored preference becomes the host's mode by converting its value.
    host.setIsolationMode(static_cast<JucePluginHost::IsolationMode>(prefs.isolation));
    host.setCrashedPlugins({prefs.crashedPlugins.begin(), prefs.crashedPlugins.end()});
    // The weak reference expires only when the session's alive pointer is destroyed, so a report
    // arriving after that point is ignored.
    host.setIsolationListener(
        [this, living = std::weak_ptr<bool>(alive)](const std::string& sentence, bool failure)
        {
            if (living.expired())
                return;
            const auto& crashed = app.host().crashedPlugins();
            // Only the sizes are compared: the preferences are rewritten when the host's crashed
            // list grows or shrinks. A failed write is logged, not reported.
            if (crashed.size() != prefs.crashedPlugins.size())
            {
                prefs.crashedPlugins.assign(crashed.begin(), crashed.end());
                if (!writePreferences_())
                    logFailure(
                        notKept_("the plugins that crashed", supportDir().getChildFile("preferences.json"))
                            .message);
            }
            // The host's sentence gets a full stop, and a failure is marked as a change, so the
            // window redraws the slot.
            const auto said = juce::String::fromUTF8(sentence.c_str()) + ".";
            // changed: the slot shows how its plugin is
            const auto outcome = failure ? Outcome::failed(said, true) : Outcome::done(said);
            if (onPluginNews)
                onPluginNews(outcome);
        });
}

RackSession::~RackSession()
{
    *alive = false;
    // The engine and controller callbacks capture this, so they are removed before the session's
    // members go.
    app.engine().setControllerAction(nullptr);
    app.engine().setDeviceRoleLookup(nullptr);
    app.controller().setSnapshotSource(nullptr);
}

void RackSession::setParameter(int track, SlotSelection slot, const std::string& id, float value)
{
    // Goes straight to the controller: parameter values are never undo steps.
    app.controller().apply(vren::core::SetParameter{track, slot, id, value});
}

void RackSession::setMorph(float position)
{
    app.controller().apply(vren::core::SetMorph{position});
}

void RackSession::onControllerAction(std::function<void(const vren::app::ControllerRouter::Action&)> handler)
{
    app.engine().setControllerAction(std::move(handler));
}

// ---- the one road to the engine -------------------------------------------------------------------------

void RackSession::sync_(Sync how, int track)
{
    auto& engine = app.engine();
    // Release and Silence both drop the graph first; Silence stops there, so no rack plays until a
    // later sync.
    if (how == Sync::Release || how == Sync::Silence)
        engine.releaseGraph();
    if (how == Sync::Silence)
        return;
    engine.rebuildGraph(app.host(), rack());
    // Track releases only that track's notes. Graph rebuilds with nothing released. Release and
    // GraphAndPanic end with a panic, for example after a new set or a completed open.
    if (how == Sync::Track)
        engine.releaseTrack(track);
    else if (how != Sync::Graph)
        engine.panic();
    // Runs on every path that rebuilds, because a rebuild can leave the keyboard target or mute
    // and solo stale.
    followSelection();
}

void RackSession::followSelection()
{
    // The lock is dropped when its track is out of range or no longer has an instrument voice, so
    // the keyboard falls back to the selected track.
    if (lockedTrack >= vren::core::Rack::trackCount ||
        (lockedTrack >= 0 && !isInstrumentVoice(rack().track(lockedTrack))))
        lockedTrack = -1;
    app.engine().setMidiKeyboardTarget(keyboardTarget());
    app.engine().setMuteSolo(rack());
}

Outcome RackSession::apply(const vren::core::Command& command)
{
    // Every command is applied and then the selection is followed. Only mute, solo, bypass and
    // capture become named undo steps; anything else, such as a selection, leaves no history.
    const auto run = [&]
    {
        app.controller().apply(command);
        followSelection();
        return Outcome::done();
    };
    // Tracks are shown from 1: track index 0 reads "track 1".
    const auto trackName = [](int t) { return "track " + juce::String(t + 1); };
    if (const auto* mute = std::get_if<vren::core::ToggleMuteTrack>(&command))
        return undoable_("Mute " + trackName(mute->track), run);
    if (const auto* solo = std::get_if<vren::core::ToggleSoloTrack>(&command))
        return undoable_("Solo " + trackName(solo->track), run);
    if (const auto* bypass = std::get_if<vren::core::SetBypass>(&command))
        return undoable_(juce::String(bypass->bypassed ? "Bypass " : "Unbypass ") + trackName(bypass->track),
                         run);
    if (const auto* capture = std::get_if<vren::core::CaptureSnapshot>(&command))
        return undoable_(
            juce::String("Capture ") + (capture->slot == vren::core::SnapshotSlot::A ? "A" : "B"), run);
    return run();
}

int RackSession::keyboardTarget() const
{
    // A locked track wins over the selected one.
    return lockedTrack >= 0 ? lockedTrack : rack().selectedTrack;
}

Outcome RackSession::toggleMidiLock()
{
    const int t = rack().selectedTrack;
    // Pressing on the locked track unlocks it. A track without an instrument voice is not locked,
    // and an earlier lock on another track then stays.
    if (lockedTrack == t)
        lockedTrack = -1;
    else if (isInstrumentVoice(rack().track(t)))
        lockedTrack = t;
    followSelection();
    return Outcome::done();
}

// ---- sets -----------------------------------------------------------------------------------------------

Outcome RackSession::newSet()
{
    // The host's plugins go before the project is replaced, so no instance outlives the rack that
    // referred to it.
    app.host().clear();
    app.project() = vren::project::ProjectFile{};
    app.project().project.projectId = vren::project::generateProjectId();
    currentSetFile = juce::File();
    lockedTrack = -1;
    app.controller().clearSnapshots();
    // Release drops the old graph, rebuilds an empty rack and panics, so no note of the old set
    // hangs.
    sync_(Sync::Release);
    markSaved_();
    // Clearing the history keeps undo from bringing back the previous set's instances.
    clearHistory_();
    rememberOpenSet_();
    return Outcome::done();
}

RackSession::Content RackSession::content_() const
{
    Content now;
    now.rack = rack();
    // Selections are reset in the compared copy, so moving between tracks, slots or pages never
    // counts as an unsaved change.
    now.rack.selectedTrack = 0;
    for (auto& track : now.rack.tracks)
    {
        track.selected = {};
        track.selectedPage = 0;
    }
    // The snapshots are part of the content, so capturing A or B counts as a change.
    now.snapshots = snapshotsOf(app.controller().snapshots());
    return now;
}

bool RackSession::hasUnsavedChanges() const
{
    // A recovered set stays unsaved even when nothing differs from what was loaded, since it
    // exists only in the recovery folder.
    return recoveredUnsaved || !(content_() == lastSaved);
}

namespace
{
juce::File recoveryRoot()
{
    // All recovery files live under the support folder, so there is one recovery at a time,
    // whatever set was open.
    return supportDir().getChildFile("recovery");
}
juce::File recoverySet()
{
    return recoveryRoot().getChildFile("Unsaved.vrenrack");
}
juce::File recoveryNote()
{
    return recoveryRoot().getChildFile("recovery.json");
}
} // namespace

Outcome RackSession::writeRecovery()
{
    try
    {
        // A copy: the recovery's state files must not become the open set's references.
        auto copy = app.project();
        // The copy carries the controller's current snapshots, as saveTo does for the open set.
        copy.snapshots = snapshotsOf(app.controller().snapshots());
        const auto folder = recoverySet();
        // Not flushed file by file: the copy is for a run that was killed, and the system's cache outlives
        // the process; sixty-four fsyncs would hold the message thread for most of the write.
        const auto problems = plugin_state_io::writeSlotStates(app.host(), copy.project.rack, folder,
                                                               currentSetFile, vren::storage::Flush::Later);
        // The document goes into the same folder as the states, so the recovery can be opened with
        // load like any set.
        vren::project::save(copy, folder.getFullPathName().toStdString());
        juce::DynamicObject::Ptr note = new juce::DynamicObject();
        note->setProperty("saved_at", juce::Time::getCurrentTime().toISO8601(true));
        note->setProperty("set_name", text(app.project().project.name));
        note->setProperty("set_file", currentSetFile.getFullPathName());
        // The note is written last: a recovery without one is not offered.
        if (!vren::storage::writeFileAtomically(recoveryNote().getFullPathName().toStdString(),
                                                juce::JSON::toString(juce::var(note.get())).toStdString()))
            return Outcome::failed("Couldn't write the recovery copy.");
        // The copy exists but some slots' states were not written; the recovery is still offered.
        if (!problems.empty())
            return Outcome::failed("The recovery copy misses " + listed(problems) + ".");
        // Success with no change and no message, so the window neither redraws nor reports
        // anything.
        return {true, false, {}};
    }
    catch (const std::exception& e)
    {
        // Logged as well as returned, because recovery copies are written without the user asking.
        juce::Logger::writeToLog("Vren Rack: recovery copy failed: " + juce::String::fromUTF8(e.what()));
        return Outcome::failed("Couldn't write the recovery copy: " + juce::String::fromUTF8(e.what()));
    }
}

std::optional<RackSession::Recovery> RackSession::pendingRecovery()
{
    const auto note = juce::JSON::parse(recoveryNote().loadFileAsString());
    // Both the note and the document must be there; a note that does not parse as an object means
    // no recovery.
    if (!note.isObject() || !recoverySet().getChildFile("project.json").existsAsFile())
        return std::nullopt;
    Recovery recovery;
    recovery.folder = recoverySet();
    recovery.savedAt = juce::Time::fromISO8601(note.getProperty("saved_at", {}).toString());
    recovery.setName = note.getProperty("set_name", {}).toString();
    const auto setFile = note.getProperty("set_file", {}).toString();
    // A relative or empty stored path leaves setFile empty, so saving after recovery asks for a
    // place.
    if (juce::File::isAbsolutePath(setFile))
        recovery.setFile = juce::File(setFile);
    return recovery;
}

void RackSession::removeRecovery()
{
    (void)recoveryNote().deleteFile(); // first: a half-removed recovery is never offered
    (void)recoverySet().deleteRecursively();
}

Outcome RackSession::recover(const Recovery& recovery)
{
    // Stops here only when the load failed and changed nothing. An open with slot problems, or a
    // rollback, reports a change and goes on.
    auto outcome = load(recovery.folder);
    if (!outcome.ok && !outcome.changed)
        return outcome;
    // The load named the set after the recovery folder ("Unsaved"); the note's name replaces it,
    // or "Untitled set" when the note has none.
    app.project().project.name =
        recovery.setName.isNotEmpty() ? recovery.setName.toStdString() : std::string("Untitled set");
    // The set's own file, not the recovery folder, so the next save goes where the user last saved
    // it.
    currentSetFile = recovery.setFile;
    // Keeps hasUnsavedChanges true, so the user is asked to save the recovered work.
    recoveredUnsaved = true;
    rememberOpenSet_();
    if (outcome.ok)
        outcome.message = "Recovered the unsaved " + text(app.project().project.name) + ".";
    return outcome;
}

Outcome RackSession::saveTo(const juce::File& target)
{
    auto path = target.getFullPathName();
    // "Live" becomes "Live.vrenrack"; "Live.VRENRACK" is kept as it is.
    if (!path.endsWithIgnoreCase(setExtension))
        path += setExtension;
    const juce::File folder(path);
    // The document carries the folder's name; a save that fails leaves the set named as it was, so the
    // window never shows a name the set was not saved under.
    const auto previousName = app.project().project.name;
    // Set before the write because the document records the name. It is restored in the catch
    // below if the save throws.
    app.project().project.name = folder.getFileNameWithoutExtension().toStdString();
    try
    {
        // The controller's snapshots are copied into the document so the saved set matches what
        // the window shows.
        app.project().snapshots = snapshotsOf(app.controller().snapshots());
        // State files first, so every slot names its current file when the document is written; a save
        // elsewhere takes along the states of the plugins that are not loaded.
        // Written without a flush each; one flush of the file system commits them all before the document.
        const auto problems = plugin_state_io::writeSlotStates(app.host(), rack(), folder, currentSetFile,
                                                               vren::storage::Flush::Later);
        vren::project::commitAfterStates(app.project(), folder.getFullPathName().toStdString());
        // Updated only after the commit succeeded, so a failed save leaves the set attached to its
        // old folder.
        currentSetFile = folder;
        markSaved_();
        rememberOpenSet_();
        // Removed only after a successful commit; a save that throws keeps the recovery.
        removeRecovery(); // saved: nothing left to recover
        // The document is saved but some slots' states are missing, reported as a failure that
        // changed things.
        if (!problems.empty())
            return Outcome::failed(
                "Saved " + folder.getFileNameWithoutExtension() + ", but " + listed(problems) + ".", true);
        return Outcome::done("Saved " + folder.getFileNameWithoutExtension() + ".");
    }
    catch (const std::exception& e)
    {
        const auto why = juce::String::fromUTF8(e.what());
        juce::Logger::writeToLog("Vren Rack save failed: " + why);
        // currentSetFile was not touched yet, so only the name needs restoring.
        app.project().project.name = previousName;
        return Outcome::failed("Couldn't save " + folder.getFileNameWithoutExtension() + ": " + why, true);
    }
}

Outcome RackSession::load(const juce::File& setFolder)
{
    // An empty file means no folder was chosen; nothing changes.
    if (setFolder == juce::File())
        return Outcome::nothing();
    // The set that is open comes back whole if the new one cannot be opened all the way: otherwise the new
    // rack would sit under the old folder's name, and saving it would drop the old set's states as
    // unreferenced.
    auto previousProject = app.project(); // the rack is in it
    // Kept so restoreInstances can put the old set's plugins back if the open fails after the
    // swap.
    const auto previousInstances = app.host().shareInstances();
    const auto previousSnapshots = app.controller().snapshots();
    const auto previousFile = currentSetFile;
    const auto previousLock = lockedTrack;
    const auto previousSaved = lastSaved;
    const bool previousRecovered = recoveredUnsaved;
    // Until the swap nothing has been replaced, so a failure there needs no rollback and reports
    // no change.
    bool swapped = false;
    try
    {
        // Parsing happens before anything is replaced; a throw here leaves the open set untouched.
        auto loaded = vren::project::load(setFolder.getFullPathName().toStdString());
        app.project() = std::move(loaded);
        swapped = true;
        app.project().project.name = setFolder.getFileNameWithoutExtension().toStdString();
        // The old set goes silent before its instances go; the new one plays once all of it is in place.
        sync_(Sync::Silence);
        // Slot problems do not stop the open: the set opens and they are reported after it.
        const auto problems = plugin_state_io::reloadSlots(app.host(), rack(), setFolder);
        currentSetFile = setFolder;
        // A lock from the old set would point at an unrelated track, so it is cleared.
        lockedTrack = -1;

        // The morph position comes back without being applied: the plugins keep the states just loaded.
        const auto saved = app.project().snapshots;
        app.controller().restoreSnapshots(saved.a, saved.hasA, saved.b, saved.hasB, saved.morph);

        // The engine has one input device for all tracks: the first live-input track's.
        for (int t = 0; t < vren::core::Rack::trackCount; ++t)
        {
            const auto& voice = rack().track(t).voice;
            // Only tracks naming a device count. If tracks 2 and 5 both have live input, track 2's
            // device is opened and the loop stops.
            if (voice && voice->targetType == TargetType::AudioInput && !voice->inputDevice.empty())
            {
                app.engine().setInputDevice(voice->inputDevice, app.host(), rack());
                break;
            }
        }
        // Rebuilds for the complete new rack, then panics, so nothing of the old set keeps
        // sounding.
        sync_(Sync::GraphAndPanic);
        markSaved_();
        clearHistory_();
        rememberOpenSet_();
        if (!problems.empty())
            return Outcome::failed("Opened " + setFolder.getFileNameWithoutExtension() + ", but " +
                                       listed(problems) + ".",
                                   true);
        return Outcome::done();
    }
    catch (const std::exception& e)
    {
        const auto why = juce::String::fromUTF8(e.what());
        juce::Logger::writeToLog("Vren Rack load failed: " + why);
        // Rollback only after a swap: the old project, instances, snapshots, file, lock and saved
        // content all come back. Then the graph is rebuilt without a panic.
        if (swapped)
        {
            app.project() = std::move(previousProject);
            app.host().restoreInstances(previousInstances);
            const auto& pair = previousSnapshots;
            app.controller().restoreSnapshots(pair.a, pair.hasA, pair.b, pair.hasB, pair.morph);
            currentSetFile = previousFile;
            lockedTrack = previousLock;
            lastSaved = previousSaved;
            recoveredUnsaved = previousRecovered;
            sync_(Sync::Graph);
        }
        return Outcome::failed("Couldn't open " + setFolder.getFileNameWithoutExtension() + ": " + why,
                               swapped);
    }
}

// ---- tracks and slots -----------------------------------------------------------------------------------

Outcome RackSession::captureSnapshot(vren::core::SnapshotSlot slot)
{
    // Same step name as a capture routed through apply, so both appear alike in the undo menu.
    return undoable_(juce::String("Capture ") + (slot == vren::core::SnapshotSlot::A ? "A" : "B"),
                     [&]() -> Outcome
                     {
                         app.controller().apply(vren::core::CaptureSnapshot{slot});
                         return Outcome::done();
                     });
}

Outcome RackSession::toggleBypass()
{
    // The step name is built before the edit, from the slot selected now.
    return undoable_(slotVerb_("Bypass"),
                     [&]() -> Outcome
                     {
                         auto& track = selectedTrack();
                         // Only effect slots can be bypassed. On a voice nothing changes, so
                         // undoable_ adds no step.
                         if (track.selected.kind != SlotKind::Fx)
                             return Outcome::nothing();
                         const auto* slot = track.selectedSlotPtr();
                         if (slot == nullptr)
                             return Outcome::nothing();
                         // Flips the stored bypass through the controller, then rebuilds the graph
                         // so the effect is skipped or restored.
                         app.controller().apply(vren::core::SetBypass{
                             rack().selectedTrack, {SlotKind::Fx, track.selected.index}, !slot->bypassed});
                         sync_(Sync::Graph);
                         return Outcome::done();
                     });
}

Outcome RackSession::moveFx(int delta)
{
    return undoable_(slotVerb_("Move"),
                     [&]() -> Outcome
                     {
                         const int t = rack().selectedTrack;
                         auto& track = rack().track(t);
                         if (track.selected.kind != SlotKind::Fx)
                             return Outcome::nothing();
                         const int from = track.selected.index;
                         // A delta of -1 moves the effect one place toward the source; a move past
                         // either end does nothing.
                         const int to = from + delta;
                         const int length = static_cast<int>(track.fx.size());
                         if (from < 0 || from >= length || to < 0 || to >= length)
                             return Outcome::nothing();
                         // Rack, host and selection move together, so each slot index stays paired
                         // with its plugin instance.
                         track.moveFx(from, to);
                         app.host().moveFxSlot(t, from, to);
                         track.selected = {SlotKind::Fx, to};
                         track.selectedPage = 0;
                         sync_(Sync::Graph);
                         return Outcome::done();
                     });
}

Outcome RackSession::removeFx()
{
    return undoable_(
        slotVerb_("Remove"),
        [&]() -> Outcome
        {
            const int t = rack().selectedTrack;
            auto& track = rack().track(t);
            if (track.selected.kind != SlotKind::Fx)
                return Outcome::nothing();
            const int i = track.selected.index;
            // The stored slot is erased only when the index is in range.
            if (i >= 0 && i < static_cast<int>(track.fx.size()))
                track.fx.erase(track.fx.begin() + i);
            app.host().removeFxSlot(t, i);
            // With no effects left, the selection goes to the source position.
            if (track.fx.empty())
            {
                track.selected = {SlotKind::Voice, 0};
                track.selectedPage = 0;
            }
            else if (i >= 0)
            {
                // Otherwise the same position stays selected, clamped to the new end. With three
                // effects, removing index 2 selects index 1.
                track.selected = {SlotKind::Fx, std::min(i, static_cast<int>(track.fx.size()) - 1)};
                track.selectedPage = 0;
            }
            sync_(Sync::Graph);
            return Outcome::done();
        });
}

Outcome RackSession::removeSource()
{
    return undoable_(slotVerb_("Remove"),
                     [&]() -> Outcome
                     {
                         const int t = rack().selectedTrack;
                         auto& track = rack().track(t);
                         if (!track.voice)
                             return Outcome::nothing();
                         // Only the source goes; the effects stay in place on the track.
                         track.voice.reset();
                         app.host().removeVoiceSlot(t);
                         // The empty source position stays selected so "+ source" is offered, even when
                         // effects remain.
                         track.selected = {SlotKind::Voice, 0};
                         track.selectedPage = 0;
                         sync_(Sync::Graph);
                         return Outcome::done();
                     });
}

Outcome RackSession::assignLiveInput(int channelBase, const juce::String& pairLabel,
                                     const juce::String& deviceName)
{
    return undoable_("Live input on track " + juce::String(rack().selectedTrack + 1),
                     [&]() -> Outcome
                     {
                         const int t = rack().selectedTrack;
                         // Any voice plugin on the track is removed from the host first, since a
                         // live input replaces it.
                         app.host().removeVoiceSlot(t);
                         Slot slot;
                         slot.kind = SlotKind::Voice;
                         slot.targetType = TargetType::AudioInput;
                         // Without a device name the slot is called "Audio input". The pair label
                         // is shown in the preset position, and the channel base is the first
                         // input channel used.
                         slot.name =
                             deviceName.isEmpty() ? std::string("Audio input") : deviceName.toStdString();
                         slot.presetName = pairLabel.toStdString();
                         slot.inputDevice = deviceName.toStdString();
                         slot.inputChannelBase = channelBase;
                         auto& track = rack().track(t);
                         track.voice = std::move(slot);
                         track.selected = {SlotKind::Voice, 0};
                         track.selectedPage = 0;
                         sync_(Sync::Graph);
                         return Outcome::done();
                     });
}

Outcome RackSession::keepPluginValues(int track, SlotSelection slot)
{
    // Copies the plugin's current values into the stored slot, so they are saved with the set.
    // This is not an undo step.
    auto* stored = rack().track(track).slotAt(slot);
    if (stored == nullptr)
        return Outcome::nothing();
    for (const auto& [id, value] : app.host().currentSlotValues(track, slot))
        stored->parameters[id] = value;
    return Outcome::done();
}

Outcome RackSession::playTestNote()
{
    // The note is sent even to a track without an instrument; the message just explains why
    // nothing sounds.
    app.engine().playTestNote();
    const int target = keyboardTarget();
    if (!isInstrumentVoice(rack().track(target)))
        return {true, false,
                "Track " + juce::String(target + 1) + " has no instrument: the test note is silent."};
    return Outcome::nothing();
}

Outcome RackSession::panic()
{
    app.engine().panic();
    return Outcome::nothing();
}

Outcome RackSession::stepSlot(int delta)
{
    const auto& track = selectedTrack();
    // Positions run from the voice, at 0 when there is one, through the effects. With a voice and
    // two effects, FX 2 is position 2.
    const int v = track.voice ? 1 : 0;
    const int n = v + static_cast<int>(track.fx.size());
    if (n < 2)
        return Outcome::nothing();
    const int p = track.selected.kind == SlotKind::Voice ? 0 : v + track.selected.index;
    // The double modulo wraps both ways for any delta. With n = 3 at position 2, +1 gives
    // (2+3+1)%3 = 0, the voice; -1 from 0 gives 2.
    const int next = ((p + n + delta) % n + n) % n;
    if (v == 1 && next == 0)
        return apply(vren::core::SelectVoiceSlot{});
    return apply(vren::core::SelectFxSlot{next - v});
}

Outcome RackSession::selectTrackClamped(int track)
{
    // Stepping before the first track or past the last is clamped. On the first track, "previous"
    // equals the selection and does nothing.
    const int next = std::clamp(track, 0, vren::core::Rack::trackCount - 1);
    if (next == rack().selectedTrack)
        return Outcome::nothing();
    return apply(vren::core::SelectTrack{next});
}

// ---- devices --------------------------------------------------------------------------------------------

Outcome RackSession::useDevice(const juce::String& name, bool input)
{
    if (input)
        app.engine().setInputDevice(name.toStdString(), app.host(), rack());
    else
        app.engine().setOutputDevice(name.toStdString(), app.host(), rack());
    // The engine's error after the switch decides the outcome; an empty error means the device
    // opened.
    const auto error = app.engine().deviceError();
    return error.isEmpty() ? Outcome::done() : Outcome::failed(error, true);
}

Outcome RackSession::chooseDeviceType(const juce::String& type)
{
    app.engine().setDeviceType(type);
    // The engine's error text, empty when none, is shown as a note on a done outcome.
    return Outcome::done(app.engine().deviceError());
}

Outcome RackSession::chooseSampleRate(double rate)
{
    app.engine().setSampleRate(rate);
    return Outcome::done(app.engine().deviceError());
}

Outcome RackSession::chooseBufferSize(int size)
{
    app.engine().setBufferSize(size);
    return Outcome::done(app.engine().deviceError());
}

Outcome RackSession::createSettingsFiles() const
{
    // Only the MIDI roles file is created at the first start; the plugin cache is created by its
    // first put.
    return routing.createIfMissing() ? Outcome::nothing() : notKept_("the MIDI input roles", routing.file());
}

Outcome RackSession::keptDeviceChoice() const
{
    const auto why = app.engine().deviceChoiceNotKept();
    return why.isEmpty() ? Outcome::nothing() : Outcome::failed(why);
}

Outcome RackSession::setMidiRole(const std::string& identifier, bool sequencer)
{
    // Roles are applied to the engine even when the file could not be written, because the role
    // holds for this run.
    const bool kept = routing.setDeviceRole(identifier, sequencer ? MidiRoutingConfig::DeviceRole::Sequencer
                                                                  : MidiRoutingConfig::DeviceRole::Keyboard);
    app.engine().applyDeviceRoles();
    return kept ? Outcome::done() : notKept_("the MIDI input's role", routing.file());
}

Outcome RackSession::notKept_(const juce::String& what, const juce::File& file)
{
    return Outcome::failed("Couldn't keep " + what + " in " + file.getFullPathName() + ".");
}

// ---- plugins and presets --------------------------------------------------------------------------------

SlotSelection RackSession::targetFor(bool effect)
{
    auto& t = selectedTrack();
    if (effect)
    {
        // An existing selected effect is loaded over.
        if (t.selected.kind == SlotKind::Fx && t.selectedSlotPtr() != nullptr)
            return t.selected;
        // With the chain full, the index past its end is returned on purpose; chainFull_ turns it
        // into the "remove one first" outcome.
        if (t.fx.size() >= vren::core::Track::maxEffects)
            return {SlotKind::Fx,
                    static_cast<std::int32_t>(t.fx.size())}; // past the chain: a load refuses it
        // Captured before the placeholder is appended, so undoing the load also removes the new
        // slot.
        beginEdit_();                                        // the new slot is part of the load that follows
        Slot placeholder;
        placeholder.kind = SlotKind::Fx;
        placeholder.name = "FX";
        placeholder.targetType = TargetType::VstFx;
        t.fx.push_back(std::move(placeholder));
        t.selected = {SlotKind::Fx, static_cast<int>(t.fx.size()) - 1};
    }
    else
        t.selected = {SlotKind::Voice, 0};
    t.selectedPage = 0;
    return t.selected;
}

void RackSession::storeLoadedSlot_(int track, SlotSelection slot, const juce::File& pluginFile,
                                   const std::string& pluginName,
                                   const std::vector<vren::core::ParameterDescriptor>& descriptors)
{
    auto& t = rack().track(track);
    const auto* existing = t.slotAt(slot);
    // The existing slot's other fields, such as bypass and own process, carry over to the new
    // plugin.
    Slot content = existing != nullptr ? *existing : Slot{};
    content.name = pluginName;
    content.presetName.clear();
    content.targetType = slot.kind == SlotKind::Fx ? TargetType::VstFx : TargetType::VstInstrument;
    content.format = "vst3";
    content.path = pluginFile.getFullPathName().toStdString();
    content.parameters.clear();
    // Stored values start from the plugin's defaults; nothing of the previous plugin's parameters
    // survives.
    for (const auto& d : descriptors)
        content.parameters[d.id] = d.defaultValue;

    if (slot.kind == SlotKind::Fx)
    {
        // An effect index outside the chain stores nothing, and the selection stays as it is.
        if (slot.index >= 0 && slot.index < static_cast<int>(t.fx.size()))
        {
            content.kind = SlotKind::Fx;
            t.fx[static_cast<std::size_t>(slot.index)] = std::move(content);
        }
        return;
    }
    content.kind = SlotKind::Voice;
    t.voice = std::move(content);
    // A voice load also selects the voice position on its track.
    t.selected = {SlotKind::Voice, 0};
    t.selectedPage = 0;
}

bool RackSession::instantiate_(int track, SlotSelection slot, const juce::File& pluginFile)
{
    std::string name;
    std::vector<vren::core::ParameterDescriptor> descriptors;
    const auto* existing = rack().track(track).slotAt(slot);
    // The replaced slot's own-process choice carries over to the new instance.
    if (!app.host().loadSlotVst3(track, slot, pluginFile, name, descriptors,
                                 existing != nullptr && existing->ownProcess))
        return false;
    // A plugin the user chose may be reloaded with the set it is saved in.
    app.host().installedPlugins().addFile(pluginFile.getFullPathName().toStdString());
    storeLoadedSlot_(track, slot, pluginFile, name, descriptors);
    return true;
}

Outcome RackSession::loadSlotFromFile(int track, SlotSelection slot, const juce::File& pluginFile)
{
    // Checked before the undo step begins, so a full chain leaves no history.
    if (auto full = chainFull_(track, slot))
        return *full;
    return undoable_("Load " + pluginFile.getFileNameWithoutExtension(),
                     [&]() -> Outcome
                     {
                         if (!instantiate_(track, slot, pluginFile))
                         {
                             juce::Logger::writeToLog("Vren Rack: VST3 load failed for " +
                                                      pluginFile.getFullPathName());
                             return Outcome::failed("Couldn't load " + pluginFile.getFileName() + ".");
                         }
                         // Rebuilds the graph and releases only this track's notes, since only its
                         // plugin changed.
                         sync_(Sync::Track, track);
                         return Outcome::done();
                     });
}

std::optional<Outcome> RackSession::chainFull_(int track, SlotSelection slot) const
{
    // Only an effect target at or past the chain's end counts as full. With n effects already in
    // place, index n is refused.
    if (slot.kind != SlotKind::Fx || slot.index < static_cast<int>(rack().track(track).fx.size()))
        return std::nullopt;
    return chainFullOutcome(track);
}

Outcome RackSession::chainFullOutcome(int track)
{
    return Outcome::failed("Track " + juce::String(track + 1) + " already has " +
                           juce::String(static_cast<int>(vren::core::Track::maxEffects)) +
                           " effects: remove one first.");
}

std::optional<juce::File> RackSession::pluginFileFor(const std::string& path, const std::string& vendor,
                                                     const std::string& product) const
{
    // A library names plugins by path as a set does, and is trusted no further: only an installed plugin
    // runs from it; any other path is located by the user instead.
    if (!path.empty() && juce::File(text(path)).exists() && app.host().installedPlugins().allows(path))
        return juce::File(text(path));
    // Falls back to the path the user located, keyed by vendor and product; nothing when none is
    // stored or it is gone.
    return paths.resolve(vren::asset::assetSlug(vendor, product));
}

Outcome RackSession::rememberLocation(const std::string& vendor, const std::string& product,
                                      const juce::File& file)
{
    // The cache is re-registered with the host even when the write failed, so the location is
    // usable this run.
    const bool kept = paths.put(vren::asset::assetSlug(vendor, product), file);
    app.host().installedPlugins().addLocationCache(paths);
    return kept ? Outcome::done() : notKept_("where " + text(product) + " is", paths.file());
}

void RackSession::applyPresetState_(const vren::library::BrowserCard& card, const juce::File& stateFile,
                                    int track, SlotSelection slot, std::function<void(juce::String)> done)
{
    // Early failures call done before returning; otherwise done is called when the engine runs the
    // step, which may be later.
    if (card.loadMechanism != "vren_state" || card.loadRef.empty())
        return done("Unsupported preset state.");
    if (!stateFile.existsAsFile())
        return done("Missing sidecar.");
    auto instance = app.host().slotInstance(track, slot);
    if (instance == nullptr)
        return done("Apply failed.");
    // The track's notes are released before its plugin leaves the graph.
    app.engine().releaseTrack(track); // its notes go as it fades out
    app.engine().whileOutOfGraph(
        instance,
        [this, token = alive, instance, stateFile, track, slot, title = card.title, ownStep = !editing,
         page = vren::hosting::macroPageFromCard(card), done = std::move(done)]
        {
            // A flag cleared by the destructor: the session is gone and nothing may touch it.
            if (!*token)
                return;
            // Another load may have taken the slot meanwhile: the preset was for the
            // plugin it held.
            if (app.host().slotInstance(track, slot) != instance)
                return done("Apply failed.");
            // A preset on a plugin already playing is its own undo step; on a
            // plugin just loaded, it is part of the load's.
            std::optional<RackState> before;
            // Only an apply that is its own step captures a before state. The plugin's bytes are
            // added under its instance, so undo also restores its sound.
            if (auto bytes = ownStep ? app.host().slotState(track, slot) : std::nullopt)
            {
                before = capture_();
                before->pluginStates[instance.get()] = std::move(*bytes);
            }
            if (!app.host().loadSlotState(track, slot, stateFile))
                return done("Apply failed.");
            // The stored slot takes the preset's name and the plugin's new values, so saving keeps
            // the preset.
            if (auto* s = rack().track(track).slotAt(slot))
            {
                s->presetName = title;
                for (const auto& [id, value] : app.host().currentSlotValues(track, slot))
                    s->parameters[id] = value;
            }
            app.host().setMacroPage(track, slot, page);
            // After the load, the new bytes go with the after state, so redo reapplies the preset.
            if (auto bytes = before ? app.host().slotState(track, slot) : std::nullopt)
            {
                auto after = capture_();
                after.pluginStates[instance.get()] = std::move(*bytes);
                pushStep_("Load " + text(title), std::move(*before), std::move(after));
            }
            // An empty message means the apply succeeded.
            done({});
        });
}

std::optional<juce::String> RackSession::applyPresetState(const vren::library::BrowserCard& card,
                                                          const juce::File& stateFile, int track,
                                                          SlotSelection slot)
{
    // Turns the callback into a result. When done runs before the call returns, its message is
    // returned. When it runs later, nullopt is returned and the message goes to lateOutcome
    // instead.
    auto result = std::make_shared<std::optional<juce::String>>();
    auto returned = std::make_shared<bool>(false);
    applyPresetState_(card, stateFile, track, slot,
                      [this, token = alive, result, returned, title = card.title, slot](juce::String message)
                      {
                          if (!*returned)
                          {
                              *result = std::move(message);
                              return;
                          }
                          // Later results are delivered only while the session lives and a
                          // listener is set.
                          if (*token && lateOutcome)
                              lateOutcome(message.isEmpty() ? Outcome::done("Loaded " + text(title) +
                                                                            " into " + targetLabel(slot))
                                                            : Outcome::failed(message, true));
                      });
    *returned = true;
    // nullopt means the apply is still pending.
    return *result;
}

juce::File RackSession::failureLog()
{
    return supportDir().getChildFile("outcomes.log");
}

void RackSession::logFailure(const juce::String& message)
{
    if (message.isEmpty())
        return;
    const auto log = failureLog();
    // Once the log passes logBytes it becomes "outcomes.log.1", replacing the older one, so at
    // most two generations stay.
    if (log.getSize() > logBytes)
    {
        const auto previous = log.getSiblingFile("outcomes.log.1");
        (void)previous.deleteFile();
        (void)log.moveFileTo(previous);
    }
    (void)log.getParentDirectory().createDirectory();
    // Both CR and LF become spaces, so each message stays on one line after its timestamp.
    const auto line = juce::Time::getCurrentTime().formatted("%Y-%m-%d %H:%M:%S  ") +
                      message.replaceCharacters("\r\n", "  ") + "\n";
    // A failure to append goes only to the JUCE logger.
    if (!log.appendText(line, false, false, "\n"))
        juce::Logger::writeToLog("Vren Rack: could not append to " + log.getFullPathName());
}

juce::String RackSession::targetLabel(SlotSelection slot) const
{
    // Effects are shown from 1: index 0 reads "FX 1".
    return slot.kind == SlotKind::Voice ? juce::String("Voice") : "FX " + juce::String(slot.index + 1);
}

juce::String RackSession::mismatchNote(const vren::library::BrowserCard& card, int track,
                                       SlotSelection slot) const
{
    const auto* s = rack().track(track).slotAt(slot);
    const auto slotName = s != nullptr ? text(s->name) : juce::String();
    const auto product = text(card.product);
    // No note when either name is empty or one contains the other. Slot "Alpha Synth" and product
    // "Beta" give a note naming both.
    if (slotName.isEmpty() || product.isEmpty() || slotName.containsIgnoreCase(product) ||
        product.containsIgnoreCase(slotName))
        return {};
    return juce::String::fromUTF8("  \xe2\x80\x94 (preset is for ") + product + ", plugin is " + slotName +
           ")";
}

Outcome RackSession::loadEngineThenApply(const vren::library::BrowserCard& card, const juce::File& stateFile,
                                         int track, SlotSelection slot, const juce::File& pluginFile)
{
    // Checked before the undo step, as in loadSlotFromFile.
    if (auto full = chainFull_(track, slot))
        return *full;
    return undoable_(
        "Load " + text(card.title),
        [&]() -> Outcome
        {
            // A failed plugin load leaves no preset apply and no rebuild.
            if (!instantiate_(track, slot, pluginFile))
                return Outcome::failed("Load failed: " + pluginFile.getFileName());
            // Not yet in the graph, the new instance takes its state at once.
            const auto message = applyPresetState(card, stateFile, track, slot).value_or("Apply failed.");
            // The new plugin is in the slot whether or not its state applied: what plays and what the screens
            // show must follow it now, not at some later rebuild.
            sync_(Sync::Track, track);
            // A pending result became "Apply failed." here and is reported as a failure that
            // changed things.
            if (message.isNotEmpty())
                return Outcome::failed(message, true);
            // The note says when the preset is for another product than the plugin loaded.
            return Outcome::done("Loaded " + text(card.product) + juce::String::fromUTF8(" \xe2\x86\x92 ") +
                                 text(card.title) + mismatchNote(card, track, slot));
        });
}

RackSession::PresetLoad RackSession::loadPreset(const vren::library::BrowserCard& card,
                                                const juce::File& stateFile, bool locate)
{
    PresetLoad load;
    load.track = rack().selectedTrack;
    // For an effect card this may append a placeholder slot and begin an edit, which the load's
    // undo step then includes.
    load.target = targetFor(card.kind == "fx");
    const int t = load.track;
    const auto target = load.target;

    // The first choice is applying onto the same product already loaded, with no new instance.
    if (!locate && app.host().hasPlugin(t, target))
    {
        const auto* slot = rack().track(t).slotAt(target);
        if (sameProduct(slot != nullptr ? text(slot->name) : juce::String(), text(card.product)))
        {
            const auto message = applyPresetState(card, stateFile, t, target);
            // Pending means the apply finishes later and reports through lateOutcome; until then
            // the user sees a "loading" message.
            if (!message)
                load.outcome = Outcome::done("Loading " + text(card.title) + " into " + targetLabel(target) +
                                             juce::String::fromUTF8("\xe2\x80\xa6"));
            else if (message->isEmpty())
                load.outcome = Outcome::done("Loaded " + text(card.title) + " into " + targetLabel(target));
            else
                load.outcome = Outcome::failed(*message, true);
            return load;
        }
    }
    // Next, the card's own path, but only when it exists and the host counts it as installed.
    if (!locate && !card.pluginPath.empty() && juce::File(text(card.pluginPath)).exists() &&
        app.host().installedPlugins().allows(card.pluginPath))
    {
        load.outcome = loadEngineThenApply(card, stateFile, t, target, juce::File(text(card.pluginPath)));
        return load;
    }
    const auto product = text(card.product);
    if (locate)
    {
        // When asked to locate, no stored path is tried, so the user can pick another file.
        load.needsLocation = true;
        load.outcome = Outcome::done("Locating " + product + juce::String::fromUTF8("\xe2\x80\xa6"));
        return load;
    }
    // Last, the location the user chose for this vendor and product before.
    if (const auto located = paths.resolve(vren::asset::assetSlug(card.vendor, card.product)))
    {
        load.outcome = loadEngineThenApply(card, stateFile, t, target, *located);
        return load;
    }
    // Nothing found: the message suggests refreshing the library or locating the plugin.
    load.outcome = Outcome::failed("Couldn't resolve " + product +
                                       juce::String::fromUTF8(" \xe2\x80\x94 Refresh Library  (") +
                                       optionKeyName() + "-click LOAD to locate it)",
                                   true);
    return load;
}

// ---- preferences ----------------------------------------------------------------------------------------

Outcome RackSession::chooseIsolation(vren::storage::settings::Preferences::Isolation isolation)
{
    prefs.isolation = isolation;
    app.host().setIsolationMode(static_cast<JucePluginHost::IsolationMode>(isolation));
    juce::StringArray failed;
    bool moved = false;
    // Every loaded plugin is placed again under the new mode, and each failure is listed with its
    // error.
    vren::core::forEachSlot(rack(),
                            [&](int track, const SlotSelection& slot, const Slot& stored)
                            {
                                if (!app.host().hasPlugin(track, slot))
                                    return;
                                const bool before = app.host().isIsolated(track, slot);
                                std::string error;
                                if (!app.host().placeSlot(track, slot, stored.ownProcess, error))
                                    failed.add(juce::String(stored.name) + " (" + juce::String(error) + ")");
                                // moved is set when any plugin changed process, so the graph is
                                // rebuilt at most once.
                                moved = moved || before != app.host().isIsolated(track, slot);
                            });
    if (moved)
        sync_(Sync::Graph);
    // The choice is written even when some moves failed; a failed write is reported instead of the
    // moves.
    if (!writePreferences_())
        return notKept_("the choice of plugins in their own processes",
                        supportDir().getChildFile("preferences.json"));
    if (!failed.isEmpty())
        return Outcome::failed("Couldn't move " + failed.joinIntoString(", ") + ".", moved);
    return Outcome::done();
}

Outcome RackSession::setOwnProcess(int track, SlotSelection slot, bool ownProcess)
{
    const auto* stored = rack().track(track).slotAt(slot);
    // Slots without a plugin path, such as live inputs, have no process to choose.
    if (stored == nullptr || stored->path.empty())
        return Outcome::nothing();
    const auto name = juce::String::fromUTF8(stored->name.c_str());
    return undoable_(
        (ownProcess ? "Own Process for " : "Shared Process for ") + name,
        [&]() -> Outcome
        {
            std::string error;
            // A stored but unloaded plugin just records the choice for its next load.
            if (app.host().hasPlugin(track, slot) && !app.host().placeSlot(track, slot, ownProcess, error))
                return Outcome::failed(
                    "Couldn't move " + name +
                    (ownProcess ? " into a process of its own: " : " into the app's process: ") +
                    juce::String::fromUTF8(error.c_str()) + ".");
            rack().track(track).slotAt(slot)->ownProcess = ownProcess;
            sync_(Sync::Graph);
            // The message reports where the plugin runs now, read back from the host.
            return Outcome::done(name + (app.host().isIsolated(track, slot) ? " runs in a process of its own."
                                                                            : " runs in the app's process."));
        });
}

Outcome RackSession::restartPlugin(int track, SlotSelection slot)
{
    const auto* stored = rack().track(track).slotAt(slot);
    const auto name = stored != nullptr ? juce::String::fromUTF8(stored->name.c_str()) : juce::String();
    std::string error;
    // A restart is not an undo step: the rack is unchanged.
    if (!app.host().restartSlot(track, slot, error))
        return Outcome::failed("Couldn't restart " + name + ": " + juce::String::fromUTF8(error.c_str()) +
                               ".");
    return Outcome::done(name + " was restarted with its last state.");
}

Outcome RackSession::choosePreferences(bool openLastSetAtStart, bool askAboutUnsavedChanges)
{
    prefs.openLastSetAtStart = openLastSetAtStart;
    prefs.askAboutUnsavedChanges = askAboutUnsavedChanges;
    // Both choices are kept in memory even when the write fails.
    return writePreferences_() ? Outcome::done()
                               : notKept_("the preferences", supportDir().getChildFile("preferences.json"));
}

void RackSession::rememberOpenSet_()
{
    const auto folder = currentSetFile.getFullPathName().toStdString();
    // Written only on a change. After newSet the path is empty, so the next start opens nothing.
    if (folder == prefs.lastSet)
        return;
    prefs.lastSet = folder;
    // Failure is only logged, since no user action asked for it.
    if (!writePreferences_())
        logFailure(
            notKept_("the set to open at the next start", supportDir().getChildFile("preferences.json"))
                .message);
}

bool RackSession::writePreferences_() const
{
    return vren::hosting::settings_file::write(supportDir().getChildFile("preferences.json"),
                                               vren::storage::settings::preferencesText(prefs));
}

Outcome RackSession::openLastSet()
{
    if (!prefs.openLastSetAtStart || prefs.lastSet.empty())
        return Outcome::nothing();
    const juce::File folder(text(prefs.lastSet));
    // A set that was moved or deleted is reported with the folder it was expected in.
    if (!folder.isDirectory())
        return Outcome::failed("Couldn't open " + folder.getFileNameWithoutExtension() +
                               ": it is no longer in " + folder.getParentDirectory().getFullPathName() + ".");
    return load(folder);
}

// ---- undo and redo --------------------------------------------------------------------------------------

/** One rack edit as the history keeps it: the state before and after. The edit has been made when the step
    is added, so its first perform does nothing. */
class RackSession::RackEdit : public juce::UndoableAction
{
public:
    // Holds both full states, including shared instance tables, so undo and redo can bring back
    // removed plugins.
    RackEdit(RackSession& s, RackState beforeEdit, RackState afterEdit)
        : session(s), before(std::move(beforeEdit)), after(std::move(afterEdit))
    {
    }

    bool perform() override
    {
        // The first perform comes from pushStep_ after the edit is already made; later performs
        // are redos.
        if (fresh)
            fresh = false;
        else
            session.restore_(after);
        return true;
    }
    bool undo() override
    {
        session.restore_(before);
        return true;
    }

private:
    RackSession& session;
    RackState before, after;
    bool fresh = true;
};

RackSession::RackState RackSession::capture_() const
{
    // Plugin states are empty here; only preset applies add bytes to a step.
    return {rack(), app.controller().snapshots(), app.host().shareInstances(), {}};
}

void RackSession::beginEdit_()
{
    // The earliest capture wins, so a placeholder added by targetFor stays part of the load that
    // follows.
    if (!editStart)
        editStart = capture_();
}

Outcome RackSession::undoable_(const juce::String& name, const std::function<Outcome()>& edit)
{
    beginEdit_();
    auto before = std::move(*editStart);
    editStart.reset();
    // While editing is true, a preset applied inside the edit joins this step instead of making
    // its own.
    editing = true;
    auto outcome = edit();
    editing = false;
    auto after = capture_();
    // Instances are compared by slot key and pointer, so swapping in another instance of the same
    // plugin counts as a change.
    const auto sameInstances = [](const JucePluginHost::Table& x, const JucePluginHost::Table& y)
    {
        return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                          [](const auto& a, const auto& b)
                          { return a.first == b.first && a.second.instance == b.second.instance; });
    };
    // The morph position is not compared: moving it is never an undo step.
    const bool same =
        before.rack == after.rack && before.snapshots.a == after.snapshots.a &&
        before.snapshots.b == after.snapshots.b && before.snapshots.hasA == after.snapshots.hasA &&
        before.snapshots.hasB == after.snapshots.hasB && sameInstances(before.instances, after.instances);
    // An edit that changed nothing, such as bypass on a voice, leaves no step.
    if (!same)
        pushStep_(name, std::move(before), std::move(after));
    return outcome;
}

void RackSession::pushStep_(const juce::String& name, RackState before, RackState after)
{
    history.beginNewTransaction(name);
    history.perform(new RackEdit(*this, std::move(before), std::move(after)));
}

void RackSession::restore_(const RackState& state)
{
    // Parameter values and presets are not undo steps: a plugin that is in the rack now and in the state
    // restored keeps the slot content it has now (its values, its preset name); where it sits and whether
    // it is bypassed come from the state.
    std::map<const juce::AudioPluginInstance*, Slot> current;
    // Records the slot content now held by each live instance, and each track's voice instance,
    // before the host's table is replaced.
    std::array<const juce::AudioPluginInstance*, vren::core::Rack::trackCount> voices{};
    vren::core::forEachSlot(rack(),
                            [&](int t, const SlotSelection& at, const Slot& slot)
                            {
                                if (const auto instance = app.host().slotInstance(t, at))
                                    current.emplace(instance.get(), slot);
                            });
    for (int t = 0; t < vren::core::Rack::trackCount; ++t)
        voices[static_cast<std::size_t>(t)] = app.host().slotInstance(t, {SlotKind::Voice, 0}).get();

    app.host().restoreInstances(state.instances);
    rack() = state.rack;
    vren::core::forEachSlot(rack(),
                            [&](int t, const SlotSelection& at, Slot& slot)
                            {
                                const auto instance = app.host().slotInstance(t, at);
                                const auto now = instance ? current.find(instance.get()) : current.end();
                                // Instances new to the rack take the restored slot as it is. So do
                                // instances whose bytes the state carries, so a preset undo
                                // restores its name too.
                                if (now == current.end() || state.pluginStates.count(instance.get()) != 0)
                                    return;
                                const bool bypassed = slot.bypassed;
                                slot = now->second;
                                slot.kind = at.kind;
                                // Position and bypass come from the restored state; everything
                                // else is the plugin's current content.
                                slot.bypassed = bypassed;
                            });
    // The current morph is kept; only A and B come from the state.
    const float morph = app.controller().snapshots().morph;
    app.controller().restoreSnapshots(state.snapshots.a, state.snapshots.hasA, state.snapshots.b,
                                      state.snapshots.hasB, morph);
    // An instance kept from before a device's rate changed is made again for the rate it now plays at.
    app.host().recreateForPlayRate();

    app.engine().rebuildGraph(app.host(), rack());
    // A track whose voice instance changed gets its notes released. Undoing a voice load, for
    // example, frees notes the removed plugin held.
    for (int t = 0; t < vren::core::Rack::trackCount; ++t)
        if (app.host().slotInstance(t, {SlotKind::Voice, 0}).get() != voices[static_cast<std::size_t>(t)])
            app.engine().releaseTrack(t);
    restoreStates_(state);
    followSelection();
}

void RackSession::restoreStates_(const RackState& state)
{
    // As a preset is applied: out of the graph, so nothing the plugin does meanwhile holds up the device.
    vren::core::forEachSlot(
        rack(),
        [&](int t, const SlotSelection& at, const Slot&)
        {
            auto instance = app.host().slotInstance(t, at);
            // Only instances whose bytes the state carries get them back.
            const auto saved = instance ? state.pluginStates.find(instance.get()) : state.pluginStates.end();
            if (saved == state.pluginStates.end())
                return;
            // As with a preset, the track's notes go before its plugin leaves the graph.
            app.engine().releaseTrack(t);
            app.engine().whileOutOfGraph(instance,
                                         [this, token = alive, instance, bytes = saved->second]
                                         {
                                             if (!*token)
                                                 return;
                                             // Wherever the plugin sits by now.
                                             vren::core::forEachSlot(
                                                 rack(),
                                                 [&](int track, const SlotSelection& slot, const Slot&)
                                                 {
                                                     // The slot is looked up again when the call runs,
                                                     // because another undo may have moved the plugin by
                                                     // then.
                                                     if (app.host().slotInstance(track, slot) == instance)
                                                         (void)app.host().applySlotState(track, slot, bytes);
                                                 });
                                         });
        });
}

Outcome RackSession::undo()
{
    return step_(true);
}

Outcome RackSession::redo()
{
    return step_(false);
}

Outcome RackSession::step_(bool back)
{
    // Read before the step, because afterwards the name would describe a different transaction.
    const auto name = back ? undoName() : redoName();
    // An edit begun but never finished is dropped, so its before state is not used by a later
    // step.
    editStart.reset();
    if (!(back ? history.undo() : history.redo()))
        return Outcome::nothing();
    return Outcome::done((back ? "Undone: " : "Redone: ") + name);
}

void RackSession::clearHistory_()
{
    history.clearUndoHistory();
    // The begun edit goes with the history, since its state refers to the cleared set.
    editStart.reset();
}

juce::String RackSession::slotVerb_(const char* verb) const
{
    const auto& track = rack().track(rack().selectedTrack);
    const auto* slot = track.selectedSlotPtr();
    // Example: a voice slot with no name gives "Remove voice".
    const auto name = slot != nullptr && !slot->name.empty()   ? text(slot->name)
                      : track.selected.kind == SlotKind::Voice ? juce::String("voice")
                                                               : juce::String("effect");
    return juce::String(verb) + " " + name;
}

// ---- hardware controls ----------------------------------------------------------------------------------

RackSession::ControlRequest
RackSession::handleControllerAction(const vren::app::ControllerRouter::Action& action)
{
    using Kind = ControlRequest::Kind;
    const int selected = rack().selectedTrack;
    // The window is asked to refresh only when the outcome reports a change.
    const auto refreshIf = [](const Outcome& o) {
        return ControlRequest{o.changed ? Kind::Refresh : Kind::None, 0};
    };
    using vren::controller::Target;
    switch (static_cast<Target>(action.target))
    {
    case Target::SelectTrack:
        // Indices outside the rack are ignored.
        if (action.index >= 0 && action.index < vren::core::Rack::trackCount)
            return refreshIf(apply(vren::core::SelectTrack{action.index}));
        return {};
    case Target::PreviousTrack:
        return refreshIf(selectTrackClamped(selected - 1));
    case Target::NextTrack:
        return refreshIf(selectTrackClamped(selected + 1));
    case Target::PreviousSlot:
        return refreshIf(stepSlot(-1));
    case Target::NextSlot:
        return refreshIf(stepSlot(1));
    case Target::RailEntry:
        // Rail entries are handled by the window, which receives the index.
        return {Kind::RailEntry, action.index};
    case Target::Mute:
        return refreshIf(apply(vren::core::ToggleMuteTrack{selected}));
    case Target::Solo:
        return refreshIf(apply(vren::core::ToggleSoloTrack{selected}));
    case Target::MidiLock:
        return refreshIf(toggleMidiLock());
    case Target::Panic:
        // Panic changes nothing shown, so no refresh is requested.
        panic();
        return {};
    case Target::VoiceMacro:
    case Target::FxMacro:
        return macroParameter_(action);
    }
    return {}; // a code no profile gives
}

RackSession::ControlRequest RackSession::macroParameter_(const vren::app::ControllerRouter::Action& action)
{
    // Macros act on the keyboard target, the locked track when there is one.
    const int t = keyboardTarget();
    if (t < 0 || t >= vren::core::Rack::trackCount)
        return {};
    const auto& track = rack().track(t);
    SlotSelection slot;
    if (action.target == vren::controller::code(vren::controller::Target::VoiceMacro))
    {
        if (!track.voice)
            return {};
        slot = {SlotKind::Voice, 0};
    }
    else
    {
        // A negative index means the track shows no effect, so the knob does nothing.
        const int f = shownEffect(track);
        if (f < 0)
            return {};
        slot = {SlotKind::Fx, f};
    }

    const auto row = app.host().macroRow(t, slot);
    // An index past the slot's macro row is ignored.
    if (action.index < 0 || action.index >= static_cast<int>(row.size()))
        return {};
    const auto& d = row[static_cast<std::size_t>(action.index)];
    const auto* stored = track.slotAt(slot);
    // The current value is the stored parameter, or the default when the slot has no value stored
    // for it.
    float x = d.defaultValue;
    if (stored != nullptr)
        if (const auto found = stored->parameters.find(d.id); found != stored->parameters.end())
            x = found->second;

    // Each router and binding pair keeps its own takeover state, created on first use.
    auto& state = takeoverStates[{action.routerId, action.bindingIndex}];
    float value = 0.0f;
    const auto valueMode = static_cast<vren::controller::ValueMode>(action.valueMode);
    if (valueMode != vren::controller::ValueMode::Absolute)
    {
        const int delta = vren::controller::decodeRelative(valueMode, action.value);
        if (delta == 0)
            return {};
        // Each relative step is 1/127 of the range: at 0.5, +3 gives about 0.524. The result is
        // clamped to [0, 1].
        value = std::clamp(x + static_cast<float>(delta) / 127.0f, 0.0f, 1.0f);
    }
    else
    {
        const vren::controller::ParameterTargetIdentity identity{t, slot.kind == SlotKind::Voice ? 0 : 1,
                                                                 slot.index, d.id};
        // Absolute values pass through takeover against the current value; when it gives no value,
        // the move is not applied.
        const auto taken = vren::controller::applyTakeover(state, identity, action.value, x);
        if (!taken)
            return {};
        value = *taken;
    }
    // Goes through the controller like a screen edit, with no undo step.
    app.controller().apply(vren::core::SetParameter{t, slot, d.id, value});
    return {ControlRequest::Kind::MacroMoved, 0};
}

} // namespace vren::app
