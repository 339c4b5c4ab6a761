// Construction and wiring, screen modes, refresh, the live-value poll and the morph pump, the setup
// screen's state and the library refresh.

#include "MainComponent.h"

#include "AppPaths.h"
#include "MacroRows.h"

#include <algorithm>

using vren::core::SlotKind;
using vren::core::SlotSelection;
using vren::ui::Mode;

namespace
{
const juce::Colour background(0xff17181c);

juce::String text(const std::string& s)
{
    return juce::String::fromUTF8(s.c_str());
}

} // namespace

// The first value of a burst is applied at once; after that the 30 Hz timer applies only the
// latest target per tick. Example: five values within one tick apply the first immediately and the
// fifth on the next tick.
void MainComponent::MorphPump::request(float value)
{
    target = value;
    if (isTimerRunning())
        return;
    current = value;
    if (apply)
        apply(value);
    startTimerHz(30);
}

void MainComponent::MorphPump::timerCallback()
{
    // A tick with no new target ends the burst, so the next request applies at once again.
    if (target == current)
    {
        stopTimer();
        return;
    }
    current = target;
    if (apply)
        apply(target);
}

MainComponent::MainComponent(AppModel& appModel, olvar::rack::ui::TrackAuxSource* aux,
                             olvar::rack::ui::RailModel* customRail, juce::Component* globalStrip)
    : model(appModel), railModel(customRail)
{
    // The pages are refreshed from the track's stored parameters after each morph step.
    morphPump.apply = [this](float v)
    {
        session.setMorph(v);
        pushMorphedRowValues();
    };
    setWantsKeyboardFocus(true);

    wireRail_();

    addAndMakeVisible(performView);
    performView.setStatusSources([this] { return model.engine().cpuUsage(); },
                                 [this] { return model.engine().hasMidiInput(); },
                                 [this] { return model.engine().tempo(); });
    if (aux != nullptr)
        performView.setTrackAux(aux);
    if (globalStrip != nullptr)
        performView.setGlobalStrip(globalStrip);

    wirePerformView_();
    wireBrowsers_();
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        setupView.version = application->getApplicationVersion();
    setup.onDevicesChosen = [this] { refresh(); };

    // The weak reference drops actions that arrive after the component is gone.
    session.onControllerAction(
        [safe = juce::WeakReference<MainComponent>(this)](const vren::app::ControllerRouter::Action& action)
        {
            if (auto* self = safe.get())
                self->handleControllerAction(action);
        });

    wireOverlays_();

    // Editors never outlive what they show: whenever the host lets go of an instance, its window closes.
    model.host().setInstanceRemovedListener([this](const juce::AudioPluginInstance* instance)
                                            { onInstanceRemoved_(instance); });

    setSize(1100, 680);
    // The first screen is Perform once a library index exists, Setup otherwise.
    setMode(libraryIndexExists() ? Mode::Perform : Mode::Setup);

    // Live values are pulled from the host 15 times a second; pushLiveRowValues() skips hidden
    // views.
    uiPoll.tick = [this] { pushLiveRowValues(); };
    uiPoll.startTimerHz(15);
}

MainComponent::~MainComponent()
{
    // Every callback that captures this is detached before the members go: the window key
    // listener, the host's removal listener, the controller action handler and both timers.
    if (keysWindow != nullptr)
        keysWindow->removeKeyListener(&windowKeys);
    model.host().setInstanceRemovedListener(nullptr);
    session.onControllerAction(nullptr);
    uiPoll.stopTimer();
    morphPump.stopTimer();
    // The editor holds a share of its plugin; it goes while the host is certainly still alive.
    editorWindow.reset();
}

void MainComponent::wireRail_()
{
    // Without a rail model from the caller, a default one is created and owned here.
    if (railModel == nullptr)
    {
        ownedRailModel = std::make_unique<olvar::rack::ui::RackDefaultRailModel>();
        railModel = ownedRailModel.get();
    }
    addAndMakeVisible(rail);
    rail.entries = railModel->entries();
    rail.repaint();
    rail.onSelect = [this](const juce::String& id) { activateRailEntry(id); };
    // Entries with content get a hidden child kept in railContent by id; the others are handled by
    // activateRailEntry() through their id alone.
    for (const auto& entry : railModel->entries())
        if (auto* content = railModel->contentFor(entry.id))
        {
            addChildComponent(content);
            railContent[entry.id] = content;
        }
}

