// The session core without a window: each operation's outcome (failures included), and after each one the
// rack, the host's instances and the published graph in step.

#include "AppPaths.h"
#include "AudioChecks.h"
#include "BrowserIndex.h"
#include "JuceTestFiles.h"
#include "MessagePump.h"
#include "RackSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using namespace olvar::testing;
using vren::app::RackSession;
using vren::core::SlotKind;
using vren::core::SlotSelection;

namespace
{
/** The session's settings files and sets live below the test's own HOME. */
using Home = ScopedHome;

const juce::File synth{OLVAR_FIXTURE_OLVARTESTSYNTH};
const juce::File gain{OLVAR_FIXTURE_OLVARGAINFX};

struct Session : ::testing::Test
{
    Home home;
    AppModel model;
    RackSession session{model};

    void SetUp() override { model.engine().startWithoutDevice(48000.0, 256); }

    vren::core::Rack& rack() { return session.rack(); }

    /** Every slot's instance in the host is the slot's plugin, and the published graph plays exactly the
        chain the rack and the host make: the voice, then the effects, the bypassed ones flagged. */
    void expectInStep()
    {
        const auto* graph = model.engine().currentGraph();
        ASSERT_NE(graph, nullptr);
        for (int t = 0; t < vren::core::Rack::trackCount; ++t)
        {
            SCOPED_TRACE("track " + std::to_string(t + 1));
            const auto& track = rack().track(t);
            std::vector<const juce::AudioPluginInstance*> expected;
            const bool plugin = track.voice && track.voice->targetType != vren::core::TargetType::AudioInput;
            EXPECT_EQ(model.host().hasPlugin(t, {SlotKind::Voice, 0}), plugin && !track.voice->path.empty());
            if (auto voice = model.host().slotInstance(t, {SlotKind::Voice, 0}); plugin && voice != nullptr)
                expected.push_back(voice.get());
            const bool chainRuns = !expected.empty() || (track.voice && !plugin);
            std::uint64_t expectedBypass = 0;
            for (int f = 0; f < static_cast<int>(track.fx.size()); ++f)
            {
                auto effect = model.host().slotInstance(t, {SlotKind::Fx, f});
                if (!chainRuns || effect == nullptr)
                    continue;
                if (track.fx[static_cast<std::size_t>(f)].bypassed)
                    expectedBypass |= std::uint64_t{1} << expected.size();
                expected.push_back(effect.get());
            }
            EXPECT_FALSE(model.host().hasPlugin(t, {SlotKind::Fx, static_cast<int>(track.fx.size())}))
                << "no instance beyond the chain";
            std::vector<const juce::AudioPluginInstance*> published;
            for (const auto& p : graph->tracks[static_cast<std::size_t>(t)].chain)
                published.push_back(p.get());
            EXPECT_EQ(published, expected);
            EXPECT_EQ(graph->tracks[static_cast<std::size_t>(t)].bypassed, expectedBypass);
        }
    }

    void loadVoice(int t)
    {
        session.apply(vren::core::SelectTrack{t});
        const auto outcome = session.loadSlotFromFile(t, session.targetFor(false), synth);
        ASSERT_TRUE(outcome.ok) << outcome.message;
    }

    /** The voice's state on track t as a preset sidecar; refused: the plugin throws while restoring it
        (the host's wrapping of the synth's own state, with the plugin's part replaced). */
    juce::File stateFile(int t, const std::string& name, bool refused)
    {
        const auto states = home.folder.path / "Library" / "plugin-states";
        const juce::File file(juce::String((states / name).string()));
        EXPECT_TRUE(file.getParentDirectory().createDirectory());
        EXPECT_TRUE(model.host().saveSlotState(t, {SlotKind::Voice, 0}, file));
        if (!refused)
            return file;
        juce::MemoryBlock saved;
        EXPECT_TRUE(file.loadFileAsData(saved));
        auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
        auto* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
        if (component == nullptr)
        {
            ADD_FAILURE() << "the host's state has no IComponent part";
            return file;
        }
        component->deleteAllTextElements();
        component->addTextElement(juce::MemoryBlock("OLVAR-THROW and then anything", 29).toBase64Encoding());
        juce::MemoryBlock crafted;
        juce::AudioProcessor::copyXmlToBinary(*xml, crafted);
        EXPECT_TRUE(file.replaceWithData(crafted.getData(), crafted.getSize()));
        return file;
    }

    /** A preset card of the test synth whose sidecar is the file. */
    static vren::library::BrowserCard synthPreset(const std::string& title, const juce::File& sidecar)
    {
        vren::library::BrowserCard card;
        card.title = title;
        card.vendor = "Olvar Labs";
        card.product = "OlvarTestSynth";
        card.kind = "instrument";
        card.loadMechanism = "vren_state";
        card.loadRef = "plugin-states/" + sidecar.getFileName().toStdString();
        card.pluginPath = synth.getFullPathName().toStdString();
        return card;
    }

    void addEffect(int t)
    {
        session.apply(vren::core::SelectTrack{t});
        session.apply(vren::core::SelectVoiceSlot{});
        const auto outcome = session.loadSlotFromFile(t, session.targetFor(true), gain);
        ASSERT_TRUE(outcome.ok) << outcome.message;
    }
};
} // namespace

TEST_F(Session, LoadingAPluginReachesRackHostAndGraphTogetherAndAFailedOneChangesNothing)
{
    loadVoice(2);
    expectInStep();
    EXPECT_EQ(rack().track(2).voice->name, "OlvarTestSynth");

    const auto before = rack();
    const auto refused = session.loadSlotFromFile(2, {SlotKind::Voice, 0}, juce::File("/nowhere/Gone.vst3"));
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.changed);
    EXPECT_EQ(refused.message, "Couldn't load Gone.vst3.");
    EXPECT_EQ(rack(), before) << "the model is untouched";
    expectInStep();
}

