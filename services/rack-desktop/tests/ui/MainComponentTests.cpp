// The main component on a real app model: the fixture plugins in a real host, the engine running without
// a device, the views driven through their own controls and callbacks, hardware controls as the routers
// deliver them, sets and library files on disk in a private HOME.

#include "AppPaths.h"
#include "AssetImporter.h"
#include "BrowserIndex.h"
#include "JuceTestFiles.h"
#include "MainComponent.h"
#include "MessagePump.h"
#include "PluginIndex.h"
#include "PluginPathCache.h"
#include "PluginStateIO.h"
#include "ProjectIO.h"
#include "ViewTestSupport.h"
#include "WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
using olvar::testing::Mouse;
using olvar::testing::pumpMessages;
using olvar::testing::pumpUntil;
using olvar::testing::send;
using vren::core::Slot;
using vren::core::SlotKind;
using vren::core::SlotSelection;
using vren::core::SnapshotSlot;
using vren::core::TargetType;
using vren::ui::Mode;
using Action = vren::app::ControllerRouter::Action;

// Before JUCE opens its own connection: it looks the atoms up once, when it connects.
const bool windowManagerAtoms = olvar::testing::internWindowManagerAtoms();

// The synth bundle is what every test loads as a voice, and the gain bundle is what it loads as an
// effect; the fixture macros give their paths, so the tests load real plugin files from disk.
const juce::File synthBundle{OLVAR_FIXTURE_OLVARTESTSYNTH};
const juce::File gainBundle{OLVAR_FIXTURE_OLVARGAINFX};