void MainComponent::wirePerformView_()
{
    auto& p = performView;
    p.onSelectTrack = [this](int track) { emit(vren::core::SelectTrack{track}); };
    p.onSelectSource = [this] { emit(vren::core::SelectVoiceSlot{}); };
    p.onAddSource = [this] { showSourcePicker(); };
    p.onSelectFx = [this](int fx) { emit(vren::core::SelectFxSlot{fx}); };
    p.onAddFx = [this]
    {
        emit(vren::core::SelectVoiceSlot{});
        openBrowse("fx");
    };
    p.onToggleBypass = [this] { doBypass(); };
    p.onToggleMute = [this] { emit(vren::core::ToggleMuteTrack{rack_().selectedTrack}); };
    p.onToggleSolo = [this] { emit(vren::core::ToggleSoloTrack{rack_().selectedTrack}); };
    p.onToggleMidiLock = [this] { doToggleMidiLock(); };
    p.onMoveFxEarlier = [this] { doMoveFx(-1); };
    p.onMoveFxLater = [this] { doMoveFx(1); };
    p.onRemoveFx = [this] { doRemoveFx(); };
    p.onRemoveSource = [this] { doRemoveSource(); };
    p.onOpenEditor = [this] { doEditPlugin(); };
    p.onVoiceParameter = [this](const std::string& id, float v) {
        session.setParameter(rack_().selectedTrack, {SlotKind::Voice, 0}, id, v);
    };
    p.onFxParameter = [this](const std::string& id, float v)
    {
        const auto& track = selectedTrack_();
        // Parameters go to the selected effect, or to the first effect while the source is
        // selected; with no effects the change is dropped.
        const int f =
            track.selected.kind == SlotKind::Fx ? track.selected.index : (track.fx.empty() ? -1 : 0);
        if (f < 0)
            return;
        session.setParameter(rack_().selectedTrack, {SlotKind::Fx, f}, id, v);
    };
    p.onCaptureSnapshot = [this](vren::core::SnapshotSlot slot) { doCaptureSnapshot(slot); };
    // Recalling a snapshot moves the morph to its end, A to 0 and B to 1, through the pump like a
    // drag.
    p.onRecallSnapshot = [this](vren::core::SnapshotSlot slot)
    { morphPump.request(slot == vren::core::SnapshotSlot::A ? 0.0f : 1.0f); };
    // Drag positions are clamped to 0..1 before reaching the pump.
    p.onMorphChanged = [this](float position) { morphPump.request(std::clamp(position, 0.0f, 1.0f)); };
}

void MainComponent::wireBrowsers_()
{
    addChildComponent(presetBrowser);
    addChildComponent(pluginBrowser);
    addChildComponent(editView);
    addChildComponent(setupView);

    presetBrowser.onBack = [this] { setMode(Mode::Perform); };
    // A tab switch shows a browser only while in Browse mode; elsewhere it just sets the tab for
    // the next visit.
    presetBrowser.onShowPlugins = [this]
    {
        pluginsTab = true;
        presetBrowser.setVisible(false);
        pluginBrowser.setVisible(mode == Mode::Browse);
    };
    presetBrowser.onLoad =
        [this](const vren::library::BrowserCard& card, const juce::File& stateFile, juce::ModifierKeys mods)
    {
        doLoadPreset(card, stateFile, mods);
        const auto& track = selectedTrack_();
        // Returns to Perform only once the selected slot holds a plugin; a failed load leaves the
        // browser open.
        if (model.host().hasPlugin(rack_().selectedTrack, track.selected))
            setMode(Mode::Perform);
    };
    pluginBrowser.onBack = [this] { setMode(Mode::Perform); };
    pluginBrowser.onShowPresets = [this]
    {
        pluginsTab = false;
        presetBrowser.setVisible(mode == Mode::Browse);
        pluginBrowser.setVisible(false);
    };
    pluginBrowser.onLoadFile = [this] { doLoadPluginFile(); };
    pluginBrowser.onLoadCard = [this](const vren::library::PluginCard& card, juce::ModifierKeys mods)
    { doLoadPluginCard(card, mods); };

    // Edit screen changes go to whichever slot is selected, source or effect.
    editView.onParameter = [this](const std::string& id, float v)
    {
        const auto& track = selectedTrack_();
        session.setParameter(rack_().selectedTrack, track.selected, id, v);
    };
    editView.onOpenEditor = [this] { doEditPlugin(); };
}