TEST_F(Session, ChainEditsKeepRackHostAndGraphInStep)
{
    loadVoice(0);
    addEffect(0);
    addEffect(0);
    ASSERT_EQ(rack().track(0).fx.size(), 2u);
    expectInStep();
    const auto first = model.host().slotInstance(0, {SlotKind::Fx, 0});

    struct Step
    {
        const char* what;
        std::function<vren::app::Outcome()> act;
    };
    const std::vector<Step> steps{
        {"bypass the second effect", [&] { return session.toggleBypass(); }},
        {"and bring it back", [&] { return session.toggleBypass(); }},
        {"move it earlier", [&] { return session.moveFx(-1); }},
        {"remove it", [&] { return session.removeFx(); }},
        {"remove the voice", [&] { return session.removeSource(); }},
        {"a live input in its place", [&] { return session.assignLiveInput(0, "In 1/2", "Interface"); }},
        {"a new set", [&] { return session.newSet(); }},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        const auto outcome = step.act();
        EXPECT_TRUE(outcome.ok);
        EXPECT_TRUE(outcome.changed);
        expectInStep();
        if (HasFailure())
            return;
    }
    EXPECT_EQ(model.host().loadedCount(), 0u);
    EXPECT_EQ(first.use_count(), 1) << "the new set let go of every plugin but this test's share";
}

// The session knows when the rack differs from its set on disk: edits, snapshots and parameter moves count,
// selections do not; saving, opening and a new set start clean.
TEST_F(Session, UnsavedChangesAreWhatDiffersFromTheSetOnDisk)
{
    EXPECT_FALSE(session.hasUnsavedChanges()) << "a new session";
    loadVoice(0);
    addEffect(0);
    EXPECT_TRUE(session.hasUnsavedChanges());
    const juce::File folder(juce::String((home.folder.path / "Sets" / "Clean").string()));
    ASSERT_TRUE(session.saveTo(folder).ok);
    EXPECT_FALSE(session.hasUnsavedChanges());

    session.apply(vren::core::SelectTrack{5});
    session.apply(vren::core::SelectFxSlot{0});
    EXPECT_FALSE(session.hasUnsavedChanges()) << "selecting is not editing";

    struct Edit
    {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Edit> edits{
        {"a bypass",
         [&]
         {
             session.apply(vren::core::SelectTrack{0});
             session.apply(vren::core::SelectFxSlot{0});
             session.toggleBypass();
         }},
        {"a parameter move",
         [&] {
             session.setParameter(0, {SlotKind::Voice, 0}, "p0", 0.9f);
         }},
        {"a snapshot", [&] { session.apply(vren::core::CaptureSnapshot{vren::core::SnapshotSlot::A}); }},
    };
    for (const auto& edit : edits)
    {
        SCOPED_TRACE(edit.what);
        ASSERT_TRUE(session.load(folder.withFileExtension("vrenrack")).ok);
        EXPECT_FALSE(session.hasUnsavedChanges()) << "just opened";
        edit.make();
        EXPECT_TRUE(session.hasUnsavedChanges());
    }
    session.newSet();
    EXPECT_FALSE(session.hasUnsavedChanges());
}

TEST_F(Session, SelectionsThatCannotBeActedOnChangeNothing)
{
    loadVoice(0);
    for (const auto& outcome : {session.toggleBypass(), session.moveFx(1), session.removeFx()})
    {
        EXPECT_TRUE(outcome.ok);
        EXPECT_FALSE(outcome.changed) << "the voice is selected: there is no effect to act on";
    }
    EXPECT_FALSE(session.selectTrackClamped(0).changed) << "already selected";
    EXPECT_TRUE(session.selectTrackClamped(99).changed);
    EXPECT_EQ(rack().selectedTrack, 15);
}

TEST_F(Session, TheLibraryIsReadOffTheMessageThreadAndOnlyTheNewestRequestIsDelivered)
{
    const auto libraryWith = [&](const std::string& name, std::size_t presets)
    {
        const auto root = home.folder.path / name;
        vren::library::initLibrary(root);
        std::vector<vren::library::BrowserCard> cards(presets);
        for (std::size_t i = 0; i < presets; ++i)
            cards[i].presetId = name + std::to_string(i);
        EXPECT_TRUE(vren::library::writeIndex(cards, vren::library::LibraryPaths::under(root)));
        return juce::File(juce::String(root.string()));
    };
    const auto first = libraryWith("First", 1);
    const auto second = libraryWith("Second", 2);

    std::vector<std::size_t> delivered;
    session.onLibrary([&](const vren::app::CatalogueLoader::Catalogue& library)
                      { delivered.push_back(library->presets.size()); });
    EXPECT_EQ(session.library(), nullptr);
    session.reloadLibrary(first);
    session.reloadLibrary(second);
    EXPECT_TRUE(delivered.empty()) << "nothing is read on the message thread";
    ASSERT_TRUE(olvar::testing::pumpUntil([&] { return session.library() != nullptr; }));
    olvar::testing::pumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(delivered, std::vector<std::size_t>{2}) << "the first request was superseded before it arrived";
    EXPECT_EQ(session.library()->root, second.getFullPathName().toStdString());

    // A library that is not there is an empty one, not a failure.
    session.reloadLibrary(first.getChildFile("missing"));
    ASSERT_TRUE(olvar::testing::pumpUntil([&] { return delivered.size() == 2; }));
    EXPECT_TRUE(session.library()->presets.empty());
    EXPECT_FALSE(session.library()->presetsUnreadable);
}

TEST_F(Session, SetsSaveAndLoadAndSayWhyWhenTheyCannot)
{
    loadVoice(1);
    model.host().setParameterValue(1, {SlotKind::Voice, 0}, "p0", 0.25f);
    const juce::File sets(juce::String((home.folder.path / "Sets").string()));
    const auto saved = session.saveTo(sets.getChildFile("Night"));
    ASSERT_TRUE(saved.ok) << saved.message;
    EXPECT_EQ(session.setFile(), sets.getChildFile("Night.vrenrack"));
    EXPECT_TRUE(sets.getChildFile("Night.vrenrack/project.json").existsAsFile());

    // A folder that cannot be made: a file stands where its parent should be.
    writeText(home.folder.path / "blocked", "a file");
    const juce::File blocked(juce::String((home.folder.path / "blocked" / "Day").string()));
    const auto refused = session.saveTo(blocked);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.message.startsWith("Couldn't save Day: ")) << refused.message;
    EXPECT_EQ(session.setFile(), sets.getChildFile("Night.vrenrack")) << "still the set last saved";
    EXPECT_EQ(model.project().project.name, "Night") << "and still named as it was";

    session.newSet();
    EXPECT_EQ(model.host().loadedCount(), 0u);
    const auto opened = session.load(sets.getChildFile("Night.vrenrack"));
    ASSERT_TRUE(opened.ok) << opened.message;
    EXPECT_EQ(model.project().project.name, "Night");
    EXPECT_NEAR(session.model().host().currentSlotValues(1, {SlotKind::Voice, 0}).at("p0"), 0.25f, 1e-4f);
    expectInStep();
    EXPECT_TRUE(model.engine().master()->panicPending()) << "notes held in the old set are let go";

    const auto missing = session.load(sets.getChildFile("Nothing.vrenrack"));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.message.startsWith("Couldn't open Nothing: ")) << missing.message;
    EXPECT_EQ(model.project().project.name, "Night") << "the open set stays";
    expectInStep();
}

