/*
 * Hosts the rail, the eight screens and overlays, and the outcome banner in one window, routing
 * every rail click, menu choice, shortcut and controller action to the screen go-betweens or the
 * session. Their outcomes return through show_, which refreshes when something changed and puts
 * the message on the banner. setMode is the one place that decides which screen shows; custom rail
 * content bypasses it without changing the mode. Once offerRecovery has run, a one-second ticker
 * keeps a recovery copy of unsaved work, and the destructor removes that copy when the ticker was
 * running.
 */
#include "MainComponent.h"

#include "AppPaths.h"

#include <algorithm>
#include <array>

using vren::ui::Mode;

MainComponent::MainComponent(AppModel& appModel, olvar::rack::ui::TrackAuxSource* aux,
                             olvar::rack::ui::RailModel* customRail, juce::Component* globalStrip)
    : model(appModel), railModel(customRail)
{
    // Lets the component itself take keys, so keyPressed can run when it holds the focus.
    setWantsKeyboardFocus(true);
    wireRail_();
    // Added hidden: setMode, called at the end of the constructor, decides which screen is
    // visible.
    for (auto* screen : screens_())
        addChildComponent(screen);
    addChildComponent(banner); // over every screen
    if (aux != nullptr)
        performView.setTrackAux(aux);
    if (globalStrip != nullptr)
        performView.setGlobalStrip(globalStrip);
    wireViews_();
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        setupView.version = application->getApplicationVersion();

    // The weak reference turns a controller action that arrives after this component is gone into
    // a no-op instead of a call on a dead object.
    session.onControllerAction(
        [safe = juce::WeakReference<MainComponent>(this)](const vren::app::ControllerRouter::Action& action)
        {
            if (auto* self = safe.get())
                self->handleControllerAction(action);
        });

    session.onPluginNews =
        [safe = juce::WeakReference<MainComponent>(this)](const vren::app::Outcome& outcome)
    {
        if (auto* self = safe.get())
            self->show_(outcome);
    };

    setSize(1100, 680);
    // Without a library index there is nothing to browse or play, so the first screen is Setup.
    setMode(libraryIndexExists() ? Mode::Perform : Mode::Setup);
}

// The ticker runs only once offerRecovery was called, so a window closed before that leaves any
// earlier recovery copy on disk.
MainComponent::~MainComponent()
{
    // A clean exit: the user saved or discarded what was unsaved; nothing is left to recover.
    if (recoveryKeeper.isTimerRunning())
    {
        recoveryKeeper.stopTimer();
        vren::app::RackSession::removeRecovery();
    }
    // The listener was added to the top-level window in parentHierarchyChanged; it must go before
    // windowKeys, which it points to, is destroyed.
    if (keysWindow != nullptr)
        keysWindow->removeKeyListener(&windowKeys);
    // The session outlives no callback into this component: both hooks are cleared before members
    // are torn down.
    session.onControllerAction(nullptr);
    session.onPluginNews = nullptr;
}

std::array<juce::Component*, 8> MainComponent::screens_()
{
    // The overlays last, so they lie over the screens.
    return {&performView, &presetBrowser, &pluginBrowser, &editView,
            &setupView,   &sourcePicker,  &setPanel,      &seqInfo};
}

void MainComponent::wireRail_()
{
    // With no rail model passed in, a default one is created and owned here; railModel then always
    // points at a live model.
    if (railModel == nullptr)
    {
        ownedRailModel = std::make_unique<olvar::rack::ui::RackDefaultRailModel>();
        railModel = ownedRailModel.get();
    }
    addAndMakeVisible(rail);
    rail.entries = railModel->entries();
    rail.repaint();
    rail.onSelect = [this](const juce::String& id) { activateRailEntry(id); };
    rail.onMenu = [this]
    {
        railMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&rail).withMousePosition(),
                                 [safe = juce::WeakReference<MainComponent>(this)](int chosen)
                                 {
                                     if (auto* self = safe.get())
                                         self->railMenuChosen(chosen);
                                 });
    };
    // Each custom entry's content is added hidden and remembered by id; activateRailEntry later
    // shows it alone.
    for (const auto& entry : railModel->entries())
        if (auto* content = railModel->contentFor(entry.id))
        {
            addChildComponent(content);
            railContent[entry.id] = content;
        }
}