void MainComponent::wireOverlays_()
{
    addChildComponent(sourcePicker);
    addChildComponent(setPanel);
    addChildComponent(seqInfo);

    sourcePicker.onBrowse = [this]
    {
        sourcePicker.setVisible(false);
        openBrowse("instrument");
    };
    sourcePicker.onPickPair = [this](int channelBase, const juce::String& label)
    {
        sourcePicker.setVisible(false);
        // The chosen input pair is assigned together with the current input device's name.
        doAssignLiveInput(channelBase, label, text(model.engine().inputDeviceName()));
    };
    sourcePicker.onClose = [this] { sourcePicker.setVisible(false); };
    sourcePicker.onOpenSetup = [this]
    {
        sourcePicker.setVisible(false);
        setMode(Mode::Setup);
    };
    seqInfo.onClose = [this] { seqInfo.setVisible(false); };
    setPanel.onNewSet = [this]
    {
        setPanel.setVisible(false);
        doNewSet();
    };
    setPanel.onLoadSet = [this]
    {
        setPanel.setVisible(false);
        doLoad();
    };
    setPanel.onSaveSet = [this]
    {
        setPanel.setVisible(false);
        doSave();
    };
    setPanel.onSaveSetAs = [this]
    {
        setPanel.setVisible(false);
        doSaveAs();
    };
    setPanel.onOpenSet = [this](const juce::File& folder)
    {
        setPanel.setVisible(false);
        loadSetFrom(folder);
    };
    setPanel.onClose = [this] { setPanel.setVisible(false); };
}

void MainComponent::setMode(Mode newMode)
{
    // Opening any screen closes every overlay and rail content.
    mode = newMode;
    sourcePicker.setVisible(false);
    setPanel.setVisible(false);
    seqInfo.setVisible(false);
    for (auto& [id, content] : railContent)
        content->setVisible(false);
    activeRailEntry.clear();

    // Indexed by the Mode value, so Mode must keep the order Perform, Browse, Edit, Setup starting
    // at 0.
    static const char* const ids[] = {"perform", "browse", "edit", "setup"};
    rail.activeId = ids[static_cast<int>(mode)];
    rail.repaint();

    performView.setVisible(mode == Mode::Perform);
    presetBrowser.setVisible(mode == Mode::Browse && !pluginsTab);
    pluginBrowser.setVisible(mode == Mode::Browse && pluginsTab);
    editView.setVisible(mode == Mode::Edit);
    setupView.setVisible(mode == Mode::Setup);
    if (mode == Mode::Setup)
        pushSetupState();
    refresh();
}

