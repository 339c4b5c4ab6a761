#pragma once

#include "AppModel.h"
#include "BrowseScreen.h"
#include "ControllerRouter.h"
#include "EditView.h"
#include "FileDialogs.h"
#include "ModeRail.h"
#include "OutcomeBanner.h"
#include "PerformScreen.h"
#include "PerformView.h"
#include "PluginBrowser.h"
#include "PluginEditors.h"
#include "PresetBrowserView.h"
#include "RackSession.h"
#include "RailModel.h"
#include "SeqInfoPanel.h"
#include "SetPanel.h"
#include "SetScreen.h"
#include "SetupScreen.h"
#include "SourcePicker.h"
#include "TrackAuxSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vren::ui
{
/** The four screens; a custom rail entry shows its own content without changing the mode. */
enum class Mode : std::int32_t
{
    Perform = 0,
    Browse = 1,
    Edit = 2,
    Setup = 3,
};
} // namespace vren::ui

/** The main window's content. It owns the views and the rail and wires them: each screen's go-between
    (PerformScreen, BrowseScreen, SetScreen, SetupScreen, PluginEditors) turns its views' intents into
    operations of the session, and every outcome comes back here to be shown with one operation, refresh.
    Nothing here changes the rack or the engine itself. Message thread only; callbacks from other threads
    hold a weak reference to it. */
class MainComponent : public juce::Component
{
public:
    /** The three extensions may be null: the application passes none and gets its own rail. */
    MainComponent(AppModel& model, olvar::rack::ui::TrackAuxSource* aux,
                  olvar::rack::ui::RailModel* railModel, juce::Component* globalStrip);
    ~MainComponent() override;

    MainComponent(const MainComponent&) = delete;
    MainComponent& operator=(const MainComponent&) = delete;

    // Modes, rail and refresh.
    void setMode(vren::ui::Mode newMode);
    void activateRailEntry(const juce::String& id);
    /** Pushes the complete picture into the visible views; after every change but parameter and morph
        moves. */
    void refresh();
    void pushLiveRowValues() { perform.pushLiveValues(); }
    void pushMorphedRowValues() { perform.pushStoredValues(); }
    /** The track the keyboard plays: the locked track, else the selected one. */
    int keyboardTarget() const { return session.keyboardTarget(); }
    void showSourcePicker() { perform.showSourcePicker(); }
    void showSetPanel() { sets.showPanel(); }
    void openBrowse(const std::string& kindFilter);
    void doBrowse() { openBrowse(""); }
    juce::File setsDir() const;
    juce::File libraryRoot() const { return setup.libraryRoot(); }
    bool libraryIndexExists() const { return setup.libraryIndexExists(); }
    void startLibraryRefresh(bool assetsOnly) { setup.startRefresh(assetsOnly); }
    void toggleFullScreen();

    /** One hardware control's intent, delivered on the message thread by the controller routers. */
    void handleControllerAction(const vren::app::ControllerRouter::Action& action);

    // Set actions.
    void saveSetTo(const juce::File& target) { sets.saveTo(target); }
    void doSaveAs() { sets.saveAs(); }
    void doSave() { sets.save(); }
    void doLoad() { sets.load(); }
    void loadSetFrom(const juce::File& setFolder) { sets.loadFrom(setFolder); }
    void doNewSet() { sets.newSet(); }
    void doUndo() { sets.undo(); }
    void doRedo() { sets.redo(); }

    // Track and slot actions.
    void doCaptureSnapshot(vren::core::SnapshotSlot slot) { perform.captureSnapshot(slot); }
    void doBypass() { show_(session.toggleBypass()); }
    void doMoveFx(int delta) { show_(session.moveFx(delta)); }
    void doRemoveFx() { show_(session.removeFx()); }
    void doRemoveSource() { show_(session.removeSource()); }
    void doAssignLiveInput(int channelBase, const juce::String& pairLabel, const juce::String& deviceName)
    {
        perform.assignLiveInput(channelBase, pairLabel, deviceName);
    }
    void doToggleMidiLock() { show_(session.toggleMidiLock()); }
    void doEditPlugin() { editors.openSelected(); }
    void doTestNote() { show_(session.playTestNote()); }
    void doPanic() { show_(session.panic()); }

    // Plugin and preset loading.
    void doLoadPluginFile() { browse.loadPluginFile(); }
    bool loadSlotFromFile(int track, vren::core::SlotSelection slot, const juce::File& pluginFile)
    {
        return browse.loadSlotFromFile(track, slot, pluginFile);
    }
    void doLoadPluginCard(const vren::library::PluginCard& card, const juce::ModifierKeys& mods)
    {
        browse.loadPluginCard(card, mods);
    }
    void doLoadPreset(const vren::library::BrowserCard& card, const juce::File& stateFile,
                      const juce::ModifierKeys& mods)
    {
        browse.loadPreset(card, stateFile, mods);
    }

    /** The rail's menu (a right click on it): undo and redo, naming the step, then the set actions. */
    juce::PopupMenu railMenu();
    /** What the rail menu's item with this id does; 0 (dismissed) does nothing. */
    void railMenuChosen(int itemId);