void MainComponent::wireViews_()
{
    // Every go-between's change or close leads to the same full refresh.
    const auto refreshAll = [this] { refresh(); };
    perform.onChanged = refreshAll;
    browse.onChanged = refreshAll;
    sets.onChanged = refreshAll;
    editors.onClosed = refreshAll;
    setup.onDevicesChosen = refreshAll;
    browse.onDone = [this] { setMode(Mode::Perform); };
    const auto show = [this](const vren::app::Outcome& outcome) { show_(outcome); };
    sets.onOutcome = show;
    browse.onOutcome = show;
    perform.onOutcome = show;
    setup.onOutcome = show;

    perform.onBrowse = [this](const std::string& kind) { openBrowse(kind); };
    perform.onOpenEditor = [this] { doEditPlugin(); };
    perform.onOpenSetup = [this] { setMode(Mode::Setup); };
    seqInfo.onClose = [this] { seqInfo.setVisible(false); };
}

// Closes every overlay and any custom content first, so switching mode always ends on a plain
// screen.
void MainComponent::setMode(Mode newMode)
{
    mode = newMode;
    for (auto* overlay : std::initializer_list<juce::Component*>{&sourcePicker, &setPanel, &seqInfo})
        overlay->setVisible(false);
    for (auto& [id, content] : railContent)
        content->setVisible(false);
    activeRailEntry.clear();

    // Indexed by the mode's value: Mode::Edit is 2, so the rail highlights "edit". The order must
    // follow the enum.
    static const char* const ids[] = {"perform", "browse", "edit", "setup"};
    rail.activeId = ids[static_cast<int>(mode)];
    rail.repaint();

    performView.setVisible(mode == Mode::Perform);
    // The browse screen decides for itself which of its two browsers shows.
    browse.setShown(mode == Mode::Browse);
    editView.setVisible(mode == Mode::Edit);
    setupView.setVisible(mode == Mode::Setup);
    // Entering Setup hands the setup screen a fresh push before the refresh below.
    if (mode == Mode::Setup)
        setup.push();
    refresh();
}

// Built-in ids map to modes or actions; any other id shows its custom content, and an id that is
// neither does nothing.
void MainComponent::activateRailEntry(const juce::String& id)
{
    static const std::map<juce::String, Mode> modes{
        {"perform", Mode::Perform}, {"edit", Mode::Edit}, {"setup", Mode::Setup}};
    if (const auto found = modes.find(id); found != modes.end())
        setMode(found->second);
    else if (id == "browse")
        openBrowse("");
    else if (id == "set")
        showSetPanel();
    else if (id == "seq")
    {
        seqInfo.setVisible(true);
        seqInfo.toFront(false);
    }
    else if (id == "test")
        doTestNote();
    else if (id == "full")
        toggleFullScreen();
    else if (id == "panic")
        doPanic();
    else if (const auto content = railContent.find(id); content != railContent.end() && content->second)
    {
        // Custom content takes the whole area: all eight screens, overlays included, are hidden,
        // yet mode keeps its old value.
        for (auto* screen : screens_())
            screen->setVisible(false);
        for (auto& [contentId, shown] : railContent)
            shown->setVisible(contentId == id);
        activeRailEntry = id;
        rail.activeId = id;
        rail.repaint();
    }
}

void MainComponent::refresh()
{
    // The selection is brought in line with the session before the picture is built from it.
    session.followSelection();
    perform.show(vren::app::pictureOf(session.rack(), session.midiLockTrack(), model.controller().snapshots(),
                                      model.host()));
}

void MainComponent::offerRecovery()
{
    const auto startKeeping = [this]
    {
        recoveryKeeper.tick = [this] { keepRecovery(); };
        recoveryKeeper.startTimer(1000);
    };
    // A failure to create the settings files is shown but does not stop the rest of the start-up.
    if (const auto created = session.createSettingsFiles(); !created.ok)
        show_(created);
    const auto pending = vren::app::RackSession::pendingRecovery();
    // Nothing to recover: the last set opens and keeping starts at once.
    if (!pending)
    {
        show_(session.openLastSet());
        startKeeping();
        return;
    }
    const auto when = pending->savedAt.formatted("%Y-%m-%d %H:%M");
    // The pending recovery is copied into the callback, and keeping starts only once the question
    // is answered, whichever button is chosen.
    dialogs.ask({"Unsaved work", "Recover the unsaved set from " + when + "?", {"Recover", "Discard"}}, *this,
                [this, recovery = *pending, startKeeping](int choice)
                {
                    if (choice == 0)
                        show_(session.recover(recovery));
                    else
                    {
                        vren::app::RackSession::removeRecovery();
                        show_(session.openLastSet());
                    }
                    startKeeping();
                });
}