void MainComponent::activateRailEntry(const juce::String& id)
{
    if (id == "perform")
        setMode(Mode::Perform);
    else if (id == "browse")
    {
        // The rail's Browse entry clears any kind filter and starts on the presets tab.
        presetBrowser.setKindFilter({});
        pluginBrowser.setKindFilter({});
        pluginsTab = false;
        setMode(Mode::Browse);
    }
    else if (id == "edit")
        setMode(Mode::Edit);
    else if (id == "setup")
        setMode(Mode::Setup);
    else if (id == "set")
        showSetPanel();
    else if (id == "seq")
    {
        seqInfo.setVisible(true);
        // toFront(false) raises the panel without taking keyboard focus.
        seqInfo.toFront(false);
    }
    else if (id == "test")
        doTestNote();
    else if (id == "full")
        toggleFullScreen();
    else if (id == "panic")
        doPanic();
    else if (const auto found = railContent.find(id); found != railContent.end() && found->second != nullptr)
    {
        // Rail content takes over the area: the built-in screens and the picker and set panels are
        // hidden, and mode is left as it was.
        for (auto* c :
             std::initializer_list<juce::Component*>{&sourcePicker, &setPanel, &performView, &presetBrowser,
                                                     &pluginBrowser, &editView, &setupView})
            c->setVisible(false);
        for (auto& [contentId, content] : railContent)
            content->setVisible(contentId == id);
        activeRailEntry = id;
        rail.activeId = id;
        rail.repaint();
    }
}