// What a crafted set may hold where plugin states belong: a FIFO nobody writes to, a link to /dev/zero, a
// link to a state outside the set, a 3 GB file. The set opens at once, says which slots lost their state,
// and the slot whose state is real sounds as it was saved.
TEST_F(Session, HostileStateFilesAreTheirSlotsProblemsAndTheSetStillOpens)
{
    for (int t = 0; t < 5; ++t)
    {
        loadVoice(t);
        model.host().setParameterValue(t, {SlotKind::Voice, 0}, "p0", 0.05f * static_cast<float>(t + 1));
    }
    const auto sets = home.folder.path / "Sets";
    const juce::File folder(juce::String((sets / "Crafted.vrenrack").string()));
    ASSERT_TRUE(session.saveTo(folder).ok);
    const auto states = sets / "Crafted.vrenrack" / "plugin-states";
    const auto stateOf = [&](int t) { return states / rack().track(t).voice->stateRef; };
    std::filesystem::remove(stateOf(0));
    ASSERT_EQ(::mkfifo(stateOf(0).c_str(), 0600), 0);
    std::filesystem::remove(stateOf(1));
    std::filesystem::create_symlink("/dev/zero", stateOf(1));
    std::filesystem::rename(stateOf(2), home.folder.path / "outside.vststate");
    std::filesystem::create_symlink(home.folder.path / "outside.vststate", stateOf(2));
    std::filesystem::resize_file(stateOf(3), 3ull * 1024 * 1024 * 1024);

    session.newSet();
    const auto opened = session.load(folder);
    EXPECT_FALSE(opened.ok);
    EXPECT_EQ(opened.message,
              "Opened Crafted, but track 1 voice: state not a regular file; track 2 voice: state "
              "a link; track 3 voice: state a link and 1 more.");
    EXPECT_NEAR(model.host().currentSlotValues(4, {SlotKind::Voice, 0}).at("p0"), 0.25f, 1e-4f);
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE(model.host().hasPlugin(t, {SlotKind::Voice, 0})) << "track " << t + 1 << " plays, as new";
    expectInStep();
}

// Save As of a set one of whose plugins is missing keeps that slot's sound: once the plugin is back, the new
// set plays it as it was.
TEST_F(Session, SaveAsOfASetWithAMissingPluginKeepsItsSound)
{
    loadVoice(1);
    model.host().setParameterValue(1, {SlotKind::Voice, 0}, "p0", 0.25f);
    const auto sets = home.folder.path / "Sets";
    const juce::File night(juce::String((sets / "Night.vrenrack").string()));
    ASSERT_TRUE(session.saveTo(night).ok);
    const auto swapPath =
        [](const std::filesystem::path& document, const std::string& from, const std::string& to)
    {
        auto text = readText(document);
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), to);
        writeText(document, text);
    };
    const auto real = synth.getFullPathName().toStdString();
    const std::string gone = "/nowhere/OlvarTestSynth.vst3";
    swapPath(sets / "Night.vrenrack" / "project.json", real, gone); // the plugin went missing

    session.newSet();
    const auto opened = session.load(night);
    EXPECT_FALSE(opened.ok);
    EXPECT_EQ(opened.message, "Opened Night, but track 2 voice: plugin not found.");
    const juce::File day(juce::String((sets / "Day.vrenrack").string()));
    const auto saved = session.saveTo(day);
    EXPECT_TRUE(saved.ok) << saved.message;

    swapPath(sets / "Day.vrenrack" / "project.json", gone, real); // and it is back
    session.newSet();
    ASSERT_TRUE(session.load(day).ok);
    EXPECT_NEAR(model.host().currentSlotValues(1, {SlotKind::Voice, 0}).at("p0"), 0.25f, 1e-4f);
}

// A library is trusted no further than a set: a card naming a plugin outside the installed ones (here the
// test synth copied into Downloads) is not run, it is located by the user instead.
TEST_F(Session, ALibraryPathOutsideTheInstalledPluginsIsLocatedNotRun)
{
    const auto downloads = juce::File(juce::String((home.folder.path / "Downloads").string()));
    ASSERT_TRUE(downloads.createDirectory());
    const auto stranger = downloads.getChildFile(synth.getFileName());
    ASSERT_TRUE(synth.isDirectory() ? synth.copyDirectoryTo(stranger) : synth.copyFileTo(stranger));
    const auto path = stranger.getFullPathName().toStdString();

    EXPECT_EQ(session.pluginFileFor(path, "Olvar Labs", "OlvarTestSynth"), std::nullopt);
    loadVoice(3); // a real one somewhere else, for the preset's state
    const auto state = stateFile(3, "warm.vststate", false);
    auto card = synthPreset("Warm", state);
    card.pluginPath = path;
    session.apply(vren::core::SelectTrack{6});
    const auto load = session.loadPreset(card, state, false);
    EXPECT_FALSE(load.outcome.ok);
    EXPECT_TRUE(load.outcome.message.startsWith("Couldn't resolve OlvarTestSynth")) << load.outcome.message;
    EXPECT_FALSE(model.host().hasPlugin(6, {SlotKind::Voice, 0})) << "nothing from Downloads ran";

    // Chosen by the user, it is theirs to run.
    model.host().installedPlugins().addFile(path);
    EXPECT_EQ(session.pluginFileFor(path, "Olvar Labs", "OlvarTestSynth"), stranger);
}

