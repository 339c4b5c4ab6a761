/*
 * Turns the perform, edit and source-picker views' intents into session commands and pushes
 * session state back into them. Intents go through after_, which hands outcomes to MainComponent
 * through onOutcome or onChanged; refresh then calls show with a fresh picture. Two timers run: a
 * 15 Hz poll copying live parameter values from the host into visible pages, and MorphPump, which
 * throttles morph moves to at most one session update per 30 Hz tick. Menu callbacks hold a weak
 * pointer to aliveToken, so a menu closing after this object is gone does nothing.
 */
#include "PerformScreen.h"

#include <algorithm>

namespace vren::ui
{
using vren::core::SlotKind;
using vren::core::SlotSelection;

// The first request applies at once and starts the timer; requests while it runs only overwrite
// target, so a fast drag costs one apply per tick and the last position always lands.
void PerformScreen::MorphPump::request(float value)
{
    target = value;
    if (isTimerRunning())
        return;
    current = value;
    if (apply)
        apply(value);
    startTimerHz(30);
}

void PerformScreen::MorphPump::timerCallback()
{
    // A tick with no new target stops the timer, so the next request applies immediately again.
    if (target == current)
    {
        stopTimer();
        return;
    }
    current = target;
    if (apply)
        apply(target);
}

PerformScreen::PerformScreen(vren::app::RackSession& rackSession, PerformView& perform, EditView& edit,
                             SourcePicker& sources)
    : session(rackSession), performView(perform), editView(edit), sourcePicker(sources)
{
    // A morph move changes stored parameters, so the pages show stored values rather than polled
    // ones.
    pump.apply = [this](float v)
    {
        session.setMorph(v);
        pushStoredValues();
    };
    auto& engine = session.model().engine();
    // The status lambdas hold the engine by reference; it must outlive the perform view's use of
    // them.
    performView.setStatusSources([&engine] { return engine.cpuUsage(); },
                                 [&engine] { return engine.hasMidiInput(); },
                                 [&engine] { return engine.tempo(); });
    wirePerform_();
    wireSourcePicker_();
    editView.onOpenEditor = [this]
    {
        if (onOpenEditor)
            onOpenEditor();
    };
    // Edit-page parameters go to whichever slot the selected track has selected.
    editView.onParameter = [this](const std::string& id, float v)
    { session.setParameter(session.rack().selectedTrack, session.selectedTrack().selected, id, v); };

    // Polled at 15 Hz: plugin-side changes reach the pages without a refresh.
    poll.tick = [this] { pushLiveValues(); };
    poll.startTimerHz(15);
}

// Both timers call back into this object, so they stop before its members go.
PerformScreen::~PerformScreen()
{
    poll.stopTimer();
    pump.stopTimer();
}

void PerformScreen::wirePerform_()
{
    auto& p = performView;
    // Every command from the perform view passes through the session and then after_.
    const auto apply = [this](const vren::core::Command& command) { after_(session.apply(command)); };
    p.onSelectTrack = [apply](int track) { apply(vren::core::SelectTrack{track}); };
    p.onSelectSource = [apply] { apply(vren::core::SelectVoiceSlot{}); };
    p.onSelectFx = [apply](int fx) { apply(vren::core::SelectFxSlot{fx}); };
    p.onToggleMute = [this, apply] { apply(vren::core::ToggleMuteTrack{session.rack().selectedTrack}); };
    p.onToggleSolo = [this, apply] { apply(vren::core::ToggleSoloTrack{session.rack().selectedTrack}); };
    // Voice parameters always target slot index 0 of the voice kind.
    p.onVoiceParameter = [this](const std::string& id, float v) {
        session.setParameter(session.rack().selectedTrack, {SlotKind::Voice, 0}, id, v);
    };
    p.onFxParameter = [this](const std::string& id, float v)
    {
        // shownEffect returns a negative index when no effect is shown; the move is then dropped.
        if (const int f = vren::app::shownEffect(session.selectedTrack()); f >= 0)
            session.setParameter(session.rack().selectedTrack, {SlotKind::Fx, f}, id, v);
    };
    p.onToggleMidiLock = [this] { after_(session.toggleMidiLock()); };
    p.onToggleBypass = [this] { after_(session.toggleBypass()); };
    p.onMoveFxEarlier = [this] { after_(session.moveFx(-1)); };
    p.onMoveFxLater = [this] { after_(session.moveFx(1)); };
    p.onRemoveFx = [this] { after_(session.removeFx()); };
    p.onRemoveSource = [this] { after_(session.removeSource()); };
    p.onChainMenu = [this](int block) { showSlotMenu_(block); };
    p.onAddSource = [this] { showSourcePicker(); };
    p.onAddFx = [this]
    {
        // With the chain at maxEffects, a chain-full outcome is shown instead of opening the
        // browser.
        if (session.selectedTrack().fx.size() >= vren::core::Track::maxEffects)
        {
            after_(vren::app::RackSession::chainFullOutcome(session.rack().selectedTrack));
            return;
        }
        // An effect card appends a new effect: nothing of the chain is selected to be replaced.
        session.apply(vren::core::SelectVoiceSlot{});
        if (onBrowse)
            onBrowse("fx");
    };
    p.onOpenEditor = [this]
    {
        if (onOpenEditor)
            onOpenEditor();
    };
    p.onCaptureSnapshot = [this](vren::core::SnapshotSlot slot) { captureSnapshot(slot); };
    p.onRecallSnapshot = [this](vren::core::SnapshotSlot slot) { sitOn_(slot); };
    // Positions outside 0 to 1 are clamped before the pump sees them.
    p.onMorphChanged = [this](float position) { pump.request(std::clamp(position, 0.0f, 1.0f)); };
}

namespace
{
// Block 0 is the voice; block 3 is effect index 2.
SlotSelection slotOfBlock(int block)
{
    return block == 0 ? SlotSelection{SlotKind::Voice, 0} : SlotSelection{SlotKind::Fx, block - 1};
}
} // namespace

// One note per block, voice first: a track with two effects gives three notes. A note stays empty
// unless the slot is isolated, stored and its process is not running.
std::vector<juce::String> PerformScreen::chainNotes_() const
{
    using Health = JucePluginHost::Health;
    const int t = session.rack().selectedTrack;
    const auto& track = session.rack().track(t);
    const auto& host = session.model().host();
    std::vector<juce::String> notes(track.fx.size() + 1);
    for (std::size_t block = 0; block < notes.size(); ++block)
    {
        const auto slot = slotOfBlock(static_cast<int>(block));
        const auto health = host.isolatedHealth(t, slot);
        const auto* stored = track.slotAt(slot);
        if (!health || *health == Health::running || stored == nullptr)
            continue;
        notes[block] = juce::String::fromUTF8(stored->name.c_str()) +
                       (*health == Health::notResponding ? " not responding" : " crashed");
    }
    return notes;
}

void PerformScreen::showSlotMenu_(int block)
{
    using Health = JucePluginHost::Health;
    const int t = session.rack().selectedTrack;
    const auto slot = slotOfBlock(block);
    const auto* stored = session.rack().track(t).slotAt(slot);
    auto& host = session.model().host();
    // No menu for an empty slot or one the host has no plugin for.
    if (stored == nullptr || !host.hasPlugin(t, slot))
        return;
    const auto name = juce::String::fromUTF8(stored->name.c_str());
    const bool isolated = host.isIsolated(t, slot);
    // Where every plugin is isolated (Setup), a slot cannot leave its process.
    const bool forced = host.wouldIsolate(stored->path, false);
    const auto health = host.isolatedHealth(t, slot);
    juce::PopupMenu menu;
    // Ticked while isolated; the only disabled case is a slot that is isolated and forced to stay
    // so.
    menu.addItem(1, "Run in a process of its own", !forced || !isolated, isolated);
    // Restart is offered only for an isolated slot whose process is not running.
    menu.addItem(2, "Restart " + name, health.has_value() && *health != Health::running);
    // Choosing the first item flips the current state: an in-process slot asks for its own process
    // and an isolated one asks to leave it.
    const bool own = !isolated;
    menu.showMenuAsync(juce::PopupMenu::Options().withMousePosition(),
                       [this, t, slot, own, alive = std::weak_ptr<bool>(aliveToken)](int chosen)
                       {
                           if (alive.expired())
                               return;
                           if (chosen == 1)
                               after_(session.setOwnProcess(t, slot, own));
                           else if (chosen == 2)
                               after_(session.restartPlugin(t, slot));
                       });
}

void PerformScreen::show(const vren::app::RefreshPicture& picture)
{
    const auto& project = session.model().project().project;
    PerformView::State state;
    state.selectedTrack = picture.selectedTrack;
    state.lockedTrack = picture.midiLockTrack;
    // A dot after the name while the set has changes not saved.
    state.setName = juce::String::fromUTF8(project.name.c_str()) +
                    (session.hasUnsavedChanges() ? juce::String::fromUTF8(" \xe2\x80\xa2") : juce::String());
    state.title = picture.title;
    state.fxSelected = picture.fxSelected;
    state.hasPlugin = picture.hasPlugin;
    state.hasFx = picture.fxIndex >= 0;
    state.voiceRow = picture.voiceRow;
    state.fxRow = picture.fxRow;
    state.fxName = picture.fxName;
    state.chainNotes = chainNotes_();
    performView.setState(project.rack, state);

    // The morph bar is touched only when A, B or the position differ from what was last shown, so
    // repeated refreshes do not repaint it.
    if (picture.hasA != shownHasA || picture.hasB != shownHasB || picture.morph != shownMorph)
    {
        shownHasA = picture.hasA;
        shownHasB = picture.hasB;
        shownMorph = picture.morph;
        auto& morph = performView.getMorphBar();
        morph.hasA = picture.hasA;
        morph.hasB = picture.hasB;
        morph.position = picture.morph;
        morph.repaint();
    }

    editView.setState(picture.title, picture.hasPlugin, picture.editDescriptors, picture.editValues);
}

// Only visible pages are fed; with no shown effect the effect page gets an empty set of values.
void PerformScreen::pushLiveValues()
{
    auto& host = session.model().host();
    const int t = session.rack().selectedTrack;
    const auto& track = session.rack().track(t);
    if (performView.isVisible())
    {
        const int f = vren::app::shownEffect(track);
        const auto fxValues = f >= 0 ? host.currentRowValues(t, {SlotKind::Fx, f}) : ParameterPage::Values{};
        performView.getSourcePage().setValues(host.currentRowValues(t, {SlotKind::Voice, 0}));
        performView.getFxPage().setValues(fxValues);
    }
    if (editView.isVisible())
        editView.getPage().setValues(host.currentSlotValues(t, track.selected));
}

// Reads the stored project parameters instead of the host, which is what a morph has just written.
void PerformScreen::pushStoredValues()
{
    const auto& track = session.selectedTrack();
    ParameterPage::Values voiceValues, fxValues;
    if (track.voice)
        voiceValues.insert(track.voice->parameters.begin(), track.voice->parameters.end());
    if (const int f = vren::app::shownEffect(track); f >= 0)
    {
        const auto& params = track.fx[static_cast<std::size_t>(f)].parameters;
        fxValues.insert(params.begin(), params.end());
    }
    performView.getSourcePage().setValues(voiceValues);
    performView.getFxPage().setValues(fxValues);
}

void PerformScreen::wireSourcePicker_()
{
    sourcePicker.onBrowse = [this]
    {
        sourcePicker.setVisible(false);
        if (onBrowse)
            onBrowse("instrument");
    };
    sourcePicker.onPickPair = [this](int channelBase, const juce::String& label)
    {
        sourcePicker.setVisible(false);
        assignLiveInput(channelBase, label,
                        juce::String::fromUTF8(session.model().engine().inputDeviceName().c_str()));
    };
    sourcePicker.onClose = [this] { sourcePicker.setVisible(false); };
    sourcePicker.onOpenSetup = [this]
    {
        sourcePicker.setVisible(false);
        if (onOpenSetup)
            onOpenSetup();
    };
}

void PerformScreen::showSourcePicker()
{
    const auto& engine = session.model().engine();
    sourcePicker.pairs.clear();
    // The picker is rebuilt from the engine's current input pairs each time it opens.
    for (const auto& pair : engine.inputPairs())
        sourcePicker.pairs.push_back({juce::String::fromUTF8(pair.label.c_str()), pair.firstChannel});
    sourcePicker.deviceName = juce::String::fromUTF8(engine.inputDeviceName().c_str());
    // Shown to the user counting from 1.
    sourcePicker.track = session.rack().selectedTrack + 1;
    sourcePicker.rebuild();
    sourcePicker.repaint();
    sourcePicker.setVisible(true);
    sourcePicker.toFront(true);
}

// A failure or an outcome with a message goes to onOutcome, which refreshes when it changed;
// otherwise a silent change still triggers onChanged.
void PerformScreen::after_(const vren::app::Outcome& outcome)
{
    // Selections and edits that say nothing leave the banner as it is: a failure stays readable.
    if (onOutcome && (!outcome.ok || outcome.message.isNotEmpty()))
        onOutcome(outcome);
    else if (outcome.changed && onChanged)
        onChanged();
}

void PerformScreen::captureSnapshot(vren::core::SnapshotSlot slot)
{
    const auto outcome = session.captureSnapshot(slot);
    // The morph moves onto the captured slot before the outcome is reported.
    sitOn_(slot);
    after_(outcome);
}

void PerformScreen::assignLiveInput(int channelBase, const juce::String& pairLabel,
                                    const juce::String& deviceName)
{
    after_(session.assignLiveInput(channelBase, pairLabel, deviceName));
}

void PerformScreen::sitOn_(vren::core::SnapshotSlot slot)
{
    // Slot B sits at 1 and any other slot at 0.
    pump.request(slot == vren::core::SnapshotSlot::B ? 1.0f : 0.0f);
}

} // namespace vren::ui