void MainComponent::refresh()
{
    // The session updates its selection first, so the picture reflects it.
    session.followSelection();
    const auto picture =
        pictureOf(rack_(), session.midiLockTrack(), model.controller().snapshots(), model.host());

    performView.setState(rack_(), picture.selectedTrack, picture.midiLockTrack,
                         text(model.project().project.name), picture.title, picture.fxSelected,
                         picture.hasPlugin, picture.hasVoice, picture.voiceRow, {}, picture.fxRow, {},
                         picture.fxName, picture.fxIndex >= 0);

    // The morph bar is touched only when its state changed, so routine refreshes do not repaint
    // it.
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

void MainComponent::emit(const vren::core::Command& command)
{
    // Every command is followed by a full refresh.
    session.apply(command);
    refresh();
}

void MainComponent::pushLiveRowValues()
{
    const int t = rack_().selectedTrack;
    const auto& track = rack_().track(t);
    if (performView.isVisible())
    {
        // The effect page shows the effect chosen by shownEffect(); with none it gets an empty
        // value set.
        const int f = shownEffect(track);
        const auto fxValues =
            f >= 0 ? model.host().currentRowValues(t, {SlotKind::Fx, f}) : ParameterPage::Values{};
        performView.getSourcePage().setValues(model.host().currentRowValues(t, {SlotKind::Voice, 0}));
        performView.getFxPage().setValues(fxValues);
    }
    // The Edit page takes the selected slot's values rather than the row values.
    if (editView.isVisible())
        editView.getPage().setValues(model.host().currentSlotValues(t, track.selected));
}

void MainComponent::pushMorphedRowValues()
{
    // Values come from the track's stored parameters, not from the host.
    const auto& track = selectedTrack_();
    ParameterPage::Values voiceValues, fxValues;
    if (track.voice)
        voiceValues.insert(track.voice->parameters.begin(), track.voice->parameters.end());
    if (const int f = shownEffect(track); f >= 0)
    {
        const auto& params = track.fx[static_cast<std::size_t>(f)].parameters;
        fxValues.insert(params.begin(), params.end());
    }
    performView.getSourcePage().setValues(voiceValues);
    performView.getFxPage().setValues(fxValues);
}

int MainComponent::keyboardTarget() const
{
    return session.keyboardTarget();
}

void MainComponent::showSourcePicker()
{
    sourcePicker.pairs.clear();
    for (const auto& pair : model.engine().inputPairs())
        sourcePicker.pairs.push_back({text(pair.label), pair.firstChannel});
    sourcePicker.deviceName = text(model.engine().inputDeviceName());
    // Shown to the user counting from 1.
    sourcePicker.track = rack_().selectedTrack + 1;
    sourcePicker.rebuild();
    sourcePicker.repaint();
    sourcePicker.setVisible(true);
    // toFront(true) also gives the picker keyboard focus.
    sourcePicker.toFront(true);
}

void MainComponent::showSetPanel()
{
    std::vector<SetPanel::SavedSet> sets;
    // A missing folder leaves the list empty; matching files and folders are listed by name
    // without extension and sorted ignoring case.
    const auto folder = setsDir();
    if (folder.isDirectory())
        for (const auto& entry :
             folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*.vrenrack"))
            sets.push_back({entry.getFileNameWithoutExtension(), entry});
    std::sort(sets.begin(), sets.end(),
              [](const auto& a, const auto& b) { return a.name.compareIgnoreCase(b.name) < 0; });
    setPanel.setState(text(model.project().project.name), std::move(sets));
    setPanel.setVisible(true);
    setPanel.toFront(true);
}

void MainComponent::showBrowseTab()
{
    presetBrowser.setVisible(mode == Mode::Browse && !pluginsTab);
    pluginBrowser.setVisible(mode == Mode::Browse && pluginsTab);
}

void MainComponent::openBrowse(const std::string& kindFilter)
{
    presetBrowser.setKindFilter(text(kindFilter));
    pluginBrowser.setKindFilter(text(kindFilter));
    // A filtered browse always opens on the presets tab.
    pluginsTab = false;
    setMode(Mode::Browse);
}

void MainComponent::doBrowse()
{
    openBrowse("");
}

juce::File MainComponent::setsDir() const
{
    return vren::app::userSetsDir();
}

void MainComponent::toggleFullScreen()
{
    auto& desktop = juce::Desktop::getInstance();
    // Any component in kiosk mode is taken out of it; otherwise this component's top-level window
    // enters it.
    if (desktop.getKioskModeComponent() != nullptr)
        desktop.setKioskModeComponent(nullptr);
    else if (auto* window = getTopLevelComponent())
        desktop.setKioskModeComponent(window, false);
}

bool MainComponent::keyPressed(const juce::KeyPress& key)
{
    const auto command = juce::ModifierKeys::commandModifier;
    // Handled shortcuts return true; any other key returns false so it goes on to other listeners.
    if (key == juce::KeyPress('s', command, 0))
        doSave();
    else if (key == juce::KeyPress('o', command, 0))
        doLoad();
    else if (key == juce::KeyPress('p', command, 0))
        doLoadPluginFile();
    else if (key == juce::KeyPress(juce::KeyPress::F11Key))
        toggleFullScreen();
    else if (key == juce::KeyPress(juce::KeyPress::escapeKey))
        doPanic();
    else
        return false;
    return true;
}

void MainComponent::parentHierarchyChanged()
{
    // Keeps windowKeys on the current top-level window only: an unchanged window returns early so
    // it is never added twice, and when this component is its own top level no window gets it.
    auto* window = getTopLevelComponent();
    if (window == keysWindow.getComponent())
        return;
    if (keysWindow != nullptr)
        keysWindow->removeKeyListener(&windowKeys);
    keysWindow = window != this ? window : nullptr;
    if (keysWindow != nullptr)
        keysWindow->addKeyListener(&windowKeys);
}

void MainComponent::paint(juce::Graphics& g)
{
    g.fillAll(background);
}

void MainComponent::resized()
{
    auto area = getLocalBounds();
    // The rail takes up to 78 px on the left; every screen, overlay and rail content shares the
    // rest.
    rail.setBounds(area.removeFromLeft(std::min(78, area.getWidth())));
    for (auto* c :
         std::initializer_list<juce::Component*>{&performView, &presetBrowser, &pluginBrowser, &editView,
                                                 &setupView, &sourcePicker, &setPanel, &seqInfo})
        c->setBounds(area);
    for (auto& [id, content] : railContent)
        content->setBounds(area);
}

void MainComponent::closeEditorWindow_()
{
    editorWindow.reset();
}

void MainComponent::onInstanceRemoved_(const juce::AudioPluginInstance* instance)
{
    // Only an editor showing the removed instance is closed.
    if (editorWindow != nullptr && editorWindow->shows() == instance)
        editorWindow.reset();
}

juce::File MainComponent::libraryRoot() const
{
    // The library and setup calls from here on forward to setup.
    return setup.libraryRoot();
}

bool MainComponent::libraryIndexExists() const
{
    return setup.libraryIndexExists();
}

void MainComponent::pushSetupState()
{
    setup.push();
}

void MainComponent::startLibraryRefresh(bool assetsOnly)
{
    setup.startRefresh(assetsOnly);
}