TEST_F(Session, PresetsSayWhatWentWrongInTheBrowsersWords)
{
    // A state the plugin refuses: it throws while restoring it.
    loadVoice(0);
    const auto refusedState = stateFile(0, "refused.vststate", true);
    ASSERT_FALSE(HasFailure());
    const auto card = synthPreset("Warm", refusedState);

    // Into the synth already in the slot, and into an empty track, where the plugin is loaded first.
    auto load = session.loadPreset(card, refusedState, false);
    EXPECT_FALSE(load.outcome.ok);
    EXPECT_EQ(load.outcome.message, "Apply failed.");
    const auto loaded = session.loadEngineThenApply(card, refusedState, 4, {SlotKind::Voice, 0}, synth);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.message, "Apply failed.");
    EXPECT_TRUE(loaded.changed) << "the plugin is in the slot all the same";
    EXPECT_TRUE(model.host().hasPlugin(4, {SlotKind::Voice, 0}));
    expectInStep();

    EXPECT_EQ(
        session.applyPresetState(card, refusedState.getSiblingFile("gone.vststate"), 0, {SlotKind::Voice, 0}),
        "Missing sidecar.");
    auto foreign = card;
    foreign.loadMechanism = "nks";
    EXPECT_EQ(session.applyPresetState(foreign, refusedState, 0, {SlotKind::Voice, 0}),
              "Unsupported preset state.");

    auto effect = card;
    effect.kind = "fx";
    effect.pluginPath = "/nowhere/OlvarTestSynth.vst3";
    session.apply(vren::core::SelectVoiceSlot{});
    load = session.loadPreset(effect, refusedState, false);
    EXPECT_FALSE(load.outcome.ok);
    EXPECT_EQ(load.outcome.message,
              juce::String::fromUTF8("Couldn't resolve OlvarTestSynth \xe2\x80\x94 Refresh "
                                     "Library  (Alt-click LOAD to locate it)"));
    EXPECT_EQ(rack().track(0).fx.size(), 1u) << "the new effect slot stays, empty";
    EXPECT_FALSE(load.needsLocation);

    load = session.loadPreset(effect, refusedState, true);
    EXPECT_TRUE(load.needsLocation) << "with Alt the plugin is located by hand";
    EXPECT_EQ(load.outcome.message, juce::String::fromUTF8("Locating OlvarTestSynth\xe2\x80\xa6"));
    expectInStep();
}

TEST_F(Session, LoadingIntoOneTrackLeavesAnotherTracksNoteSounding)
{
    // Track 1 holds a note; a synth is loaded into track 3, then a second one replaces it.
    loadVoice(0);
    session.apply(vren::core::SelectTrack{0});
    juce::AudioBuffer<float> device(2, 256);
    const auto renderBlocks = [&](int blocks)
    {
        float quietest = 1.0f;
        for (int b = 0; b < blocks; ++b)
        {
            device.clear();
            model.engine().master()->renderBuffer(device);
            quietest = std::min(quietest, device.getRMSLevel(0, 0, device.getNumSamples()));
        }
        return quietest;
    };
    (void)renderBlocks(60); // whatever the first load itself did has passed
    model.engine().sendNow(juce::MidiMessage::noteOn(1, 69, static_cast<juce::uint8>(100)));
    (void)renderBlocks(2);
    ASSERT_GT(renderBlocks(8), 0.01f) << "the held note sounds";

    for (int load = 0; load < 2; ++load)
    {
        SCOPED_TRACE("load " + std::to_string(load + 1));
        ASSERT_TRUE(session.loadSlotFromFile(2, {SlotKind::Voice, 0}, synth).ok);
        // 300 ms of blocks: more than the hold a panic keeps every track silent for.
        EXPECT_GT(renderBlocks(57), 0.01f) << "track 1 was silenced by a change on track 3";
    }
    expectInStep();
}

// A performer changes sounds on track 5 while track 2 holds a tone: twenty loads (plugins, presets, presets
// whose state the plugin refuses), a hundred bypass toggles and twenty moves. Track 2 never falls silent for
// a block and never steps further than twice its own tone does.
TEST_F(Session, ChangesOnOneTrackNeitherSilenceNorStepAnother)
{
    loadVoice(1);
    loadVoice(4);
    addEffect(4);
    addEffect(4);
    const auto goodState = stateFile(4, "good.vststate", false);
    const auto refusedState = stateFile(4, "refused.vststate", true);
    const auto good = synthPreset("Bright", goodState);
    const auto refused = synthPreset("Broken", refusedState);
    ASSERT_FALSE(HasFailure());
    auto& master = *model.engine().master();
    master.sequencerInput().push(juce::MidiMessage::noteOn(2, 69, static_cast<juce::uint8>(100))
                                     .withTimeStamp(juce::Time::getMillisecondCounterHiRes() * 0.001));

    constexpr int block = 256;
    juce::AudioBuffer<float> device(2, block);
    std::vector<float> heard;
    const auto render = [&](int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            device.clear();
            master.renderBuffer(device);
            heard.insert(heard.end(), device.getReadPointer(0), device.getReadPointer(0) + block);
        }
    };
    render(60);
    const auto settled = heard.size() - 20 * block;
    const float own = largestStep(heard, settled, heard.size());
    const float level = peakBetween(heard, settled, heard.size());
    ASSERT_GT(level, 0.4f) << "track 2's tone sounds";
    heard.clear();

    session.apply(vren::core::SelectTrack{4});
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE("load " + std::to_string(i + 1));
        session.apply(vren::core::SelectVoiceSlot{});
        if (i % 2 == 0)
            EXPECT_TRUE(session.loadSlotFromFile(4, {SlotKind::Voice, 0}, synth).ok);
        else if (i % 4 == 1)
            EXPECT_TRUE(session.loadPreset(good, goodState, false).outcome.ok);
        else
            EXPECT_EQ(session.loadPreset(refused, refusedState, false).outcome.message, "Apply failed.");
        render(3);
    }
    for (int i = 0; i < 100; ++i)
    {
        session.apply(vren::core::SelectFxSlot{i % 2});
        EXPECT_TRUE(session.toggleBypass().changed);
        render(1 + i % 3);
    }
    for (int i = 0; i < 20; ++i)
    {
        session.apply(vren::core::SelectFxSlot{i % 2});
        EXPECT_TRUE(session.moveFx(i % 2 == 0 ? 1 : -1).changed);
        render(2);
    }

    EXPECT_LE(largestStep(heard, 0, heard.size()), 2.0f * own);
    for (std::size_t start = 0; start < heard.size(); start += block)
        ASSERT_GT(peakBetween(heard, start, start + block), 0.9f * level)
            << "track 2 dipped in the block at sample " << start;
    expectInStep();
}

