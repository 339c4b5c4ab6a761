#pragma once

#include "AppModel.h"
#include "BrowserIndex.h"
#include "ControllerRouter.h"
#include "EditView.h"
#include "FileDialogs.h"
#include "ModeRail.h"
#include "PerformView.h"
#include "PluginBrowser.h"
#include "PluginEditorWindow.h"
#include "PluginIndex.h"
#include "PresetBrowserView.h"
#include "RackSession.h"
#include "RailModel.h"
#include "RefreshPicture.h"
#include "SeqInfoPanel.h"
#include "SetPanel.h"
#include "SetupScreen.h"
#include "SourcePicker.h"
#include "TrackAuxSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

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

/** The main window's content and the hub of the application: it owns every screen and overlay, turns
    each view's callbacks and each controller action into a change of the model (rack controller, plugin
    host, audio engine), and brings the views up to date with one operation, refresh. Views never change
    the model themselves.

    Its definition is split by concern: construction, modes and refresh (MainComponent.cpp), set actions
    (MainComponentSets.cpp), track and slot actions (MainComponentSlots.cpp), plugin and preset loading
    (MainComponentLoading.cpp), controller actions (MainComponentController.cpp). Message thread only;
    callbacks from other threads hold a weak reference to it. */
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
    /** Applies the command to the rack controller, then refreshes. */
    void emit(const vren::core::Command& command);
    /** The UI poll: live values of the shown macro rows or of the Edit screen's slot. */
    void pushLiveRowValues();
    /** The stored values the controller has just written, into the two macro pages. */
    void pushMorphedRowValues();
    /** The track the keyboard plays: the locked track, else the selected one. */
    int keyboardTarget() const;
    void doToggleMidiLock();
    void showSourcePicker();
    void showSetPanel();
    void showBrowseTab();
    void openBrowse(const std::string& kindFilter);
    void doBrowse();
    juce::File setsDir() const;
    juce::File libraryRoot() const;
    bool libraryIndexExists() const;
    void pushSetupState();
    void startLibraryRefresh(bool assetsOnly);
    void toggleFullScreen();

    /** One hardware control's intent, delivered on the message thread by the controller routers. */
    void handleControllerAction(const vren::app::ControllerRouter::Action& action);

    // Set actions.
    void saveSetTo(const juce::File& target);
    void doSaveAs();
    void doSave();
    void doLoad();
    void loadSetFrom(const juce::File& setFolder);
    void doNewSet();

    // Track and slot actions.
    void doCaptureSnapshot(vren::core::SnapshotSlot slot);
    void doBypass();
    void doMoveFx(int delta);
    void doRemoveFx();
    void doRemoveSource();
    void doAssignLiveInput(int channelBase, const juce::String& pairLabel, const juce::String& deviceName);
    void doEditPlugin();
    void doTestNote();
    void doPanic();

    // Plugin and preset loading.
    void doLoadPluginFile();
    bool loadSlotFromFile(int track, vren::core::SlotSelection slot, const juce::File& pluginFile);
    void doLoadPluginCard(const vren::library::PluginCard& card, const juce::ModifierKeys& mods);
    juce::String applyPresetState(const vren::library::BrowserCard& card, const juce::File& stateFile,
                                  int track, vren::core::SlotSelection slot);
    juce::String targetLabel(vren::core::SlotSelection slot) const;
    juce::String mismatchNote(const vren::library::BrowserCard& card, int track,
                              vren::core::SlotSelection slot) const;
    void loadEngineThenApply(const vren::library::BrowserCard& card, const juce::File& stateFile, int track,
                             vren::core::SlotSelection slot, const juce::File& pluginFile);
    void doLoadPreset(const vren::library::BrowserCard& card, const juce::File& stateFile,
                      const juce::ModifierKeys& mods);

    bool keyPressed(const juce::KeyPress& key) override;
    /** The shortcuts are the window's: they work whatever has the keyboard focus in it, or nothing does
        (a dialog just closed). */
    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // For tests and the application's own inspection.
    vren::ui::Mode getMode() const noexcept { return mode; }
    bool isShowingPluginsTab() const noexcept { return pluginsTab; }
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
    PluginEditorWindow* getEditorWindow() noexcept { return editorWindow.get(); }
    juce::FileChooser* getFileChooser() noexcept { return dialogs.current(); }
    PluginPathCache& getPluginPaths() noexcept { return session.pluginPaths(); }
    MidiRoutingConfig& getMidiRouting() noexcept { return session.midiRouting(); }
    vren::app::RackSession& getSession() noexcept { return session; }
    LibraryRefresher& getRefresher() noexcept { return setup.refresher(); }

    /** Throttles morph changes: the first request applies at once, later ones at most 30 times a second,
        and the last one requested is always applied. */
    struct MorphPump : juce::Timer
    {
        std::function<void(float)> apply;
        float target = 0.0f;
        float current = -1.0f;

        void request(float value);
        void timerCallback() override;
    };

    struct UiPoll : juce::Timer
    {
        std::function<void()> tick;
        void timerCallback() override
        {
            if (tick)
                tick();
        }
    };

    MorphPump& getMorphPump() noexcept { return morphPump; }
    UiPoll& getUiPoll() noexcept { return uiPoll; }

    using DialogRequest = FileDialogs::Request;
    /** When set, file dialogs are answered here instead of on screen (tests, automation). */
    std::function<void(const DialogRequest&, FileDialogs::Answer)>& chooserHook = dialogs.hook;

private:
    // Construction, by concern.
    void wireRail_();
    void wirePerformView_();
    void wireBrowsers_();
    void wireOverlays_();

    vren::core::Rack& rack_() noexcept { return model.project().project.rack; }
    const vren::core::Rack& rack_() const noexcept { return model.project().project.rack; }
    vren::core::Track& selectedTrack_() { return rack_().track(rack_().selectedTrack); }
    void closeEditorWindow_();
    void onInstanceRemoved_(const juce::AudioPluginInstance* instance);

    /** Hears the keys that reach the window without anything in it taking them. */
    struct WindowKeys : juce::KeyListener
    {
        explicit WindowKeys(MainComponent& m) : main(m) {}
        bool keyPressed(const juce::KeyPress& key, juce::Component*) override { return main.keyPressed(key); }
        MainComponent& main;
    };

    AppModel& model;
    vren::app::RackSession session{model};
    WindowKeys windowKeys{*this};
    juce::Component::SafePointer<juce::Component> keysWindow;
    vren::ui::Mode mode = vren::ui::Mode::Perform;
    bool pluginsTab = false;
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
    juce::TooltipWindow tooltips{nullptr, 550};
    FileDialogs dialogs;
    std::unique_ptr<PluginEditorWindow> editorWindow;
    SetupScreen setup{session, setupView, presetBrowser, pluginBrowser};
    MorphPump morphPump;
    UiPoll uiPoll;

    // What the morph bar last showed, so refresh repaints it only when the snapshots changed.
    bool shownHasA = false, shownHasB = false;
    float shownMorph = -1.0f;

    JUCE_DECLARE_WEAK_REFERENCEABLE(MainComponent)
};