/** Collects what the application logs. */
struct LogCapture : juce::Logger
{
    // Constructing a capture makes it JUCE's current logger, so every message the application
    // writes through juce::Logger is added to lines for as long as the capture lives; the
    // destructor leaves no logger installed.
    LogCapture() { juce::Logger::setCurrentLogger(this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    // Matches by the start of a line rather than the whole line, so a test can name the fixed part
    // of a message and ignore what follows it, such as a file path or the reason a load failed.
    bool contains(const juce::String& start) const
    {
        for (const auto& line : lines)
            if (line.startsWith(start))
                return true;
        return false;
    }
    // Messages in the order they were logged.
    juce::StringArray lines;
};

/** The support folder, the library and the sets folder all live below the test's own HOME. */
using TempHome = olvar::testing::ScopedHome;

/** What the page's knob for a parameter shows; -1 when the page has no such knob. */
float knob(ParameterPage& page, const std::string& id)
{
    // Searches the page's controls by id and reads the slider itself, so the result is what the
    // screen shows rather than what the model stores; the -1 sentinel lies outside the 0..1 range,
    // so a missing knob fails any EXPECT_NEAR against a real value.
    for (int i = 0; i < page.getNumControls(); ++i)
        if (page.getControl(i).id == id)
            return static_cast<float>(page.getControl(i).slider.getValue());
    return -1.0f;
}

// Roots the library layout at the application's library folder, which the private HOME places
// inside the test's own directory; indexes written through these paths land where MainComponent
// reads them.
vren::library::LibraryPaths libraryPaths()
{
    return vren::library::LibraryPaths::under(vren::app::libraryDir().getFullPathName().toStdString());
}

/** A chooser that answers without a desktop: records the dialog, then returns the queued answer. */
struct Dialogs
{
    // One chooser request as MainComponent asked for it: the dialog's title, the file it proposed
    // and its flags.
    struct Seen
    {
        juce::String title;
        juce::File initial;
        int flags = 0;
    };
    // Requests in the order they were made; tests check the count to prove that a path asked, or
    // did not ask, where to save or what to open.
    std::vector<Seen> seen;
    // Answers are consumed from the front, one for each request; once the queue is empty, each
    // request is answered with a default juce::File, which the tests treat as a cancelled dialog.
    std::vector<juce::File> answers;
    /** Questions asked, and the buttons to answer them with (by text); unqueued ones are answered "Discard".
     */
    std::vector<vren::ui::FileDialogs::Question> asked;
    // Button texts consumed from the front, one for each question asked.
    std::vector<juce::String> replies;

    // The hooks belong to one MainComponent, so attach has to run again for every component that
    // is built; create() does this each time.
    void attach(MainComponent& main)
    {
        main.questionHook =
            [this](const vren::ui::FileDialogs::Question& question, vren::ui::FileDialogs::Choice done)
        {
            asked.push_back(question);
            // A reply is matched by its button text and passed on as that button's index in the
            // question, so it can be queued without knowing the button order; a text that is not
            // among the buttons gives StringArray's -1.
            const auto reply = replies.empty() ? juce::String("Discard") : replies.front();
            if (!replies.empty())
                replies.erase(replies.begin());
            done(question.buttons.indexOf(reply));
        };
        main.chooserHook =
            [this](const MainComponent::DialogRequest& request, std::function<void(const juce::File&)> done)
        {
            seen.push_back({request.title, request.initial, request.flags});
            // An empty queue gives a default File, which is how the tests cancel a save or open
            // dialog without queuing anything.
            auto answer = answers.empty() ? juce::File() : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            // The answer is given synchronously inside the hook, so the action that opened the
            // dialog has finished its follow-up work by the time the calling method returns, and
            // the test can check the result on the next line.
            done(answer);
        };
    }
};

// Members are built in declaration order and destroyed in reverse: JUCE is initialised before
// anything else, the private HOME exists before the model is built, and main is destroyed before
// the model it was given.
class Main : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    TempHome home;
    olvar::testing::ScopedAppLookAndFeel lookAndFeel;
    AppModel model;
    std::unique_ptr<MainComponent> main;
    Dialogs dialogs;

    void SetUp() override { create(); }

    void create()
    {
        // The third argument is the rail model: the custom-rail test passes its own here, and with
        // null the tests see the built-in entries such as "setup" and "perform".
        main = std::make_unique<MainComponent>(model, nullptr, nullptr, nullptr);
        dialogs.attach(*main);
    }

    // Refers to the project that main and the controller edit, so changes made here are what the
    // next refresh or action sees.
    vren::core::Rack& rack() { return model.project().project.rack; }
    vren::core::Track& track(int t) { return rack().track(t); }

    // A failed ASSERT inside a helper ends only this helper, not the test; the calling test goes
    // on and fails later if the plugin is missing.
    void loadSynth(int t) { ASSERT_TRUE(main->loadSlotFromFile(t, {SlotKind::Voice, 0}, synthBundle)); }

    // The placeholder slot is appended to the model first, and only then is the bundle loaded into
    // that position, so the track has a slot at the index loadSlotFromFile is given.
    void addEffect(int t)
    {
        Slot fx;
        fx.kind = SlotKind::Fx;
        fx.name = "FX";
        fx.targetType = TargetType::VstFx;
        track(t).fx.push_back(fx);
        // Computed after the push, so the index is that of the slot just added; with two effects
        // already present it is 2.
        const SlotSelection slot{SlotKind::Fx, static_cast<int>(track(t).fx.size()) - 1};
        ASSERT_TRUE(main->loadSlotFromFile(t, slot, gainBundle));
    }

    // Reads the value saved in the model's slot rather than from the host's plugin instance;
    // returns -1 when the slot is absent or the parameter has never been stored.
    float stored(int t, SlotSelection slot, const std::string& id)
    {
        const auto* s = track(t).slotAt(slot);
        return s != nullptr && s->parameters.count(id) != 0 ? s->parameters.at(id) : -1.0f;
    }
};

// ---------------------------------------------------------------------------------------------------
// Start, modes and the rail

TEST_F(Main, StartsOnSetupWithoutALibraryIndexAndOnPerformWithOne)
{
    // With no library index on disk, the component opens on the setup screen.
    EXPECT_EQ(main->getMode(), Mode::Setup);
    EXPECT_TRUE(main->getSetupView().isVisible());
    EXPECT_FALSE(main->getPerformView().isVisible());
    EXPECT_EQ(main->getRail().activeId, "setup");
    EXPECT_TRUE(main->getSetupView().firstRun) << "the setup screen invites the first refresh";
    EXPECT_EQ(main->getSetupView().libraryStatus, "Not built");

    // Writing an index and then rebuilding the component shows that the start mode is chosen when
    // the component is built.
    vren::library::BrowserCard card;
    card.presetId = "p1";
    card.title = "Dawn";
    vren::library::initLibrary(libraryPaths().root);
    ASSERT_TRUE(vren::library::writeIndex({card}, libraryPaths()));
    // The old component is destroyed before the new one is built, so its hooks, timers and windows
    // are gone before create() installs new ones.
    main.reset();
    create();
    EXPECT_EQ(main->getMode(), Mode::Perform);
    EXPECT_TRUE(main->getPerformView().isVisible());
    EXPECT_EQ(main->getRail().activeId, "perform");
    // The library is read off the message thread and reaches the browser a moment after the start.
    EXPECT_TRUE(pumpUntil([&] { return main->getPresetBrowser().getCards().size() == 1u; }))
        << "the browser opened the library";
}

TEST_F(Main, ALibraryChangedOnDiskIsShownWithoutARestart)
{
    // A refresh run from a terminal, or a folder synced from elsewhere, while the window is open.
    const auto cards = [](std::initializer_list<const char*> titles)
    {
        // Each title is used for both the preset id and the title, so every card is distinct.
        std::vector<vren::library::BrowserCard> made;
        for (const auto* title : titles)
        {
            vren::library::BrowserCard card;
            card.presetId = title;
            card.title = title;
            made.push_back(card);
        }
        return made;
    };
    // Nothing has been written yet, so the browser starts empty.
    EXPECT_TRUE(main->getPresetBrowser().getCards().empty());
    vren::library::initLibrary(libraryPaths().root);
    ASSERT_TRUE(vren::library::writeIndex(cards({"Dawn", "Dusk"}), libraryPaths()));
    vren::library::PluginCard plugin;
    plugin.pluginId = "olvar-labs-bloom";
    plugin.product = "Bloom";
    ASSERT_TRUE(vren::library::writePluginIndex({plugin}, libraryPaths()));
    // Runs the message loop for a fixed time instead of waiting on a condition, giving the
    // component's check of the library files time to notice the new indexes.
    olvar::testing::runMessageLoop(std::chrono::milliseconds(1500));
    EXPECT_EQ(main->getPresetBrowser().getCards().size(), 2u);
    EXPECT_EQ(main->getPluginBrowser().getCards().size(), 1u);
    EXPECT_FALSE(main->getSetupView().firstRun) << "the setup screen no longer asks for the first refresh";

    // A third card in the rewritten index shows that an index already being shown is read again
    // when it changes.
    ASSERT_TRUE(vren::library::writeIndex(cards({"Dawn", "Dusk", "Night"}), libraryPaths()));
    olvar::testing::runMessageLoop(std::chrono::milliseconds(1500));
    EXPECT_EQ(main->getPresetBrowser().getCards().size(), 3u);

    // Deleting the browser index empties the preset browser rather than leaving the last cards
    // shown.
    std::filesystem::remove(libraryPaths().index / "browser-index.json");
    olvar::testing::runMessageLoop(std::chrono::milliseconds(1500));
    EXPECT_TRUE(main->getPresetBrowser().getCards().empty()) << "a library taken away is not shown on";
}

TEST_F(Main, RailEntriesSwitchScreensAndOverlays)
{
    // onSelect is the callback the rail's own buttons use, so these calls take the same path as a
    // click.
    main->getRail().onSelect("browse");
    EXPECT_EQ(main->getMode(), Mode::Browse);
    EXPECT_TRUE(main->getPresetBrowser().isVisible());

    // The plugin browser replaces the preset browser rather than opening over it.
    main->getPresetBrowser().onShowPlugins();
    EXPECT_TRUE(main->getPluginBrowser().isVisible());
    EXPECT_FALSE(main->getPresetBrowser().isVisible());

    main->getRail().onSelect("edit");
    EXPECT_TRUE(main->getEditView().isVisible());
    EXPECT_FALSE(main->getPluginBrowser().isVisible());

    // "browse" always comes back to the presets, unfiltered, even after the plugins tab was shown.
    main->openBrowse("fx");
    main->getPresetBrowser().onShowPlugins();
    main->getRail().onSelect("browse");
    EXPECT_TRUE(main->getPresetBrowser().isVisible());
    EXPECT_FALSE(main->getPluginBrowser().isVisible());
    EXPECT_EQ(main->getPresetBrowser().getKindFilter(), "");
    EXPECT_EQ(main->getPluginBrowser().getKindFilter(), "");

    // The set panel and the sequencer info are overlays: they open on top of the current mode
    // until a mode change closes them.
    main->getRail().onSelect("set");
    EXPECT_TRUE(main->getSetPanel().isVisible());
    main->getRail().onSelect("seq");
    EXPECT_TRUE(main->getSeqInfo().isVisible());
    main->getRail().onSelect("perform");
    EXPECT_FALSE(main->getSetPanel().isVisible()) << "a mode change closes the overlays";
    EXPECT_FALSE(main->getSeqInfo().isVisible());
    EXPECT_TRUE(main->getPerformView().isVisible());

    // Ids that the rail knows nothing about are ignored.
    main->getRail().onSelect("unknown entry");
    EXPECT_TRUE(main->getPerformView().isVisible()) << "an entry without content changes nothing";
}

TEST_F(Main, CustomRailContentReplacesTheScreensUntilTheNextMode)
{
    // Only "mixer" has custom content; every other id gets null, which leaves that entry to the
    // built-in screens.
    struct CustomRail : olvar::rack::ui::RailModel
    {
        std::vector<olvar::rack::ui::RailEntry> list{{"perform", "Perform"}, {"mixer", "Mixer"}};
        juce::Component mixer;
        const std::vector<olvar::rack::ui::RailEntry>& entries() const override { return list; }
        juce::Component* contentFor(const juce::String& id) override
        {
            // The content is owned by the rail model, not by MainComponent, which is why main is
            // reset before custom goes out of scope.
            return id == "mixer" ? &mixer : nullptr;
        }
    } custom;
    main.reset();
    // The third constructor argument is the rail model, as in create().
    main = std::make_unique<MainComponent>(model, nullptr, &custom, nullptr);
    main->setMode(Mode::Perform);
    main->activateRailEntry("mixer");
    EXPECT_TRUE(custom.mixer.isVisible());
    EXPECT_FALSE(main->getPerformView().isVisible());
    EXPECT_EQ(main->getMode(), Mode::Perform) << "custom content does not change the mode";
    EXPECT_EQ(main->getActiveRailEntry(), "mixer");
    // The custom content takes the same bounds as the built-in screens, so it fills exactly the
    // area the perform view occupies.
    EXPECT_EQ(custom.mixer.getBounds(), main->getPerformView().getBounds());

    // Controller rail navigation counts the top group: entry 1 is the mixer.
    main->setMode(Mode::Perform);
    // setMode hides the custom content again, so the controller step below starts from the perform
    // screen.
    EXPECT_FALSE(custom.mixer.isVisible());
    main->handleControllerAction({0, 0, 7, 2, 0, 1, 127});
    EXPECT_TRUE(custom.mixer.isVisible());
    main.reset(); // before the rail model goes
}

TEST_F(Main, AddingAnEffectSelectsTheVoiceAndOpensTheBrowsersOnEffects)
{
    // A loaded voice and one effect, with the effect selected, so the test can see the selection
    // moved.
    loadSynth(0);
    addEffect(0);
    track(0).selected = {SlotKind::Fx, 0};
    main->setMode(Mode::Perform);
    // The view's own "+ FX" callback; it moves the selection to the voice before switching to
    // Browse with both browsers filtered to effects.
    main->getPerformView().onAddFx();
    EXPECT_EQ(track(0).selected.kind, SlotKind::Voice);
    EXPECT_EQ(main->getMode(), Mode::Browse);
    EXPECT_TRUE(main->getPresetBrowser().isVisible());
    EXPECT_EQ(main->getPresetBrowser().getKindFilter(), "fx");
    EXPECT_EQ(main->getPluginBrowser().getKindFilter(), "fx");
    // The plugin browser's filter is locked, not just set, so the user cannot leave the effects
    // kind while choosing an effect.
    EXPECT_TRUE(main->getPluginBrowser().isKindLocked());
}

TEST_F(Main, KeyboardShortcutsReachTheirActions)
{
    // The shortcuts open dialogs through the chooser hook, so each one leaves a record in
    // dialogs.seen.
    EXPECT_TRUE(main->keyPressed(juce::KeyPress('s', juce::ModifierKeys::commandModifier, 0)));
    ASSERT_EQ(dialogs.seen.size(), 1u);
    EXPECT_EQ(dialogs.seen[0].title, "Save set as") << "no set file yet: save asks where";
    EXPECT_TRUE(main->keyPressed(juce::KeyPress('o', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ(dialogs.seen.back().title, "Load set");
    EXPECT_TRUE(main->keyPressed(juce::KeyPress('p', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ(dialogs.seen.back().title, "Load a VST3 into the selected slot (VOICE or FX)");
    // Escape is handled (true) but opens no dialog.
    EXPECT_TRUE(main->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    // An unbound key returns false, which in JUCE lets the key go on to other listeners.
    EXPECT_FALSE(main->keyPressed(juce::KeyPress('x')));
    // Three dialogs from the three command shortcuts; Escape and the unbound key added none.
    EXPECT_EQ(dialogs.seen.size(), 3u);
}

// ---------------------------------------------------------------------------------------------------
// What refresh shows

TEST_F(Main, ThePictureNamesTheSelectedSlotAndDropsALockThatNoLongerPlays)
{
    // The second argument is the keyboard-lock track to show; -1 is no lock. With an empty rack,
    // the title names the empty voice and the first track.
    auto picture = vren::app::pictureOf(rack(), -1, model.controller().snapshots(), model.host());
    EXPECT_EQ(picture.title, juce::String::fromUTF8("Voice \xe2\x80\x94 empty     \xc2\xb7     track 01"));
    EXPECT_FALSE(picture.hasPlugin);

    loadSynth(2);
    addEffect(2);
    addEffect(2);
    rack().selectedTrack = 2;
    // The second of two effects is selected, so fxIndex is 1 and the title names that effect's
    // plugin.
    track(2).selected = {SlotKind::Fx, 1};
    picture = vren::app::pictureOf(rack(), 2, model.controller().snapshots(), model.host());
    EXPECT_EQ(picture.title, juce::String::fromUTF8("OlvarGainFx     \xc2\xb7     track 03"));
    EXPECT_TRUE(picture.fxSelected);
    EXPECT_TRUE(picture.hasPlugin);
    EXPECT_EQ(picture.fxIndex, 1);
    EXPECT_EQ(picture.midiLockTrack, 2);
    EXPECT_EQ(picture.keyboardTarget, 2);
    // The voice row has eight entries, the width that the controller's row indexes address.
    EXPECT_EQ(picture.voiceRow.size(), 8u);
    EXPECT_FALSE(picture.editDescriptors.empty());

    // Without a slot name, the title falls back to the slot's position, counted from 1.
    track(2).fx[1].name.clear();
    picture = vren::app::pictureOf(rack(), 2, model.controller().snapshots(), model.host());
    EXPECT_EQ(picture.title, juce::String::fromUTF8("FX 2 \xe2\x80\x94 empty     \xc2\xb7     track 03"));

    // The same lock track is passed in, but a voice that is an audio input cannot take notes, so
    // pictureOf reports no lock.
    track(2).voice->targetType = TargetType::AudioInput;
    picture = vren::app::pictureOf(rack(), 2, model.controller().snapshots(), model.host());
    EXPECT_EQ(picture.midiLockTrack, -1) << "a live input cannot hold the keyboard lock";
}

TEST_F(Main, TheLivePollReadsOnlyTheVisibleScreen)
{
    loadSynth(0);
    main->setMode(Mode::Perform);
    // The live host instance, so values can be changed inside the plugin without passing through
    // the model or controller.
    auto instance = model.host().slotInstance(0, {SlotKind::Voice, 0});
    ASSERT_NE(instance, nullptr);
    auto* gain = instance->getParameters()[0];
    // Setting the plugin parameter directly is a change the model does not see; only the live poll
    // brings it to the page.
    gain->setValue(0.9f);
    main->pushLiveRowValues();
    EXPECT_NEAR(knob(main->getPerformView().getSourcePage(), "p0"), 0.9f, 1e-3f);

    main->setMode(Mode::Setup);
    gain->setValue(0.1f);
    // Polling while the perform view is hidden reads nothing, so the knob keeps the earlier 0.9.
    main->pushLiveRowValues();
    EXPECT_NEAR(knob(main->getPerformView().getSourcePage(), "p0"), 0.9f, 1e-3f)
        << "nothing is read for a hidden screen";
    main->setMode(Mode::Perform);
    main->pushLiveRowValues();
    // Back on Perform, the same poll reads the value set while hidden.
    EXPECT_NEAR(knob(main->getPerformView().getSourcePage(), "p0"), 0.1f, 1e-3f);
}

// ---------------------------------------------------------------------------------------------------
// Morph and snapshots

TEST_F(Main, MorphMovesApplyTheFirstAtOnceAndOnlyTheLastPerTick)
{
    // A voice has to be loaded for morph changes to reach the controller.
    loadSynth(0);
    auto& pump = main->getMorphPump();
    auto& perform = main->getPerformView();
    // Three moves in a row: the first is applied at once, and the other two only start the pump.
    perform.onMorphChanged(0.2f);
    perform.onMorphChanged(0.5f);
    perform.onMorphChanged(1.7f);
    EXPECT_FLOAT_EQ(model.controller().snapshots().morph, 0.2f);
    EXPECT_TRUE(pump.isTimerRunning());
    // Calling the tick by hand stands in for the timer firing; the 0.5 in between is never
    // applied, and 1.7 is clamped to 1.0.
    pump.timerCallback();
    EXPECT_FLOAT_EQ(model.controller().snapshots().morph, 1.0f) << "the last request, clamped";
    // A tick with no request waiting stops the timer.
    pump.timerCallback();
    EXPECT_FALSE(pump.isTimerRunning()) << "nothing new: the pump rests";
}

TEST_F(Main, CapturingASideMovesTheMorphToItAndTheBarShowsIt)
{
    loadSynth(0);
    main->setMode(Mode::Perform);
    // The capture goes through the perform view's callback, the same path as its button.
    main->getPerformView().onCaptureSnapshot(SnapshotSlot::A);
    // The pump is stopped by hand so no pending tick changes the morph between the captures and
    // the checks.
    main->getMorphPump().stopTimer();
    track(0).voice->parameters["p0"] = 0.25f;
    // The host's value now differs from the model's 0.25, so the two captured sides hold different
    // values.
    model.host().setParameterValue(0, {SlotKind::Voice, 0}, "p0", 0.8f);
    main->getPerformView().onCaptureSnapshot(SnapshotSlot::B);
    const auto& pair = model.controller().snapshots();
    EXPECT_TRUE(pair.hasA);
    EXPECT_TRUE(pair.hasB);
    // Capturing B moves the morph fully onto B, and the morph bar shows the same position.
    EXPECT_FLOAT_EQ(pair.morph, 1.0f);
    const auto& bar = main->getPerformView().getMorphBar();
    EXPECT_TRUE(bar.hasA && bar.hasB);
    EXPECT_FLOAT_EQ(bar.position, 1.0f);

    main->getMorphPump().stopTimer();
    main->getPerformView().onRecallSnapshot(SnapshotSlot::A);
    // Recalling A moves the morph to the A end.
    EXPECT_FLOAT_EQ(model.controller().snapshots().morph, 0.0f);
}

// ---------------------------------------------------------------------------------------------------
// Hardware controls

TEST_F(Main, SlotSteppingWalksVoiceAndEffectsAndWraps)
{
    loadSynth(0);
    addEffect(0);
    addEffect(0);
    main->setMode(Mode::Perform);
    track(0).selected = {SlotKind::Voice, 0};
    // The action the routers deliver for "next slot"; the same value is sent for every step below.
    const Action next{0, 0, 6, 2, 0, 0, 127};
    // The walk goes through the voice and then each effect in order, and after the last effect it
    // wraps back to the voice.
    const std::vector<SlotSelection> expected{{SlotKind::Fx, 0}, {SlotKind::Fx, 1}, {SlotKind::Voice, 0}};
    for (const auto& want : expected)
    {
        main->handleControllerAction(next);
        EXPECT_EQ(track(0).selected, want);
    }
    // "Previous" from the voice wraps to the last effect.
    main->handleControllerAction({0, 0, 5, 2, 0, 0, 127});
    EXPECT_EQ(track(0).selected, (SlotSelection{SlotKind::Fx, 1}))
        << "previous from the voice wraps to the end";

    // No voice and one effect: nothing to step to.
    rack().selectedTrack = 1;
    addEffect(1);
    track(1).selected = {SlotKind::Fx, 0};
    main->handleControllerAction(next);
    EXPECT_EQ(track(1).selected, (SlotSelection{SlotKind::Fx, 0}));
}

TEST_F(Main, TrackActionsClampAndIgnoreWhatIsOutOfRange)
{
    struct Case
    {
        Action action;
        int from;
        int expected;
    };
    // Each case pairs a starting track with the track expected after the action: a direct pick of
    // 9 from 0; picks of 16 and -1 that leave track 4 selected; a step down that stays at 0 and
    // takes 5 to 4; a step up that stays at 15 and takes 14 to 15.
    const Case cases[] = {
        {{0, 0, 0, 2, 0, 9, 127}, 0, 9},   {{0, 0, 0, 2, 0, 16, 127}, 4, 4},
        {{0, 0, 0, 2, 0, -1, 127}, 4, 4},  {{0, 0, 3, 2, 0, 0, 127}, 0, 0},
        {{0, 0, 3, 2, 0, 0, 127}, 5, 4},   {{0, 0, 4, 2, 0, 0, 127}, 15, 15},
        {{0, 0, 4, 2, 0, 0, 127}, 14, 15},
    };
    for (const auto& c : cases)
    {
        rack().selectedTrack = c.from;
        main->handleControllerAction(c.action);
        // The failure message names the action's target and the starting track, so a failing case
        // can be found among the seven.
        EXPECT_EQ(rack().selectedTrack, c.expected) << "target " << c.action.target << " from " << c.from;
    }
    // Mute and solo act on the selected track, here track 3.
    rack().selectedTrack = 3;
    main->handleControllerAction({0, 0, 8, 2, 0, 0, 127});
    main->handleControllerAction({0, 0, 9, 2, 0, 0, 127});
    EXPECT_TRUE(track(3).muted);
    EXPECT_TRUE(track(3).soloed);
    // The perform card shows the mute immediately, without a separate refresh call.
    EXPECT_TRUE(main->getPerformView().getCard(3).muted) << "the cards follow at once";
}

TEST_F(Main, RelativeKnobsStepAndAbsoluteKnobsTakeOverSoftly)
{
    loadSynth(0);
    main->setMode(Mode::Perform);
    const SlotSelection voice{SlotKind::Voice, 0};
    // The start value is set through the controller, so the model, the host and the pickup state
    // all agree on 0.98.
    model.controller().apply(vren::core::SetParameter{0, voice, "p0", 0.98f});

    // Two's complement +4 from 0.98 ends at 1.0; a step that decodes to 0 changes nothing.
    main->handleControllerAction({1, 0, 1, 2, 1, 0, 4});
    EXPECT_FLOAT_EQ(stored(0, voice, "p0"), 1.0f);
    main->handleControllerAction({1, 0, 1, 2, 1, 0, 0});
    EXPECT_FLOAT_EQ(stored(0, voice, "p0"), 1.0f);
    EXPECT_NEAR(knob(main->getPerformView().getSourcePage(), "p0"), 1.0f, 1e-6f) << "the page follows";

    // Absolute: the first move only picks the knob up; the next one moves the parameter.
    model.controller().apply(vren::core::SetParameter{0, voice, "p1", 0.5f});
    main->handleControllerAction({2, 3, 1, 2, 0, 1, 40});
    // The first absolute message at 40 only picks the knob up; the stored value stays at the 0.5
    // set above.
    EXPECT_FLOAT_EQ(stored(0, voice, "p1"), 0.5f);
    main->handleControllerAction({2, 3, 1, 2, 0, 1, 80});
    // A second message at 80, higher than the picked-up 40, moves the parameter above 0.5.
    EXPECT_GT(stored(0, voice, "p1"), 0.5f);

    // Nothing to move: an index outside the row, or an effect macro without effects.
    const auto before = track(0).voice->parameters;
    main->handleControllerAction({1, 0, 1, 2, 1, 8, 4});
    main->handleControllerAction({1, 1, 2, 2, 1, 0, 4});
    EXPECT_EQ(track(0).voice->parameters, before);
}

TEST_F(Main, TheKeyboardLockHoldsOnlyAnInstrumentAndFollowsTheVoice)
{
    loadSynth(2);
    rack().selectedTrack = 2;
    // Locks the selected track, which holds an instrument.
    main->doToggleMidiLock();
    EXPECT_EQ(main->getMidiLockTrack(), 2);
    rack().selectedTrack = 5;
    // After the selection moves to track 5, refresh keeps the lock on track 2, and notes still go
    // there.
    main->refresh();
    EXPECT_EQ(main->keyboardTarget(), 2) << "the lock outlives a change of track";
    EXPECT_TRUE(main->getPerformView().getCard(2).midiLocked);

    // Locking a live input does nothing.
    main->doAssignLiveInput(0, "In 1-2", "");
    main->doToggleMidiLock();
    EXPECT_EQ(main->getMidiLockTrack(), 2);

    // Removing the locked track's voice releases the lock at the next refresh.
    rack().selectedTrack = 2;
    // Without a voice, the lock on track 2 is released; with no lock, the keyboard follows the
    // selected track, which is 2 again.
    main->doRemoveSource();
    EXPECT_EQ(main->getMidiLockTrack(), -1);
    EXPECT_EQ(main->keyboardTarget(), 2);
}

// ---------------------------------------------------------------------------------------------------
// Track and slot actions

TEST_F(Main, BypassMoveAndRemoveKeepModelHostAndSelectionInStep)
{
    loadSynth(0);
    main->setMode(Mode::Perform);
    track(0).selected = {SlotKind::Voice, 0};
    // The voice has no bypass, and the call must not create an effect slot either.
    main->doBypass();
    EXPECT_TRUE(track(0).fx.empty()) << "the voice has no bypass";

    for (int i = 0; i < 3; ++i)
        addEffect(0);
    for (int i = 0; i < 3; ++i)
        track(0).fx[static_cast<std::size_t>(i)].name = "E" + std::to_string(i);
    // The engine graph is compared by pointer: bypassing an effect builds a new graph that routes
    // around it.
    const auto* graphBefore = model.engine().currentGraph();
    track(0).selected = {SlotKind::Fx, 1};
    main->getPerformView().onToggleBypass();
    EXPECT_TRUE(track(0).fx[1].bypassed);
    EXPECT_NE(model.engine().currentGraph(), graphBefore) << "the graph routes around the effect";

    auto e1 = model.host().slotInstance(0, {SlotKind::Fx, 1});
    // With 1, the selected effect moves one place later: E1 goes from index 1 to 2, and the
    // selection and the host instance go with it.
    main->doMoveFx(1);
    EXPECT_EQ(track(0).fx[2].name, "E1");
    EXPECT_EQ(track(0).selected, (SlotSelection{SlotKind::Fx, 2})) << "the moved effect stays selected";
    EXPECT_EQ(model.host().slotInstance(0, {SlotKind::Fx, 2}), e1) << "the instance follows its slot";
    // The selection is now the last effect, so a second move finds no place to go.
    main->doMoveFx(1);
    EXPECT_EQ(track(0).fx[2].name, "E1") << "the last effect cannot move later";

    // Removing effect 0 of 3 selects the one that moved up; the last of 2 selects the new last; the only
    // one selects the voice position.
    main->getPerformView().onSelectFx(0);
    main->doRemoveFx();
    EXPECT_EQ(track(0).fx.size(), 2u);
    EXPECT_EQ(track(0).selected, (SlotSelection{SlotKind::Fx, 0}));
    main->getPerformView().onSelectFx(1);
    main->doRemoveFx();
    EXPECT_EQ(track(0).selected, (SlotSelection{SlotKind::Fx, 0}));
    main->doRemoveFx();
    EXPECT_TRUE(track(0).fx.empty());
    EXPECT_EQ(track(0).selected, (SlotSelection{SlotKind::Voice, 0}));
    // The host released the plugin of the removed effect as well.
    EXPECT_FALSE(model.host().hasPlugin(0, {SlotKind::Fx, 0}));

    addEffect(0);
    // One effect remains after the voice is removed, yet the selection stays on the voice
    // position.
    main->doRemoveSource();
    EXPECT_FALSE(track(0).voice.has_value());
    EXPECT_FALSE(model.host().hasPlugin(0, {SlotKind::Voice, 0}));
    EXPECT_EQ(track(0).selected, (SlotSelection{SlotKind::Voice, 0}))
        << "+ source is offered, not the effect";
}

// A removed voice comes back with Ctrl+Z as the same plugin, and goes again with Ctrl+Shift+Z or the rail's
// menu, which names each step; each step is said over the screen.
TEST_F(Main, UndoAndRedoFromTheKeysAndTheRailMenuNameWhatTheyTakeBack)
{
    const auto command = juce::ModifierKeys::commandModifier;
    // Builds the rail menu anew on each call and keeps the text and enabled state of every item
    // that is not a separator, so each call shows the undo state at that moment.
    const auto menuItems = [&]
    {
        std::vector<std::pair<juce::String, bool>> items;
        const auto menu = main->railMenu();
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (!it.getItem().isSeparator)
                items.emplace_back(it.getItem().text, it.getItem().isEnabled);
        return items;
    };
    // With nothing done yet, "Undo" appears without a step name and is disabled.
    EXPECT_EQ(menuItems().front(), std::make_pair(juce::String("Undo"), false)) << "nothing to undo yet";

    loadSynth(0);
    main->setMode(Mode::Perform);
    // The instance is kept so undo can be checked to restore this same object, not a fresh load.
    const auto synth = model.host().slotInstance(0, {SlotKind::Voice, 0});
    main->doRemoveSource();
    ASSERT_FALSE(track(0).voice.has_value());

    // Command-Z is handled by the key handler and undoes the removal.
    EXPECT_TRUE(main->keyPressed(juce::KeyPress('z', command, 0)));
    ASSERT_TRUE(track(0).voice.has_value());
    EXPECT_EQ(model.host().slotInstance(0, {SlotKind::Voice, 0}), synth) << "the same plugin, with its sound";
    EXPECT_EQ(main->outcomeBanner().message(), "Undone: Remove OlvarTestSynth");

    const auto items = menuItems();
    ASSERT_GE(items.size(), 6u);
    // After the undo, the next undo step is the load and the redo step is the removal, each named
    // after the plugin.
    EXPECT_EQ(items[0], std::make_pair(juce::String("Undo Load OlvarTestSynth"), true));
    EXPECT_EQ(items[1], std::make_pair(juce::String("Redo Remove OlvarTestSynth"), true));
    EXPECT_EQ(items[2].first, "New set");

    // Menu item ids count from 1 here, so 2 picks the second item, which is Redo.
    main->railMenuChosen(2); // Redo
    EXPECT_FALSE(track(0).voice.has_value());
    EXPECT_EQ(main->outcomeBanner().message(), "Redone: Remove OlvarTestSynth");
    // Undoes the redone removal again, and Command-Shift-Z redoes it, ending with no voice and
    // nothing left to redo.
    EXPECT_TRUE(main->keyPressed(juce::KeyPress('z', command, 0)));
    EXPECT_TRUE(main->keyPressed(juce::KeyPress('z', command | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE(track(0).voice.has_value());
    EXPECT_FALSE(main->getSession().canRedo());
}

// "+ FX" on a full chain says why over the screen instead of opening the browser.
TEST_F(Main, AddingAnEffectToAFullChainSaysWhyAndStaysOnPerform)
{
    loadSynth(0);
    // Fills the chain to the track's effect limit with placeholders loaded with the gain plugin.
    for (std::size_t i = 0; i < vren::core::Track::maxEffects; ++i)
        addEffect(0);
    main->setMode(Mode::Perform);
    // With the chain full, "+ FX" stays on Perform and reports a failure instead of opening the
    // browser.
    main->getPerformView().onAddFx();
    EXPECT_EQ(main->getMode(), Mode::Perform);
    EXPECT_EQ(main->outcomeBanner().message(), "Track 1 already has 16 effects: remove one first.");
    EXPECT_EQ(main->outcomeBanner().kind(), OutcomeBanner::Kind::failure);
}

TEST_F(Main, ALiveInputBecomesTheVoiceNamedByItsDevice)
{
    loadSynth(4);
    rack().selectedTrack = 4;
    // The first argument is the input's channel base (2 here); the pair name becomes the preset
    // name, while the slot's name is the same for every live input.
    main->doAssignLiveInput(2, "In 3-4", "");
    ASSERT_TRUE(track(4).voice.has_value());
    EXPECT_EQ(track(4).voice->name, "Audio input");
    EXPECT_EQ(track(4).voice->presetName, "In 3-4");
    EXPECT_EQ(track(4).voice->inputChannelBase, 2);
    EXPECT_EQ(track(4).voice->targetType, TargetType::AudioInput);
    EXPECT_FALSE(model.host().hasPlugin(4, {SlotKind::Voice, 0})) << "the instrument was released";

    // Picking a pair in the source picker sets the input through the same path and closes the
    // picker.
    main->getSourcePicker().onPickPair(0, "In 1-2");
    EXPECT_EQ(track(4).voice->presetName, "In 1-2");
    EXPECT_FALSE(main->getSourcePicker().isVisible());
}

TEST_F(Main, TheEditorWindowIsOneWindowThatClosesWithItsPlugin)
{
    // The atoms are interned only when a display can be reached, so without one the editor window
    // cannot open.
    ASSERT_TRUE(windowManagerAtoms) << "this test needs a display";
    loadSynth(0);
    main->doEditPlugin();
    auto* window = main->getEditorWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "OlvarTestSynth");
    // Asking again for the same slot returns the window already open rather than a second one.
    main->doEditPlugin();
    EXPECT_EQ(main->getEditorWindow(), window) << "the same slot brings its window to front";

    // Values changed in the plugin's own editor reach the model when the window closes.
    model.host().slotInstance(0, {SlotKind::Voice, 0})->getParameters()[0]->setValue(0.125f);
    // Closing copies the values from the plugin's editor into the model, but the window is deleted
    // later, from the message loop, which is why it is still there until the pump below.
    window->closeButtonPressed();
    EXPECT_NEAR(stored(0, {SlotKind::Voice, 0}, "p0"), 0.125f, 1e-6f);
    EXPECT_NE(main->getEditorWindow(), nullptr) << "never deleted inside its own close handler";
    pumpMessages();
    EXPECT_EQ(main->getEditorWindow(), nullptr);

    // A new plugin in the slot takes the old one's editor with it at once.
    main->doEditPlugin();
    ASSERT_NE(main->getEditorWindow(), nullptr);
    // Loading over the slot closes its editor at once, without a message pump.
    loadSynth(0);
    EXPECT_EQ(main->getEditorWindow(), nullptr);

    // So does a new set.
    addEffect(0);
    main->doEditPlugin();
    ASSERT_NE(main->getEditorWindow(), nullptr);
    // A new set closes the editor that was open on the effect.
    main->doNewSet();
    EXPECT_EQ(main->getEditorWindow(), nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Loading plugins and presets

struct PresetFixture
{
    // The library folder sits below the private HOME; the state file's path inside it matches the
    // card's loadRef.
    juce::File library = vren::app::libraryDir();
    juce::File synthState = library.getChildFile("plugin-states/synth-warm.vststate");

    // "vren_state" is the load mechanism the tests load successfully; the unsupported-state case
    // replaces it with "fxp".
    vren::library::BrowserCard card(const std::string& product, const std::string& kind = "instrument") const
    {
        vren::library::BrowserCard c;
        c.presetId = "warm";
        c.title = "Warm";
        c.vendor = "Olvar Labs";
        c.product = product;
        c.kind = kind;
        c.loadMechanism = "vren_state";
        c.loadRef = "plugin-states/synth-warm.vststate";
        return c;
    }
};

TEST_F(Main, PresetLoadsReportEachOutcome)
{
    PresetFixture presets;
    (void)presets.synthState.getParentDirectory().createDirectory();
    loadSynth(9);
    // The sidecar is made from the synth on track 9 with p0 at 0.3; the preset loads below go to
    // the selected track 0, where that 0.3 can only come from the file.
    model.host().setParameterValue(9, {SlotKind::Voice, 0}, "p0", 0.3f);
    ASSERT_TRUE(model.host().saveSlotState(9, {SlotKind::Voice, 0}, presets.synthState));
    auto& status = main->getPresetBrowser().statusLabel;

    // Nothing to load from: no path, no remembered location.
    auto card = presets.card("OlvarTestSynth");
    // The card has no plugin path, and no location has been remembered, so the plugin cannot be
    // resolved.
    main->doLoadPreset(card, presets.synthState, {});
    EXPECT_EQ(status.getText(),
              juce::String::fromUTF8("Couldn't resolve OlvarTestSynth \xe2\x80\x94 Refresh Library  "
                                     "(Alt-click LOAD to locate it)"));

    // Through the card's plugin path, into the voice.
    card.pluginPath = synthBundle.getFullPathName().toStdString();
    main->doLoadPreset(card, presets.synthState, {});
    EXPECT_EQ(status.getText(), juce::String::fromUTF8("Loaded OlvarTestSynth \xe2\x86\x92 Warm"));
    EXPECT_EQ(track(0).voice->presetName, "Warm");
    EXPECT_NEAR(stored(0, {SlotKind::Voice, 0}, "p0"), 0.3f, 1e-6f) << "the state's values reach the model";

    // The same product again only applies the state.
    const auto instance = model.host().slotInstance(0, {SlotKind::Voice, 0});
    // The same product is already in the voice, so only the state is applied, and the host keeps
    // the same instance.
    main->doLoadPreset(card, presets.synthState, {});
    EXPECT_EQ(status.getText(), "Loaded Warm into Voice");
    EXPECT_EQ(model.host().slotInstance(0, {SlotKind::Voice, 0}), instance);

    // Unsupported states and missing sidecars, each after the plugin is loaded.
    auto other = presets.card("OlvarTestSynth");
    other.loadMechanism = "fxp";
    main->doLoadPreset(other, presets.synthState, {});
    EXPECT_EQ(status.getText(), "Unsupported preset state.");
    EXPECT_EQ(main->outcomeBanner().message(), "Unsupported preset state.") << "also where the window goes";
    EXPECT_EQ(main->outcomeBanner().kind(), OutcomeBanner::Kind::failure);
    // A state path that does not exist gives "Missing sidecar."
    main->doLoadPreset(card, presets.library.getChildFile("plugin-states/gone.vststate"), {});
    EXPECT_EQ(status.getText(), "Missing sidecar.");

    // A card for another product loads its plugin over the slot and notes the mismatch when the plugin's
    // name does not contain the product.
    auto pad = presets.card("Pad");
    pad.pluginPath = card.pluginPath;
    main->doLoadPreset(pad, presets.synthState, {});
    EXPECT_EQ(status.getText(),
              juce::String::fromUTF8("Loaded Pad \xe2\x86\x92 Warm  \xe2\x80\x94 (preset is for Pad, "
                                     "plugin is OlvarTestSynth)"));
}

TEST_F(Main, EffectPresetsGoIntoTheSelectedEffectOrANewOne)
{
    PresetFixture presets;
    (void)presets.synthState.getParentDirectory().createDirectory();
    // An effect state is saved from track 15, and the effect is then removed from both model and
    // host, so only the file on disk is left.
    addEffect(15);
    ASSERT_TRUE(model.host().saveSlotState(15, {SlotKind::Fx, 0}, presets.synthState));
    track(15).fx.clear();
    model.host().removeFxSlot(15, 0);

    auto card = presets.card("OlvarGainFx", "fx");
    card.pluginPath = gainBundle.getFullPathName().toStdString();
    loadSynth(0);
    track(0).selected = {SlotKind::Voice, 0};
    // With the voice selected, an effect preset adds a new effect and selects it.
    main->doLoadPreset(card, presets.synthState, {});
    ASSERT_EQ(track(0).fx.size(), 1u) << "the voice was selected: a new effect";
    EXPECT_EQ(track(0).selected, (SlotSelection{SlotKind::Fx, 0}));
    EXPECT_TRUE(model.host().hasPlugin(0, {SlotKind::Fx, 0}));

    addEffect(0);
    main->getPerformView().onSelectFx(1);
    // With the second effect selected, the preset replaces it; the status names the slot counting
    // from 1.
    main->doLoadPreset(card, presets.synthState, {});
    EXPECT_EQ(track(0).fx.size(), 2u) << "a selected effect is replaced, not added to";
    EXPECT_EQ(main->getPresetBrowser().statusLabel.getText(), "Loaded Warm into FX 2");

    // An instrument preset moves the selection to the voice.
    auto synthCard = presets.card("Nothing here");
    // An instrument card moves the selection to the voice.
    main->doLoadPreset(synthCard, presets.synthState, {});
    EXPECT_EQ(track(0).selected, (SlotSelection{SlotKind::Voice, 0}));

    // Unresolved: the placeholder stays.
    auto lost = presets.card("Lost Reverb", "fx");
    track(0).selected = {SlotKind::Voice, 0};
    // The card has no path and cannot be resolved, so the placeholder added for it stays, named
    // "FX".
    main->doLoadPreset(lost, presets.synthState, {});
    EXPECT_EQ(track(0).fx.size(), 3u);
    EXPECT_EQ(track(0).fx.back().name, "FX");
}

TEST_F(Main, ALocatedPluginIsRememberedAndACancelledLocateSaysSo)
{
    PresetFixture presets;
    (void)presets.synthState.getParentDirectory().createDirectory();
    loadSynth(9);
    ASSERT_TRUE(model.host().saveSlotState(9, {SlotKind::Voice, 0}, presets.synthState));
    const auto card = presets.card("OlvarTestSynth");
    // Holding Alt makes the load ask for the plugin's location.
    const juce::ModifierKeys option(juce::ModifierKeys::altModifier);

    // No answer is queued, so the locate dialog is cancelled and the load stops.
    main->doLoadPreset(card, presets.synthState, option);
    ASSERT_EQ(dialogs.seen.size(), 1u);
    EXPECT_EQ(dialogs.seen[0].title, "Locate plugin for Olvar Labs OlvarTestSynth");
    EXPECT_EQ(main->getPresetBrowser().statusLabel.getText(), "Load cancelled.");

    // Queuing the synth bundle answers the next locate dialog with it.
    dialogs.answers.push_back(synthBundle);
    main->doLoadPreset(card, presets.synthState, option);
    EXPECT_EQ(main->getPresetBrowser().statusLabel.getText(),
              juce::String::fromUTF8("Loaded OlvarTestSynth \xe2\x86\x92 Warm"));

    // Next time without the key and without a dialog: the location was remembered (and persisted).
    main->doRemoveSource();
    main->doLoadPreset(card, presets.synthState, {});
    EXPECT_EQ(dialogs.seen.size(), 2u);
    EXPECT_TRUE(model.host().hasPlugin(0, {SlotKind::Voice, 0}));
    // A new cache read from the support folder finds the location by the vendor and product slug,
    // so it was written to disk, not only kept in memory.
    PluginPathCache reread(vren::app::supportDir());
    EXPECT_TRUE(reread.resolve(vren::asset::assetSlug("Olvar Labs", "OlvarTestSynth")).has_value());
}

TEST_F(Main, PluginCardsLoadAfterTheStatusIsShown)
{
    main->setMode(Mode::Browse);
    vren::library::PluginCard card;
    card.vendor = "Olvar Labs";
    card.product = "OlvarGainFx";
    card.type = "fx";
    // The card has no path, so the plugin browser reports it as unavailable.
    main->doLoadPluginCard(card, {});
    EXPECT_EQ(main->getPluginBrowser().statusLabel.getText(),
              juce::String::fromUTF8("OlvarGainFx isn't available yet. Refresh Library, or hold Alt while "
                                     "tapping to locate it."));

    card.path = gainBundle.getFullPathName().toStdString();
    model.host().installedPlugins().addFile(card.path); // an installed plugin, as the library's registry says
    main->doLoadPluginCard(card, {});
    EXPECT_EQ(main->getPluginBrowser().statusLabel.getText(),
              juce::String::fromUTF8("Loading OlvarGainFx\xe2\x80\xa6"));
    // Loading is deferred to the next message after the status is shown, but the placeholder slot
    // is added at once.
    EXPECT_FALSE(model.host().hasPlugin(0, {SlotKind::Fx, 0})) << "the load waits for the next message";
    ASSERT_EQ(track(0).fx.size(), 1u) << "the placeholder is there at once";
    pumpMessages();
    EXPECT_TRUE(model.host().hasPlugin(0, {SlotKind::Fx, 0}));
    EXPECT_EQ(track(0).fx[0].name, "OlvarGainFx");
    EXPECT_EQ(track(0).fx[0].format, "vst3");
    // Once the plugin is loaded, the component leaves Browse for Perform.
    EXPECT_EQ(main->getMode(), Mode::Perform);

    // A file that is not a plugin: logged, the model untouched.
    LogCapture log;
    // A text file with a .vst3 name: the host refuses it, the failure is logged, and the existing
    // effect keeps its name.
    const auto notAPlugin = home.dir.getChildFile("readme.vst3");
    (void)notAPlugin.replaceWithText("hello");
    EXPECT_FALSE(main->loadSlotFromFile(0, {SlotKind::Fx, 0}, notAPlugin));
    EXPECT_TRUE(log.contains("Vren Rack: VST3 load failed for " + notAPlugin.getFullPathName()));
    EXPECT_EQ(track(0).fx[0].name, "OlvarGainFx");
}

// ---------------------------------------------------------------------------------------------------
// Library refresh

/** Writes an executable shell script standing in for the refresh tool. */
juce::File standInTool(const juce::File& folder, const juce::String& body)
{
    // The script is written with Unix line endings and made executable; the refresher runs it as
    // the tool, with the library folder as its first argument.
    const auto file = folder.getChildFile("vren-refresh");
    (void)file.replaceWithText("#!/bin/sh\n" + body, false, false, "\n");
    (void)file.setExecutePermission(true);
    return file;
}

TEST_F(Main, ARefreshShowsItsProgressAndOpensTheLibraryItBuilt)
{
    // The stand-in "builds" the library by copying an index prepared here into the folder it is given.
    vren::library::BrowserCard card;
    card.presetId = "p1";
    card.title = "Dawn";
    const auto prepared = home.dir.getChildFile("prepared");
    vren::library::initLibrary(prepared.getFullPathName().toStdString());
    ASSERT_TRUE(vren::library::writeIndex(
        {card}, vren::library::LibraryPaths::under(prepared.getFullPathName().toStdString())));
    auto& refresher = main->getRefresher();
    // The script reports progress as "@PROGRESS <percent> <message>" lines and its outcome as an
    // "@RESULT" line, and sleeps briefly before the result so the run stays in progress for a
    // moment.
    refresher.useTool(standInTool(home.dir, "echo '@PROGRESS 40 Scanning plugins'\n"
                                            "mkdir -p \"$1/index\"\n"
                                            "cp '" +
                                                prepared.getFullPathName() +
                                                "/index/browser-index.json' \"$1/index/\"\n"
                                                "echo '@PROGRESS 90 Writing the index'\n"
                                                "sleep 0.3\n"
                                                "echo '@RESULT 1 preset'\n"));
    // What the tool reports reaches the setup screen, in order.
    std::vector<std::pair<double, double>> progress; // reported, then shown
    auto& setup = main->getSetupView();
    // Keeps the refresher's own handler, captured by value, and calls it first, then records the
    // reported fraction next to what the setup view shows, so each pair proves the view kept up.
    refresher.onProgress =
        [&progress, &setup, show = refresher.onProgress](double fraction, juce::String message)
    {
        show(fraction, message);
        progress.emplace_back(fraction, setup.progress);
    };
    setup.onRefresh(false);
    EXPECT_TRUE(setup.running);
    ASSERT_TRUE(pumpUntil([&] { return !setup.running; }));
    // Percentages are divided by 100: 40 is shown as 0.4 and 90 as 0.9.
    EXPECT_EQ(progress, (std::vector<std::pair<double, double>>{{0.4, 0.4}, {0.9, 0.9}}));
    // The text after "@RESULT" becomes the refresh detail on the setup screen.
    EXPECT_EQ(setup.refreshDetail, "1 preset");
    EXPECT_EQ(setup.libraryStatus, "Ready");
    EXPECT_FALSE(setup.firstRun);
    EXPECT_TRUE(pumpUntil([&] { return main->getPresetBrowser().getCards().size() == 1u; }))
        << "the browsers show the new library";

    // A run that is cancelled kills the tool and says so.
    refresher.useTool(standInTool(home.dir, "sleep 30\n"));
    main->startLibraryRefresh(true);
    EXPECT_TRUE(setup.running);
    setup.onCancelRefresh();
    ASSERT_TRUE(pumpUntil([&] { return !setup.running; }));
    EXPECT_EQ(setup.refreshDetail, "Refresh cancelled.");
    // A cancel is reported on the setup screen but not as a banner.
    EXPECT_FALSE(main->outcomeBanner().isVisible()) << "a cancel is the user's own, not a failure to show";

    // One that fails says so over whatever screen is up, in the failure's colour.
    main->setMode(Mode::Perform);
    // The script reports a result and exits with 1; the result text becomes the failure banner
    // over the perform screen.
    refresher.useTool(standInTool(home.dir,
                                  "echo '@RESULT Could not write the library at /x: /x/presets cannot "
                                  "be written'\nexit 1\n"));
    main->startLibraryRefresh(false);
    ASSERT_TRUE(pumpUntil([&] { return !setup.running; }));
    EXPECT_EQ(main->outcomeBanner().message(),
              "Could not write the library at /x: /x/presets cannot be written");
    EXPECT_EQ(main->outcomeBanner().kind(), OutcomeBanner::Kind::failure);
}

// ---------------------------------------------------------------------------------------------------
// Sets

TEST_F(Main, SavingNamesTheSetAfterItsFolderAndSavesAgainWithoutAsking)
{
    loadSynth(0);
    const auto sets = main->setsDir();
    // The answer has no suffix: the set is saved in "Live.vrenrack" and named "Live" after the
    // folder.
    dialogs.answers.push_back(sets.getChildFile("Live"));
    main->doSave();
    ASSERT_EQ(dialogs.seen.size(), 1u);
    // The dialog proposes an untitled set in the sets folder.
    EXPECT_EQ(dialogs.seen[0].initial, sets.getChildFile("Untitled set.vrenrack"));
    const auto folder = sets.getChildFile("Live.vrenrack");
    EXPECT_TRUE(folder.getChildFile("project.json").existsAsFile());
    EXPECT_EQ(model.project().project.name, "Live");
    EXPECT_EQ(main->getCurrentSetFile(), folder);
    // Saving gives the voice a state reference, and the state file is written under the set's
    // plugin-states folder.
    EXPECT_FALSE(track(0).voice->stateRef.empty());
    EXPECT_TRUE(folder.getChildFile("plugin-states").getChildFile(track(0).voice->stateRef).existsAsFile());

    main->keyPressed(juce::KeyPress('s', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ(dialogs.seen.size(), 1u) << "a set that has a folder is saved there";

    // The suffix check ignores case, so an upper-case suffix is not given a second one.
    main->saveSetTo(sets.getChildFile("Other.VRENRACK"));
    EXPECT_TRUE(sets.getChildFile("Other.VRENRACK").isDirectory()) << "no second suffix";
    EXPECT_EQ(model.project().project.name, "Other");
}

// New, Load, a saved set and closing the window ask about unsaved changes: Save (then go on once saved),
// Discard (go on), Cancel (stay). Nothing is asked when nothing changed, and the name shows the difference.
TEST_F(Main, UnsavedChangesAreAskedAboutBeforeTheyCouldBeLost)
{
    // Reads the status bar title, which gains a trailing mark while the set has unsaved changes.
    const auto title = [&] { return main->getPerformView().getStatusBar().title; };
    main->doNewSet();
    EXPECT_TRUE(dialogs.asked.empty()) << "nothing to lose";
    loadSynth(0);
    main->refresh();
    EXPECT_EQ(title(), juce::String::fromUTF8("Untitled set \xe2\x80\xa2"));

    // The reply is Cancel, so the set stays as it is.
    dialogs.replies = {"Cancel"};
    main->doNewSet();
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].message, "Save the changes to Untitled set first?");
    EXPECT_EQ(dialogs.asked[0].buttons, juce::StringArray({"Save", "Discard", "Cancel"}));
    EXPECT_TRUE(model.host().hasPlugin(0, {SlotKind::Voice, 0})) << "cancelled: the set stays";

    // Save: the set has no folder yet, so it asks where; once saved, the new set comes.
    dialogs.replies = {"Save"};
    // The set has no folder yet, so Save opens the chooser, answered with "Kept"; only after that
    // save does the new set replace it.
    dialogs.answers.push_back(main->setsDir().getChildFile("Kept"));
    main->doNewSet();
    EXPECT_TRUE(main->setsDir().getChildFile("Kept.vrenrack/project.json").existsAsFile());
    EXPECT_EQ(model.host().loadedCount(), 0u);
    EXPECT_EQ(model.project().project.name, "Untitled set");
    EXPECT_EQ(title(), "Untitled set") << "nothing unsaved";

    // A save cancelled in its dialog goes nowhere.
    loadSynth(1);
    dialogs.replies = {"Save"};
    // The Save reply opens the chooser, which gets no answer and cancels the save, and the new set
    // does not replace the old one either.
    main->doNewSet(); // the dialog is answered with no file: cancelled
    EXPECT_TRUE(model.host().hasPlugin(1, {SlotKind::Voice, 0}));

    // Opening a saved set, and closing: Discard lets both go on.
    const auto before = dialogs.asked.size();
    // The unsaved change above is asked about once; with no reply queued the answer is Discard,
    // and the saved set opens.
    main->getSetPanel().onOpenSet(main->setsDir().getChildFile("Kept.vrenrack"));
    EXPECT_EQ(dialogs.asked.size(), before + 1);
    EXPECT_EQ(model.project().project.name, "Kept");
    EXPECT_TRUE(model.host().hasPlugin(0, {SlotKind::Voice, 0}));
    bool closed = false;
    // Nothing changed since the open, so the callback runs at once without a question.
    main->requestClose([&] { closed = true; });
    EXPECT_TRUE(closed) << "just opened: nothing to ask";
    EXPECT_EQ(dialogs.asked.size(), before + 1);
    main->doBypass(); // the voice has no bypass: no change
    main->doRemoveSource();
    closed = false;
    dialogs.replies = {"Cancel"};
    // Cancel keeps the window open; the next request gets the default Discard and closes.
    main->requestClose([&] { closed = true; });
    EXPECT_FALSE(closed);
    main->requestClose([&] { closed = true; });
    EXPECT_TRUE(closed) << "discarded";
}

// Unsaved work is kept in a recovery copy; a run that did not end cleanly has it offered at the next start,
// and it comes back as the unsaved work it was. A save or a clean exit leaves nothing to recover.
// A second close while the question is up (a double click on the close button, a window manager asking
// again) waits for the answer instead of stacking another question.
TEST_F(Main, OneUnsavedChangesQuestionAtATime)
{
    loadSynth(0);
    std::vector<vren::ui::FileDialogs::Choice> asked;
    // The hook keeps the callback without answering, so the question stays open while the second
    // close arrives.
    main->questionHook = [&](const vren::ui::FileDialogs::Question&, vren::ui::FileDialogs::Choice choose)
    { asked.push_back(std::move(choose)); };
    int closed = 0;
    main->requestClose([&] { ++closed; });
    // A second close while the question is still open adds no question.
    main->requestClose([&] { ++closed; });
    ASSERT_EQ(asked.size(), 1u);
    // Index 1 is Discard among Save, Discard and Cancel; closed ends at 1, so one answer runs one
    // close.
    asked.front()(1); // Discard
    EXPECT_EQ(closed, 1);
    main->requestClose([&] { ++closed; });
    EXPECT_EQ(asked.size(), 2u) << "answered, the next close asks again";
}

TEST_F(Main, UnsavedWorkIsRecoveredAfterARunThatDidNotEndCleanly)
{
    using vren::app::RackSession;
    // With no recovery copy on disk, nothing is offered.
    main->offerRecovery();
    EXPECT_TRUE(dialogs.asked.empty()) << "nothing to recover";
    // Nothing is unsaved, so keeping recovery writes no copy.
    main->keepRecovery();
    EXPECT_FALSE(RackSession::pendingRecovery()) << "nothing unsaved, nothing written";

    loadSynth(2);
    model.host().setParameterValue(2, {SlotKind::Voice, 0}, "p0", 0.3f);
    // Writes the unsaved set to a recovery folder, which pendingRecovery then reports.
    main->keepRecovery();
    const auto pending = RackSession::pendingRecovery();
    ASSERT_TRUE(pending.has_value());
    const auto document = pending->folder.getChildFile("project.json");
    EXPECT_FALSE(document.loadFileAsString().contains("OlvarGainFx"));
    addEffect(2); // a plugin more: written at once, not 30 s later
    main->keepRecovery();
    EXPECT_TRUE(document.loadFileAsString().contains("OlvarGainFx"));

    // The run is killed: its window never closes. What it left is found by the next one.
    const auto kept = home.dir.getChildFile("kept");
    // Copies the recovery area aside, because the clean exit below removes it.
    ASSERT_TRUE(pending->folder.getParentDirectory().copyDirectoryTo(kept));
    main.reset(); // here a clean exit, which removes the copy ...
    EXPECT_FALSE(RackSession::pendingRecovery());
    ASSERT_TRUE(
        kept.copyDirectoryTo(pending->folder.getParentDirectory())); // ... that a kill would have left
    create();
    main->doNewSet(); // the old model's work is discarded
    ASSERT_EQ(model.host().loadedCount(), 0u);

    // The reply "Recover" accepts the offer.
    dialogs.replies = {"Recover"};
    main->offerRecovery();
    ASSERT_FALSE(dialogs.asked.empty());
    EXPECT_TRUE(dialogs.asked.back().message.startsWith("Recover the unsaved set from "));
    EXPECT_TRUE(model.host().hasPlugin(2, {SlotKind::Voice, 0}));
    EXPECT_TRUE(model.host().hasPlugin(2, {SlotKind::Fx, 0}));
    EXPECT_NEAR(model.host().currentSlotValues(2, {SlotKind::Voice, 0}).at("p0"), 0.3f, 1e-6f);
    EXPECT_EQ(model.project().project.name, "Untitled set");
    // The recovered set has no folder, so the next save asks where.
    EXPECT_EQ(main->getCurrentSetFile(), juce::File()) << "never saved: Save asks where";
    main->refresh();
    EXPECT_TRUE(main->getPerformView().getStatusBar().title.endsWith(juce::String::fromUTF8("\xe2\x80\xa2")))
        << "unsaved work";

    // A successful save removes the recovery copy.
    main->saveSetTo(main->setsDir().getChildFile("Rescued"));
    EXPECT_FALSE(RackSession::pendingRecovery()) << "saved: nothing left to recover";
}

TEST_F(Main, LoadingASetBringsBackItsPluginsSnapshotsAndFolderName)
{
    loadSynth(3);
    model.host().setParameterValue(3, {SlotKind::Voice, 0}, "p0", 0.7f);
    track(3).voice->parameters["p0"] = 0.7f;
    // The snapshot is captured through the component, and the morph pump is stopped so no tick
    // follows.
    main->doCaptureSnapshot(SnapshotSlot::A);
    main->getMorphPump().stopTimer();
    const auto folder = main->setsDir().getChildFile("Stored.vrenrack");
    main->saveSetTo(folder);
    // The document names the set differently from its folder.
    auto document = vren::project::load(folder.getFullPathName().toStdString());
    document.project.name = "Something else";
    vren::project::save(document, folder.getFullPathName().toStdString());

    main->doNewSet();
    EXPECT_EQ(model.project().project.name, "Untitled set");
    EXPECT_FALSE(model.controller().snapshots().hasA);
    EXPECT_EQ(model.host().loadedCount(), 0u);
    EXPECT_EQ(main->getCurrentSetFile(), juce::File());

    main->showSetPanel();
    ASSERT_TRUE(main->getSetPanel().isVisible());
    // Opening from the set panel closes the panel and restores the plugins, values and snapshot A.
    main->getSetPanel().onOpenSet(folder);
    EXPECT_FALSE(main->getSetPanel().isVisible());
    EXPECT_EQ(model.project().project.name, "Stored");
    EXPECT_TRUE(model.host().hasPlugin(3, {SlotKind::Voice, 0}));
    EXPECT_NEAR(model.host().currentSlotValues(3, {SlotKind::Voice, 0}).at("p0"), 0.7f, 1e-6f);
    EXPECT_TRUE(model.controller().snapshots().hasA);
    EXPECT_EQ(main->getCurrentSetFile(), folder);
    EXPECT_EQ(main->getPerformView().getStatusBar().title, "Stored");
}

// A failure is shown over whatever screen is up, in the warning colour, and kept in the failure log.
TEST_F(Main, ASetThatCannotBeReadOrSavedIsShownLoggedAndChangesNothing)
{
    LogCapture log;
    loadSynth(0);
    // A folder with the set suffix but no document in it, so loading it fails.
    const auto notASet = main->setsDir().getChildFile("Empty.vrenrack");
    (void)notASet.createDirectory();
    dialogs.answers.push_back(notASet);
    main->doLoad();
    EXPECT_TRUE(log.contains("Vren Rack load failed: "));
    const auto& banner = main->outcomeBanner();
    EXPECT_TRUE(banner.isVisible());
    EXPECT_EQ(banner.kind(), OutcomeBanner::Kind::failure);
    EXPECT_TRUE(banner.message().startsWith("Couldn't open Empty: ")) << banner.message();
    // The same failure text is also appended to the session's failure log on disk.
    EXPECT_TRUE(vren::app::RackSession::failureLog().loadFileAsString().contains("Couldn't open Empty: "));
    EXPECT_TRUE(model.host().hasPlugin(0, {SlotKind::Voice, 0})) << "the open set plays on";
    EXPECT_EQ(model.project().project.name, "Untitled set");

    // A cancelled dialog changes nothing either.
    main->doLoad();
    EXPECT_TRUE(model.host().hasPlugin(0, {SlotKind::Voice, 0}));

    // A save that cannot be written is logged too.
    const auto blocker = home.dir.getChildFile("file");
    (void)blocker.replaceWithText("x");
    main->saveSetTo(blocker.getChildFile("Inside"));
    EXPECT_TRUE(log.contains("Vren Rack save failed: "));
    EXPECT_EQ(main->getCurrentSetFile(), juce::File());
    EXPECT_TRUE(banner.message().startsWith("Couldn't save Inside: ")) << banner.message();
    EXPECT_EQ(banner.kind(), OutcomeBanner::Kind::failure);

    // What succeeds says so briefly, never in the failure's colour.
    main->saveSetTo(main->setsDir().getChildFile("Fine"));
    EXPECT_EQ(banner.message(), "Saved Fine.");
    EXPECT_EQ(banner.kind(), OutcomeBanner::Kind::news);
    // A success is shown as news and not written to the failure log.
    EXPECT_FALSE(vren::app::RackSession::failureLog().loadFileAsString().contains("Saved Fine."));
}

namespace
{
/** A tmpfs of the given size mounted on a folder for the test's life (unmounted at the end); mounting needs
    the right to, so a test says why it cannot run without it. */
struct SmallFileSystem
{
    // The mount point has to exist before mounting; if the mount fails, mounted stays false and
    // its output is kept in why.
    SmallFileSystem(const juce::File& folder, int kilobytes) : where(folder)
    {
        (void)where.createDirectory();
        // The size is given in kilobytes: 512 gives "size=512k".
        mounted = run("mount -t tmpfs -o size=" + std::to_string(kilobytes) + "k tmpfs");
    }
    ~SmallFileSystem()
    {
        // Lazy unmount detaches the file system even if a file inside is still open.
        if (mounted)
            (void)std::system(("umount -l '" + where.getFullPathName().toStdString() + "'").c_str());
    }
    // Remounts the same point read-only; the file system keeps the contents it already holds.
    bool readOnly() { return run("mount -o remount,ro"); }
    /** Fills what is left with one file, until the file system says it is full. */
    void fill() const
    {
        // Writes 4096-byte blocks until a write comes up short or a flush fails; on 512 KB that is
        // at most 128 blocks, fewer since the saved set already uses space.
        std::FILE* f = std::fopen(where.getChildFile("filler").getFullPathName().toRawUTF8(), "wb");
        if (f == nullptr)
            return;
        const std::vector<char> block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0)
        {
        }
        std::fclose(f);
    }

    juce::File where;
    bool mounted = false;
    std::string why;

private:
    bool run(const std::string& mount)
    {
        // Quotes the folder and merges standard error into the output, so mount's error message
        // lands in why.
        const auto command = mount + " '" + where.getFullPathName().toStdString() + "' 2>&1";
        std::FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return false;
        char line[256];
        // Reads in chunks of up to 255 characters; longer lines arrive in several pieces that join
        // up in why.
        while (std::fgets(line, sizeof line, pipe) != nullptr)
            why += line;
        // Success is an exit status of 0 from the command.
        return pclose(pipe) == 0;
    }
};

/** Every file below the folder with its bytes. */
std::map<std::string, juce::String> filesBelow(const juce::File& folder)
{
    // Keyed by path relative to the folder, so comparing two maps finds added, removed or changed
    // files alike.
    std::map<std::string, juce::String> files;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, true))
        files[file.getRelativePathFrom(folder).toStdString()] = file.loadFileAsString();
    return files;
}
} // namespace

// Saving over a set on a full file system, then on one mounted read-only: each failure is shown over the
// screen, the set stays unsaved, nothing of the set on disk changes, and it opens again as it was saved.
TEST_F(Main, SavesOntoAFullOrReadOnlyFileSystemFailOnScreenAndDamageNothing)
{
    SmallFileSystem disk(home.dir.getChildFile("Stick"), 512);
    // Mounting needs the right to mount; without it the test is skipped and says why.
    if (!disk.mounted)
        GTEST_SKIP() << "a small file system cannot be mounted here: " << disk.why;
    loadSynth(0);
    main->setMode(Mode::Perform);
    const auto set = disk.where.getChildFile("Gig.vrenrack");
    main->saveSetTo(set);
    ASSERT_EQ(main->outcomeBanner().message(), "Saved Gig.");
    // The files of the set as saved, to compare with after each failed save.
    const auto saved = filesBelow(set);
    ASSERT_FALSE(saved.empty());

    const auto& banner = main->outcomeBanner();
    // The first pass fills the disk, the second remounts it read-only; each adds an effect so
    // there is something unsaved to save.
    for (const bool full : {true, false})
    {
        SCOPED_TRACE(full ? "full" : "read-only");
        if (full)
            disk.fill();
        else
            ASSERT_TRUE(disk.readOnly()) << disk.why;
        addEffect(0);
        ASSERT_TRUE(main->getSession().hasUnsavedChanges());
        main->doSave();
        EXPECT_EQ(banner.kind(), OutcomeBanner::Kind::failure) << banner.message();
        EXPECT_TRUE(banner.message().startsWith("Couldn't save Gig: ")) << banner.message();
        EXPECT_TRUE(main->getSession().hasUnsavedChanges()) << "a failed save is no save";
        // Neither failure touched any file of the saved set.
        EXPECT_EQ(filesBelow(set), saved) << "the set on disk is as it was saved";
        EXPECT_TRUE(vren::app::RackSession::failureLog().loadFileAsString().contains(banner.message()));
    }

    // Opened again, it is the set as saved: the voice without the effects added since.
    main->questionHook = [](const vren::ui::FileDialogs::Question&, vren::ui::FileDialogs::Choice choose)
    { choose(1); };
    main->loadSetFrom(set);
    // Opening from the read-only disk gives no failure banner.
    EXPECT_FALSE(banner.isVisible() && banner.kind() == OutcomeBanner::Kind::failure) << banner.message();
    EXPECT_TRUE(model.host().hasPlugin(0, {SlotKind::Voice, 0}));
    // The effects added since the save are not in the reopened set.
    EXPECT_TRUE(track(0).fx.empty());
    EXPECT_FALSE(main->getSession().hasUnsavedChanges());
}

TEST_F(Main, Screenshots)
{
    loadSynth(0);
    addEffect(0);
    loadSynth(1);
    main->setMode(Mode::Perform);
    // The live poll runs before rendering so the knobs show the plugins' current values.
    main->pushLiveRowValues();
    olvar::testing::saveScreenshot(olvar::testing::render(*main), "main-perform");
    main->setMode(Mode::Setup);
    // The setup screen is rendered from the same rack for a second image.
    olvar::testing::saveScreenshot(olvar::testing::render(*main), "main-setup");
}

} // namespace