TEST_F(Session, TestNoteAndPanicWorkOnAnyRackAndChangeNothingOfIt)
{
    const auto silent = session.playTestNote();
    EXPECT_TRUE(silent.ok);
    EXPECT_FALSE(silent.changed);
    EXPECT_EQ(silent.message, "Track 1 has no instrument: the test note is silent.");

    loadVoice(2);
    const auto sounding = session.playTestNote();
    EXPECT_TRUE(sounding.ok);
    EXPECT_TRUE(sounding.message.isEmpty()) << sounding.message;

    const auto panic = session.panic();
    EXPECT_TRUE(panic.ok);
    EXPECT_FALSE(panic.changed);
    EXPECT_TRUE(model.engine().master()->panicPending());
    expectInStep();
}

TEST_F(Session, HardwareControlsAskTheWindowOnlyForWhatIsTheWindows)
{
    using Kind = RackSession::ControlRequest::Kind;
    loadVoice(0);
    vren::app::ControllerRouter::Action action{};
    action.target = 0; // select track
    action.index = 5;
    EXPECT_EQ(session.handleControllerAction(action).kind, Kind::Refresh);
    EXPECT_EQ(rack().selectedTrack, 5);
    EXPECT_EQ(model.engine().master()->currentKeyboardTarget(), 5) << "the keyboard follows";

    action.target = 7; // a rail entry
    action.index = 2;
    const auto rail = session.handleControllerAction(action);
    EXPECT_EQ(rail.kind, Kind::RailEntry);
    EXPECT_EQ(rail.index, 2);

    session.apply(vren::core::SelectTrack{0});
    EXPECT_TRUE(session.toggleMidiLock().changed);
    EXPECT_EQ(session.midiLockTrack(), 0);
    session.apply(vren::core::SelectTrack{9});
    EXPECT_EQ(model.engine().master()->currentKeyboardTarget(), 0) << "locked to the instrument";

    // A macro knob in relative mode moves the locked track's first parameter.
    action.target = 1; // voice macro
    action.index = 0;
    action.valueMode = static_cast<std::int32_t>(vren::controller::ValueMode::RelativeTwosComplement);
    action.value = 10;
    const float before = rack().track(0).voice->parameters.at("p0");
    EXPECT_EQ(session.handleControllerAction(action).kind, Kind::MacroMoved);
    EXPECT_NEAR(rack().track(0).voice->parameters.at("p0"), before + 10.0f / 127.0f, 1e-5f);
}

namespace
{
/** What an undo step must put back exactly: the model with its snapshots, the instance in every slot, and
    the chains the graph plays. */
struct RackPicture
{
    vren::core::Rack rack;
    std::vector<vren::core::SnapshotEntry> a, b;
    bool hasA = false, hasB = false;
    std::map<SlotKey, const juce::AudioPluginInstance*> instances;
    std::vector<std::vector<const juce::AudioPluginInstance*>> chains;
    std::vector<std::uint64_t> bypassed;

    friend bool operator==(const RackPicture&, const RackPicture&) = default;
};

void expectSame(const RackPicture& now, const RackPicture& expected)
{
    EXPECT_TRUE(now.rack == expected.rack) << "the model";
    EXPECT_TRUE(now.a == expected.a && now.b == expected.b && now.hasA == expected.hasA &&
                now.hasB == expected.hasB)
        << "the snapshots";
    EXPECT_EQ(now.instances, expected.instances);
    EXPECT_EQ(now.chains, expected.chains);
    EXPECT_EQ(now.bypassed, expected.bypassed);
}
} // namespace