    bool keyPressed(const juce::KeyPress& key) override;
    /** The shortcuts are the window's: they work whatever has the keyboard focus in it, or nothing does
        (a dialog just closed). */
    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // For tests and the application's own inspection.
    vren::ui::Mode getMode() const noexcept { return mode; }
    bool isShowingPluginsTab() const noexcept { return browse.showingPlugins(); }
    const juce::String& getActiveRailEntry() const noexcept { return activeRailEntry; }
    ModeRail& getRail() noexcept { return rail; }
    PerformView& getPerformView() noexcept { return performView; }
    PresetBrowserView& getPresetBrowser() noexcept { return presetBrowser; }
    PluginBrowser& getPluginBrowser() noexcept { return pluginBrowser; }
    EditView& getEditView() noexcept { return editView; }
    SetupView& getSetupView() noexcept { return setupView; }
    SourcePicker& getSourcePicker() noexcept { return sourcePicker; }
    SetPanel& getSetPanel() noexcept { return setPanel; }
    SeqInfoPanel& getSeqInfo() noexcept { return seqInfo; }
    const juce::File& getCurrentSetFile() const noexcept { return session.setFile(); }
    int getMidiLockTrack() const noexcept { return session.midiLockTrack(); }
    PluginEditorWindow* getEditorWindow() noexcept { return editors.current(); }
    juce::FileChooser* getFileChooser() noexcept { return dialogs.current(); }
    PluginPathCache& getPluginPaths() noexcept { return session.pluginPaths(); }
    MidiRoutingConfig& getMidiRouting() noexcept { return session.midiRouting(); }
    vren::app::RackSession& getSession() noexcept { return session; }
    LibraryRefresher& getRefresher() noexcept { return setup.refresher(); }
    vren::ui::PerformScreen::MorphPump& getMorphPump() noexcept { return perform.morphPump(); }

    /** Offers the unsaved work a run that did not end cleanly left behind ("Recover the unsaved set from
        <time>?"); without one, or when it is declined, the set open last time opens again if the
        preferences ask for it. Then keeps a recovery copy of unsaved work from now on (see keepRecovery).
        The application calls it once its window shows. */
    void offerRecovery();
    /** The recovery keeper's tick (every second): while changes are unsaved, writes the recovery copy at
        most every recoverySeconds of the preferences (30 unless the file says otherwise), and at once
        after a plugin is added, replaced or removed; removes it
        once nothing is unsaved. */
    void keepRecovery();
    /** Writes the recovery copy now, as keepRecovery does when it is due; what it said. */
    vren::app::Outcome writeRecoveryCopy() { return session.writeRecovery(); }

    /** Runs close once the set's unsaved changes are settled (saved, or discarded, as the user answers);
        never when the user cancels. */
    void requestClose(std::function<void()> close) { sets.settleThen(std::move(close)); }
    /** When set, questions (unsaved changes) are answered here instead of on screen. */
    std::function<void(const vren::ui::FileDialogs::Question&, vren::ui::FileDialogs::Choice)>& questionHook =
        dialogs.questionHook;

    /** The banner over the foot of the window (what the last operation said). */
    const OutcomeBanner& outcomeBanner() const noexcept { return banner; }

    using DialogRequest = vren::ui::FileDialogs::Request;
    /** When set, file dialogs are answered here instead of on screen (tests, automation). */
    std::function<void(const DialogRequest&, vren::ui::FileDialogs::Answer)>& chooserHook = dialogs.hook;

private:
    void wireRail_();
    void wireViews_();
    /** Shows what an operation changed and what it says, over whichever screen is up; a failure also
        goes to the session's log. */
    void show_(const vren::app::Outcome& outcome);
    std::array<juce::Component*, 8> screens_();

    /** Hears the keys that reach the window without anything in it taking them. */
    struct WindowKeys : juce::KeyListener
    {
        explicit WindowKeys(MainComponent& m) : main(m) {}
        bool keyPressed(const juce::KeyPress& key, juce::Component*) override { return main.keyPressed(key); }
        MainComponent& main;
    };

    struct Ticker : juce::Timer
    {
        void timerCallback() override
        {
            if (tick)
                tick();
        }
        std::function<void()> tick;
    };
    std::string shapeOfRack_() const;

    AppModel& model;
    vren::app::RackSession session{model};
    Ticker recoveryKeeper;
    bool recoveryWritten = false;
    juce::uint32 lastRecoveryWrite = 0;
    std::string lastRecoveryShape;
    juce::String lastRecoveryFailure;
    WindowKeys windowKeys{*this};
    juce::Component::SafePointer<juce::Component> keysWindow;
    vren::ui::Mode mode = vren::ui::Mode::Perform;
    olvar::rack::ui::RailModel* railModel = nullptr;
    std::unique_ptr<olvar::rack::ui::RailModel> ownedRailModel;
    std::map<juce::String, juce::Component*> railContent;
    juce::String activeRailEntry;
    ModeRail rail;
    PerformView performView;
    PresetBrowserView presetBrowser;
    PluginBrowser pluginBrowser;
    EditView editView;
    SetupView setupView;
    SourcePicker sourcePicker;
    SetPanel setPanel;
    SeqInfoPanel seqInfo;
    OutcomeBanner banner;
    juce::TooltipWindow tooltips{nullptr, 550};
    vren::ui::FileDialogs dialogs;
    vren::ui::PluginEditors editors{session};
    vren::ui::PerformScreen perform{session, performView, editView, sourcePicker};
    vren::ui::BrowseScreen browse{session, dialogs, *this, presetBrowser, pluginBrowser};
    vren::ui::SetScreen sets{session, dialogs, *this, setPanel};
    vren::ui::SetupScreen setup{session, setupView};

    JUCE_DECLARE_WEAK_REFERENCEABLE(MainComponent)
};