// Example: a voice at index 0 on track 0 stored at path P gives the line "0v0" followed by P and a
// newline; an effect at index 2 on track 1 gives "1f2" and its path.
std::string MainComponent::shapeOfRack_() const
{
    // Which plugin sits in which slot: a change here is worth a recovery copy at once.
    std::string shape;
    vren::core::forEachSlot(
        model.project().project.rack,
        [&](int track, const vren::core::SlotSelection& slot, const vren::core::Slot& stored)
        {
            shape += std::to_string(track) + (slot.kind == vren::core::SlotKind::Fx ? "f" : "v") +
                     std::to_string(slot.index) + stored.path + "\n";
        });
    return shape;
}

void MainComponent::keepRecovery()
{
    // Nothing unsaved: a copy is removed only if this run wrote one, so an older copy left by
    // another run is kept.
    if (!session.hasUnsavedChanges())
    {
        if (recoveryWritten)
            vren::app::RackSession::removeRecovery();
        recoveryWritten = false;
        return;
    }
    const auto shape = shapeOfRack_();
    const auto now = juce::Time::getMillisecondCounter();
    // recoverySeconds of 30 gives 30000 ms.
    const auto interval = static_cast<juce::uint32>(session.preferences().recoverySeconds) * 1000u;
    // Skips only when a copy exists, the plugin layout is unchanged and the interval has not
    // passed; the first unsaved tick always writes. The unsigned subtraction still gives elapsed
    // time when the millisecond counter wraps.
    if (recoveryWritten && shape == lastRecoveryShape && now - lastRecoveryWrite < interval)
        return;
    const auto outcome = session.writeRecovery();
    if (!outcome.ok && outcome.message != lastRecoveryFailure)
        session.logFailure(outcome.message); // said once, not every tick
    // A success clears the remembered failure, so the same failure coming back later is logged
    // again.
    lastRecoveryFailure = outcome.ok ? juce::String() : outcome.message;
    recoveryWritten = true;
    lastRecoveryWrite = now;
    lastRecoveryShape = shape;
}

void MainComponent::show_(const vren::app::Outcome& outcome)
{
    if (outcome.changed)
        refresh();
    if (!outcome.ok)
        session.logFailure(outcome.message);
    // Every outcome replaces the banner's message, even an empty one.
    banner.show(outcome.message, outcome.ok ? OutcomeBanner::Kind::news : OutcomeBanner::Kind::failure);
}

void MainComponent::handleControllerAction(const vren::app::ControllerRouter::Action& action)
{
    using Kind = vren::app::RackSession::ControlRequest::Kind;
    // The session interprets the action; what comes back says which part of the window must
    // follow.
    const auto request = session.handleControllerAction(action);
    if (request.kind == Kind::Refresh)
        refresh();
    else if (request.kind == Kind::MacroMoved)
        pushMorphedRowValues();
    else if (request.kind == Kind::RailEntry)
    {
        // The index counts only entries outside the lower group: index 1 picks the second such
        // entry in the rail model's order.
        int count = 0;
        for (const auto& entry : railModel->entries())
            if (!entry.lowerGroup && count++ == request.index)
            {
                // Copied: activating an entry may change what the rail model lists.
                const auto id = entry.id;
                activateRailEntry(id);
                return;
            }
    }
}

void MainComponent::openBrowse(const std::string& kindFilter)
{
    // The filter is set before the mode switch shows the browse screen.
    browse.open(kindFilter);
    setMode(Mode::Browse);
}

juce::File MainComponent::setsDir() const
{
    return vren::app::userSetsDir();
}

void MainComponent::toggleFullScreen()
{
    auto& desktop = juce::Desktop::getInstance();
    // Leaves kiosk mode whatever component holds it; otherwise puts the top-level window into it.
    if (desktop.getKioskModeComponent() != nullptr)
        desktop.setKioskModeComponent(nullptr);
    else if (auto* window = getTopLevelComponent())
        desktop.setKioskModeComponent(window, false);
}