// Every kind of rack edit, undone and redone: model, instances and graph come back exactly, a removed plugin
// comes back as the same instance with its state, and what is not an undo step (a parameter move) stays.
TEST_F(Session, UndoAndRedoOfEveryEditKindRestoreRackInstancesAndGraph)
{
    const auto picture = [&]
    {
        RackPicture p;
        p.rack = rack();
        const auto& snapshots = model.controller().snapshots();
        p.a = snapshots.a;
        p.b = snapshots.b;
        p.hasA = snapshots.hasA;
        p.hasB = snapshots.hasB;
        for (const auto& [key, loaded] : model.host().shareInstances())
            p.instances[key] = loaded.instance.get();
        for (const auto& track : model.engine().currentGraph()->tracks)
        {
            p.chains.emplace_back();
            for (const auto& processor : track.chain)
                p.chains.back().push_back(processor.get());
            p.bypassed.push_back(track.bypassed);
        }
        return p;
    };
    const auto select = [&](int t, SlotSelection slot)
    {
        session.apply(vren::core::SelectTrack{t});
        if (slot.kind == SlotKind::Voice)
            session.apply(vren::core::SelectVoiceSlot{});
        else
            session.apply(vren::core::SelectFxSlot{slot.index});
    };

    struct Edit
    {
        const char* what;
        const char* name; // what undo offers to take back
        int track;        // selected when the edit is made
        SlotSelection slot;
        std::function<vren::app::Outcome()> act;
    };
    const std::vector<Edit> edits{
        {"replace the voice",
         "Load OlvarTestSynth",
         0,
         {SlotKind::Voice, 0},
         [&] {
             return session.loadSlotFromFile(0, {SlotKind::Voice, 0}, synth);
         }},
        {"add an effect",
         "Load OlvarGainFx",
         1,
         {SlotKind::Voice, 0},
         [&] { return session.loadSlotFromFile(1, session.targetFor(true), gain); }},
        {"remove an effect", "Remove OlvarGainFx", 0, {SlotKind::Fx, 0}, [&] { return session.removeFx(); }},
        {"remove the voice",
         "Remove OlvarTestSynth",
         0,
         {SlotKind::Voice, 0},
         [&] { return session.removeSource(); }},
        {"move an effect", "Move OlvarGainFx", 0, {SlotKind::Fx, 1}, [&] { return session.moveFx(-1); }},
        {"bypass an effect",
         "Bypass OlvarGainFx",
         0,
         {SlotKind::Fx, 1},
         [&] { return session.toggleBypass(); }},
        {"live input in place of the voice",
         "Live input on track 2",
         1,
         {SlotKind::Voice, 0},
         [&] { return session.assignLiveInput(0, "In 1/2", "Interface"); }},
        {"capture A",
         "Capture A",
         3,
         {SlotKind::Voice, 0},
         [&] { return session.captureSnapshot(vren::core::SnapshotSlot::A); }},
        {"mute",
         "Mute track 2",
         3,
         {SlotKind::Voice, 0},
         [&] { return session.apply(vren::core::ToggleMuteTrack{1}); }},
        {"solo",
         "Solo track 1",
         3,
         {SlotKind::Voice, 0},
         [&] { return session.apply(vren::core::ToggleSoloTrack{0}); }},
    };

    for (const auto& edit : edits)
    {
        SCOPED_TRACE(edit.what);
        session.newSet();
        loadVoice(0);
        addEffect(0);
        addEffect(0);
        loadVoice(1);
        select(edit.track, edit.slot);
        if (HasFailure())
            return;
        const auto before = picture();
        const auto voiceState = model.host().slotState(0, {SlotKind::Voice, 0});
        ASSERT_TRUE(edit.act().changed);
        const auto after = picture();
        ASSERT_NE(after, before) << "the edit changed something";
        EXPECT_EQ(session.undoName(), edit.name);

        EXPECT_TRUE(session.undo().changed);
        expectSame(picture(), before);
        expectInStep();
        EXPECT_EQ(model.host().slotState(0, {SlotKind::Voice, 0}), voiceState) << "the same sound";
        EXPECT_EQ(session.redoName(), edit.name);

        EXPECT_TRUE(session.redo().changed);
        expectSame(picture(), after);
        expectInStep();
        EXPECT_EQ(session.undoName(), edit.name);
        EXPECT_FALSE(session.canRedo());
    }

    // A parameter moved after an edit is not taken back with it.
    session.newSet();
    loadVoice(0);
    addEffect(0);
    session.apply(vren::core::SelectFxSlot{0});
    ASSERT_TRUE(session.removeFx().changed);
    session.setParameter(0, {SlotKind::Voice, 0}, "p0", 0.25f);
    ASSERT_TRUE(session.undo().changed);
    EXPECT_FLOAT_EQ(rack().track(0).voice->parameters.at("p0"), 0.25f);
    EXPECT_FLOAT_EQ(model.host().currentSlotValues(0, {SlotKind::Voice, 0}).at("p0"), 0.25f);
    EXPECT_EQ(rack().track(0).fx.size(), 1u);
    expectInStep();
}

TEST_F(Session, TheHistoryKeepsSixtyFourStepsAndAnOpenedSetStartsItAgain)
{
    EXPECT_FALSE(session.canUndo());
    EXPECT_FALSE(session.undo().changed) << "nothing to undo is not an error";
    for (int i = 0; i < 70; ++i)
        session.apply(vren::core::ToggleMuteTrack{i % 16});
    int undone = 0;
    while (session.canUndo())
    {
        ASSERT_TRUE(session.undo().changed);
        ++undone;
    }
    EXPECT_EQ(undone, RackSession::undoSteps);
    // The six oldest toggles stay: tracks 1-6 muted.
    for (int t = 0; t < 16; ++t)
        EXPECT_EQ(rack().track(t).muted, t < 6) << "track " << t + 1;

    // Selections are not steps; a save keeps the history, an open set clears it.
    session.apply(vren::core::SelectTrack{5});
    EXPECT_FALSE(session.canUndo());
    ASSERT_TRUE(session.redo().changed);
    const auto folder = juce::File(juce::String((home.folder.path / "Kept").string()));
    ASSERT_TRUE(session.saveTo(folder).ok);
    EXPECT_TRUE(session.canUndo());
    ASSERT_TRUE(session.load(folder.withFileExtension(".vrenrack")).ok);
    EXPECT_FALSE(session.canUndo());
    EXPECT_FALSE(session.canRedo());
}

// The set open at the end of a run opens at the next start (another session on the same support folder),
// unless the preference says to start empty; a set removed meanwhile is said to be gone.
TEST_F(Session, TheLastSetOpensAgainAtStartUnlessThePreferenceSaysOtherwise)
{
    EXPECT_FALSE(session.openLastSet().changed) << "nothing was open yet";
    loadVoice(0);
    const auto folder = juce::File(juce::String((home.folder.path / "Evening").string()));
    ASSERT_TRUE(session.saveTo(folder).ok);
    const auto saved = folder.withFileExtension(".vrenrack");

    {
        AppModel nextModel;
        RackSession next{nextModel};
        // The synth lies outside every plugin folder: installed here as a registry would have it.
        nextModel.host().installedPlugins().addFile(synth.getFullPathName().toStdString());
        EXPECT_TRUE(next.preferences().openLastSetAtStart);
        const auto opened = next.openLastSet();
        EXPECT_TRUE(opened.ok) << opened.message;
        EXPECT_EQ(next.setFile(), saved);
        EXPECT_EQ(next.rack().track(0).voice->name, "OlvarTestSynth");
        EXPECT_FALSE(next.hasUnsavedChanges());

        next.choosePreferences(false, false);
    }
    {
        AppModel nextModel;
        RackSession next{nextModel};
        EXPECT_FALSE(next.preferences().openLastSetAtStart) << "the choice was kept";
        EXPECT_FALSE(next.preferences().askAboutUnsavedChanges);
        EXPECT_FALSE(next.openLastSet().changed);
        EXPECT_FALSE(next.rack().track(0).voice.has_value());
        next.choosePreferences(true, true);
    }
    ASSERT_TRUE(saved.deleteRecursively());
    {
        AppModel nextModel;
        RackSession next{nextModel};
        const auto gone = next.openLastSet();
        EXPECT_FALSE(gone.ok);
        EXPECT_TRUE(gone.message.startsWith("Couldn't open Evening: it is no longer in ")) << gone.message;
    }
    session.newSet();
    AppModel nextModel;
    RackSession next{nextModel};
    EXPECT_FALSE(next.openLastSet().changed) << "a new set was the last one open";
}

// A preset applied to the plugin already in the slot is a step of its own: undo sets the plugin's state
// from before it again, with the slot's preset name and values; redo applies it again.
TEST_F(Session, APresetOnThePlayingPluginIsUndoneToTheStateBeforeIt)
{
    const SlotSelection voice{SlotKind::Voice, 0};
    loadVoice(0);
    session.setParameter(0, voice, "p0", 0.8f);
    const auto brightState = stateFile(0, "bright.vststate", false);
    session.setParameter(0, voice, "p0", 0.2f);
    const auto stateBefore = model.host().slotState(0, voice);
    const auto slotBefore = *rack().track(0).voice;
    const auto steps = session.undoName();

    const auto load = session.loadPreset(synthPreset("Bright", brightState), brightState, false);
    ASSERT_TRUE(load.outcome.ok) << load.outcome.message;
    EXPECT_FLOAT_EQ(model.host().currentSlotValues(0, voice).at("p0"), 0.8f);
    EXPECT_EQ(session.undoName(), "Load Bright");
    const auto stateAfter = model.host().slotState(0, voice);
    const auto slotAfter = *rack().track(0).voice;
    const auto synth = model.host().slotInstance(0, voice);

    ASSERT_TRUE(session.undo().changed);
    EXPECT_EQ(model.host().slotInstance(0, voice), synth) << "the same plugin";
    EXPECT_EQ(model.host().slotState(0, voice), stateBefore);
    EXPECT_FLOAT_EQ(model.host().currentSlotValues(0, voice).at("p0"), 0.2f);
    EXPECT_TRUE(*rack().track(0).voice == slotBefore) << "the slot's preset name and values as before";
    EXPECT_EQ(session.undoName(), steps);
    expectInStep();

    ASSERT_TRUE(session.redo().changed);
    EXPECT_EQ(model.host().slotState(0, voice), stateAfter);
    EXPECT_TRUE(*rack().track(0).voice == slotAfter);
    EXPECT_EQ(rack().track(0).voice->presetName, "Bright");
    expectInStep();
}

// The window adds no effect past the longest chain: a card or a file loaded with the chain full is refused
// with the reason, and nothing is created.
TEST_F(Session, AFullChainTakesNoMoreEffects)
{
    loadVoice(0);
    for (std::size_t i = 0; i < vren::core::Track::maxEffects; ++i)
        addEffect(0);
    ASSERT_FALSE(HasFailure());
    session.apply(vren::core::SelectVoiceSlot{});
    const auto before = rack();
    const auto instances = model.host().loadedCount();
    const auto refused = session.loadSlotFromFile(0, session.targetFor(true), gain);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "Track 1 already has 16 effects: remove one first.");
    EXPECT_EQ(rack(), before);
    EXPECT_EQ(model.host().loadedCount(), instances);
    expectInStep();

    // A selected effect is still replaced in place.
    session.apply(vren::core::SelectFxSlot{3});
    EXPECT_TRUE(session.loadSlotFromFile(0, session.targetFor(true), gain).ok);
    EXPECT_EQ(rack().track(0).fx.size(), vren::core::Track::maxEffects);
}

// A set whose opening fails after its document is in (here the plugins of the open set will not let go: the
// listener told of them throws, as anything past that point could) leaves the open set as it was: its rack,
// its plugins, its folder. Saving then writes the old set into its own folder with every state, and it opens
// again with its sound.
TEST_F(Session, ASetThatFailsHalfWayLeavesTheOpenSetAndItsFolderAsTheyWere)
{
    const SlotSelection voice{SlotKind::Voice, 0};
    loadVoice(0);
    const auto other = juce::File(juce::String((home.folder.path / "Other").string()));
    ASSERT_TRUE(session.saveTo(other).ok);
    addEffect(0);
    session.setParameter(0, voice, "p0", 0.7f);
    const auto first = juce::File(juce::String((home.folder.path / "First").string()));
    ASSERT_TRUE(session.saveTo(first).ok);
    const auto firstSet = first.withFileExtension(".vrenrack");
    const auto rackBefore = rack();
    const auto synthBefore = model.host().slotInstance(0, voice);

    model.host().setInstanceRemovedListener([](const juce::AudioPluginInstance*)
                                            { throw std::runtime_error("the editor would not close"); });
    const auto failed = session.load(other.withFileExtension(".vrenrack"));
    model.host().setInstanceRemovedListener(nullptr);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.message, "Couldn't open Other: the editor would not close");
    EXPECT_EQ(session.setFile(), firstSet);
    EXPECT_EQ(model.project().project.name, "First");
    EXPECT_TRUE(rack() == rackBefore);
    EXPECT_EQ(model.host().slotInstance(0, voice), synthBefore);
    EXPECT_FALSE(session.hasUnsavedChanges());
    expectInStep();

    ASSERT_TRUE(session.saveTo(firstSet).ok);
    ASSERT_TRUE(session.newSet().ok);
    const auto reopened = session.load(firstSet);
    ASSERT_TRUE(reopened.ok) << reopened.message;
    EXPECT_EQ(rack().track(0).fx.size(), 1u);
    EXPECT_FLOAT_EQ(model.host().currentSlotValues(0, voice).at("p0"), 0.7f) << "the state came along";
}