namespace
{
// Ids start at 1 because the popup menu reports 0 when dismissed.
enum RailMenuItem
{
    undoItem = 1,
    redoItem,
    newSetItem,
    loadSetItem,
    saveSetItem,
    saveSetAsItem,
};
} // namespace

juce::PopupMenu MainComponent::railMenu()
{
    const auto command = juce::ModifierKeys::commandModifier;
    const auto& history = session;
    juce::PopupMenu menu;
    // An empty step name disables the item and leaves the bare verb: with nothing to undo the item
    // reads "Undo", greyed.
    const auto step =
        [&](int id, const juce::String& verb, const juce::String& what, const juce::KeyPress& key)
    {
        juce::PopupMenu::Item item(what.isEmpty() ? verb : verb + " " + what);
        item.itemID = id;
        item.isEnabled = what.isNotEmpty();
        item.shortcutKeyDescription = key.getTextDescriptionWithIcons();
        menu.addItem(std::move(item));
    };
    step(undoItem, "Undo", history.undoName(), juce::KeyPress('z', command, 0));
    step(redoItem, "Redo", history.redoName(),
         juce::KeyPress('z', command | juce::ModifierKeys::shiftModifier, 0));
    menu.addSeparator();
    menu.addItem(newSetItem, "New set");
    menu.addItem(loadSetItem, juce::String::fromUTF8("Load set\xe2\x80\xa6"));
    menu.addItem(saveSetItem, "Save set");
    menu.addItem(saveSetAsItem, juce::String::fromUTF8("Save set as\xe2\x80\xa6"));
    return menu;
}

void MainComponent::railMenuChosen(int itemId)
{
    switch (itemId)
    {
    case undoItem:
        doUndo();
        break;
    case redoItem:
        doRedo();
        break;
    case newSetItem:
        doNewSet();
        break;
    case loadSetItem:
        doLoad();
        break;
    case saveSetItem:
        doSave();
        break;
    case saveSetAsItem:
        doSaveAs();
        break;
    default:
        break;
    }
}

// Returns false for any other key so it can reach other listeners. Cmd+Shift+Z and Cmd+Y both
// redo, and Escape is panic.
bool MainComponent::keyPressed(const juce::KeyPress& key)
{
    const auto command = juce::ModifierKeys::commandModifier;
    if (key == juce::KeyPress('s', command, 0))
        doSave();
    else if (key == juce::KeyPress('o', command, 0))
        doLoad();
    else if (key == juce::KeyPress('p', command, 0))
        doLoadPluginFile();
    else if (key == juce::KeyPress('z', command, 0))
        doUndo();
    else if (key == juce::KeyPress('z', command | juce::ModifierKeys::shiftModifier, 0) ||
             key == juce::KeyPress('y', command, 0))
        doRedo();
    else if (key == juce::KeyPress(juce::KeyPress::F11Key))
        toggleFullScreen();
    else if (key == juce::KeyPress(juce::KeyPress::escapeKey))
        doPanic();
    else
        return false;
    return true;
}

// Moves the window-wide key listener to the current top-level window; a component with no parent
// is its own top level and gets no listener.
void MainComponent::parentHierarchyChanged()
{
    auto* window = getTopLevelComponent();
    if (window == keysWindow.getComponent())
        return;
    if (keysWindow != nullptr)
        keysWindow->removeKeyListener(&windowKeys);
    // This component itself is never listened to here; keyPressed already receives its own keys.
    keysWindow = window != this ? window : nullptr;
    if (keysWindow != nullptr)
        keysWindow->addKeyListener(&windowKeys);
}

void MainComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff17181c));
}

void MainComponent::resized()
{
    auto area = getLocalBounds();
    // The rail is 78 pixels wide, or the whole width of a narrower window.
    rail.setBounds(area.removeFromLeft(std::min(78, area.getWidth())));
    for (auto* screen : screens_())
        screen->setBounds(area);
    for (auto& [id, content] : railContent)
        content->setBounds(area);
    // A 64-pixel band at the foot of the screen area, inset 16 pixels each side, whose bottom 16
    // are trimmed: the banner is 48 tall and sits 16 above the edge.
    banner.setBounds(area.reduced(16, 0).removeFromBottom(64).withTrimmedBottom(16));
}