// A choice whose settings file cannot be written says so to the window (it still holds for the run).
TEST_F(Session, SettingsThatCannotBeKeptSaySo)
{
    const auto support = vren::app::supportDir();
    ASSERT_TRUE(support.getChildFile("midi-routing.json").createDirectory());
    ASSERT_TRUE(support.getChildFile("preferences.json").createDirectory());
    const auto role = session.setMidiRole("usb-seq", true);
    EXPECT_FALSE(role.ok);
    EXPECT_EQ(role.message, "Couldn't keep the MIDI input's role in " +
                                support.getChildFile("midi-routing.json").getFullPathName() + ".");
    EXPECT_FALSE(session.createSettingsFiles().ok);
    EXPECT_FALSE(session.choosePreferences(false, true).ok);
    EXPECT_FALSE(session.preferences().openLastSetAtStart) << "for this run";
}

// A slot asked to run its plugin in a process of its own: moved there with its sound, kept so in the set
// (opened again in its own process), undone back into this process; the Setup choice moves every plugin
// at once and is kept in the preferences, as is a plugin that crashed, which "crashed plugins" isolates
// from then on.
TEST_F(Session, PluginsInTheirOwnProcessesAreKeptInTheSetUndoneAndChosenForAll)
{
    model.host().setIsolationProgram(OLVAR_PLUGIN_HOST);
    std::vector<vren::app::Outcome> news;
    session.onPluginNews = [&](const vren::app::Outcome& outcome) { news.push_back(outcome); };
    loadVoice(0);
    addEffect(0);
    const SlotSelection voice{SlotKind::Voice, 0}, effect{SlotKind::Fx, 0};
    model.host().setParameterValue(0, voice, "p0", 0.25f);

    const auto moved = session.setOwnProcess(0, voice, true);
    ASSERT_TRUE(moved.ok) << moved.message;
    EXPECT_EQ(moved.message, "OlvarTestSynth runs in a process of its own.");
    EXPECT_TRUE(model.host().isIsolated(0, voice));
    EXPECT_FALSE(model.host().isIsolated(0, effect));
    EXPECT_TRUE(rack().track(0).voice->ownProcess);
    EXPECT_NEAR(model.host().currentSlotValues(0, voice).at("p0"), 0.25f, 1e-4f) << "with the sound it had";
    expectInStep();

    const juce::File sets(juce::String((home.folder.path / "Sets").string()));
    ASSERT_TRUE(session.saveTo(sets.getChildFile("Own")).ok);
    session.newSet();
    ASSERT_TRUE(session.load(sets.getChildFile("Own.vrenrack")).ok);
    EXPECT_TRUE(model.host().isIsolated(0, voice)) << "the set asks for it";
    EXPECT_FALSE(model.host().isIsolated(0, effect));
    EXPECT_NEAR(model.host().currentSlotValues(0, voice).at("p0"), 0.25f, 1e-4f);
    expectInStep();

    ASSERT_TRUE(session.setOwnProcess(0, voice, false).ok);
    EXPECT_FALSE(model.host().isIsolated(0, voice));
    ASSERT_TRUE(session.undo().ok);
    EXPECT_TRUE(model.host().isIsolated(0, voice));
    EXPECT_TRUE(rack().track(0).voice->ownProcess);
    expectInStep();

    ASSERT_TRUE(session.chooseIsolation(RackSession::Preferences::Isolation::everyPlugin).ok);
    EXPECT_TRUE(model.host().isIsolated(0, effect)) << "every plugin moves at once";
    EXPECT_FALSE(rack().track(0).fx[0].ownProcess) << "the slot did not ask: the setting did";
    expectInStep();
    ASSERT_TRUE(session.chooseIsolation(RackSession::Preferences::Isolation::crashedPlugins).ok);
    EXPECT_FALSE(model.host().isIsolated(0, effect));
    EXPECT_TRUE(model.host().isIsolated(0, voice)) << "its slot asks for it";

    // The voice's process crashes: the window hears of it, the plugin is remembered, and is restarted.
    auto* isolated =
        dynamic_cast<olvar::rack::isolation::IsolatedPlugin*>(model.host().slotInstance(0, voice).get());
    ASSERT_NE(isolated, nullptr);
    const auto before = isolated->processId();
    ASSERT_EQ(::kill(before, SIGKILL), 0);
    ASSERT_TRUE(olvar::testing::pumpUntil(
        [&] {
            return isolated->processId() != before && isolated->health() == JucePluginHost::Health::running;
        }));
    ASSERT_FALSE(news.empty());
    EXPECT_FALSE(news.front().ok) << "bad news, in the warning colour";
    EXPECT_EQ(news.front().message, "OlvarTestSynth crashed; it was restarted with its last state.");
    const auto preferences =
        readText(vren::app::supportDir().getChildFile("preferences.json").getFullPathName().toStdString());
    EXPECT_NE(preferences.find("\"isolatePlugins\": \"crashed\""), std::string::npos) << preferences;
    EXPECT_NE(preferences.find(synth.getFullPathName().toStdString()), std::string::npos) << preferences;

    // Crashed once: from now on it runs in its own process wherever it is loaded.
    loadVoice(3);
    EXPECT_TRUE(model.host().isIsolated(3, voice));
    EXPECT_FALSE(rack().track(3).voice->ownProcess);
}
