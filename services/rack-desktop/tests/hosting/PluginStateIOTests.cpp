/*
 * Tests how the states of loaded plugins are written as files in a set's plugin-states folder and
 * read back on reload. The fixture gives each test a fresh temporary set path, a host that has
 * installed both fixture bundles, and an empty rack. Its helpers add voice and effect slots and
 * load them into the host. saveSet follows the application's order: writeSlotStates writes fresh
 * state files and sets each slot's stateRef, then project::save writes the document and removes
 * state files it no longer names. The tests check state file naming, that references stay inside
 * the set, reload of missing or untrusted plugins, and how non-finite parameter values are
 * handled.
 */
#include "HostTestSupport.h"
#include "PluginStateIO.h"
#include "ProjectIO.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

using namespace olvar::testing;
using namespace vren;

namespace
{
// Each test gets its own fixture, so the temporary folder, host and rack never carry over between
// tests.
struct SetFixture : ::testing::Test
{
    TempFolder temp;
    // The set path is built from temp, so temp must stay declared above set for its path to exist
    // when this initializer runs.
    juce::File set{juce::String((temp.path / "Live.vrenrack").string())};
    JucePluginHost host;
    core::Rack rack;

    // Adds both fixture bundles to the host's installed list; OnlyInstalledPluginsRunFromASet
    // shows that this list decides which plugin paths reloadSlots will run.
    void SetUp() override
    {
        // The fixtures live in the build tree: trusted as files the user chose, as the application would.
        for (const char* bundle : {OLVAR_FIXTURE_OLVARTESTSYNTH, OLVAR_FIXTURE_OLVARGAINFX})
            host.installedPlugins().addFile(bundle);
    }

    // Saves the set as the application does: the states, then the document that commits them.
    void saveSet()
    {
        // The states are written first so each slot's stateRef is set before the rack is copied
        // into the document; the save that follows removes the state files the new document does
        // not name.
        plugin_state_io::writeSlotStates(host, rack, set);
        project::ProjectFile file;
        file.project.rack = rack;
        project::save(file, set.getFullPathName().toStdString());
    }

    // Matches a whole captured log line exactly, not a substring.
    bool logged(const CapturingLogger& log, const std::string& line) const
    {
        return std::find(log.lines.begin(), log.lines.end(), line) != log.lines.end();
    }

    // emplace replaces any voice already on the track. The returned reference points into the rack
    // and stays valid until that track's voice is reset.
    core::Slot& addVoice(int track, const char* bundle)
    {
        auto& v = rack.track(track).voice.emplace();
        v.targetType = core::TargetType::VstInstrument;
        v.path = bundle;
        load(host, track, voiceSlot, bundle);
        return v;
    }

    // The slot index is taken after emplace_back, so it is the new effect's position: a second
    // call on the same track loads fxSlot(1). A later emplace_back can reallocate the vector, so
    // hold references from earlier calls only when no effect is added after them.
    core::Slot& addEffect(int track)
    {
        auto& fx = rack.track(track).fx.emplace_back();
        fx.kind = core::SlotKind::Fx;
        fx.targetType = core::TargetType::VstFx;
        fx.path = OLVAR_FIXTURE_OLVARGAINFX;
        load(host, track, fxSlot(static_cast<int>(rack.track(track).fx.size()) - 1),
             OLVAR_FIXTURE_OLVARGAINFX);
        return fx;
    }

    // Lists the file names directly inside plugin-states (no subfolders) and sorts them so they
    // can be compared with EXPECT_EQ.
    std::vector<std::string> stateFiles() const
    {
        std::vector<std::string> names;
        for (const auto& f : set.getChildFile("plugin-states").findChildFiles(juce::File::findFiles, false))
            names.push_back(f.getFileName().toStdString());
        std::sort(names.begin(), names.end());
        return names;
    }
};
} // namespace

TEST_F(SetFixture, EverySaveWritesFreshStateFilesAndTheCommitDropsTheOldOnes)
{
    addVoice(1, OLVAR_FIXTURE_OLVARTESTSYNTH);
    addEffect(1);
    addEffect(1);
    saveSet();

    // A state name is the slot kind, a dash, 32 lowercase hex digits and the .vststate extension.
    const std::regex voiceName("voice-[0-9a-f]{32}\\.vststate"), fxName("fx-[0-9a-f]{32}\\.vststate");
    const auto& t = rack.track(1);
    EXPECT_TRUE(std::regex_match(t.voice->stateRef, voiceName)) << t.voice->stateRef;
    EXPECT_TRUE(std::regex_match(t.fx[0].stateRef, fxName)) << t.fx[0].stateRef;
    EXPECT_TRUE(std::regex_match(t.fx[1].stateRef, fxName));
    const auto first = stateFiles();
    // One voice plus two effects gives three state files.
    EXPECT_EQ(first.size(), 3u);

    // Until the document commits them, the new files stand beside the old ones the saved document names.
    plugin_state_io::writeSlotStates(host, rack, set);
    auto second = std::vector<std::string>{t.voice->stateRef, t.fx[0].stateRef, t.fx[1].stateRef};
    std::sort(second.begin(), second.end());
    // The three files from the first save plus three fresh ones give six.
    EXPECT_EQ(stateFiles().size(), 6u) << "fresh names, the old files untouched";
    project::ProjectFile file;
    file.project.rack = rack;
    project::save(file, set.getFullPathName().toStdString());
    // The save names only the second set of files, so the first three are removed and exactly the
    // sorted new names remain.
    EXPECT_EQ(stateFiles(), second) << "after the commit only the new files remain";
}

TEST_F(SetFixture, OnlyPluginsWriteAndOnlyInsideTheSet)
{
    // An audio input voice holds no plugin, so the write must leave its stateRef empty.
    auto& live = rack.track(0).voice.emplace();
    live.targetType = core::TargetType::AudioInput;
    live.inputChannelBase = 0;
    auto& fx = addEffect(0);
    fx.stateRef = "../../escape.vststate"; // from a crafted document
    auto& synth = addVoice(2, OLVAR_FIXTURE_OLVARTESTSYNTH);
    synth.stateRef = "voice-from-an-earlier-save.vststate";
    // No load call is made for this slot, so the host has no plugin on track 5 and its reference
    // is kept as it is.
    auto& unloaded = rack.track(5).voice.emplace();
    unloaded.path = "/somewhere/Gone.vst3";
    unloaded.stateRef = "voice-of-a-plugin-that-did-not-load.vststate";

    plugin_state_io::writeSlotStates(host, rack, set);
    EXPECT_TRUE(live.stateRef.empty()) << "a live input has no plugin state";
    EXPECT_EQ(unloaded.stateRef, "voice-of-a-plugin-that-did-not-load.vststate") << "kept with its slot";
    // rfind with position 0 tests for a prefix: the reference now starts with "fx-".
    EXPECT_EQ(fx.stateRef.rfind("fx-", 0), 0u) << "an unsafe reference is replaced by a fresh name";
    EXPECT_EQ(synth.stateRef.rfind("voice-", 0), 0u);
    // A loaded plugin always gets a fresh name, even when its slot already has a reference.
    EXPECT_NE(synth.stateRef, "voice-from-an-earlier-save.vststate");
    auto expected = std::vector<std::string>{fx.stateRef, synth.stateRef};
    std::sort(expected.begin(), expected.end());
    // Only the two loaded plugins wrote files. Nothing is written for the live input or for the
    // slot whose plugin did not load.
    EXPECT_EQ(stateFiles(), expected);
    EXPECT_FALSE(juce::File(juce::String(temp.path.string())).getChildFile("escape.vststate").exists());
    const auto states = set.getChildFile("plugin-states");
    // Each of these references, whether climbing, absolute, bare ".." or nested, must resolve to a
    // path inside the states folder.
    for (const std::string ref : {"../x", "/etc/passwd", "..", "a/b"})
        EXPECT_TRUE(plugin_state_io::sidecar(states, ref).isAChildOf(states)) << ref;
    // A plain file name resolves to the direct child of that name.
    EXPECT_EQ(plugin_state_io::sidecar(states, "voice-1.vststate"), states.getChildFile("voice-1.vststate"));
}

TEST_F(SetFixture, ReloadRestoresStatesAndKeepsUnresolvedSlots)
{
    auto& synth = addVoice(0, OLVAR_FIXTURE_OLVARTESTSYNTH);
    // The plugin holds 0.75 for p1 when it is saved, so the state file records it.
    host.setParameterValue(0, voiceSlot, "p1", 0.75f);
    auto& missing = addVoice(3, OLVAR_FIXTURE_OLVARTESTSYNTH);
    saveSet();

    // This document value differs from the stored state, so after the reload the rack must show
    // the value the plugin restored.
    synth.parameters["p1"] = 0.1f; // what a document might say; the plugin's restored value wins
    // Points the second voice at a path that does not exist, so its reload cannot resolve.
    missing.path = (temp.path / "Gone.vst3").string();
    const auto missingRef = missing.stateRef;

    CapturingLogger log;
    plugin_state_io::reloadSlots(host, rack, set);
    EXPECT_TRUE(host.hasPlugin(0, voiceSlot));
    EXPECT_FLOAT_EQ(synth.parameters.at("p1"), 0.75f);
    EXPECT_EQ(synth.parameters.size(), 8u) << "p0 to p7 refreshed from the plugin";
    // Parameter index 1 is checked as p1 here and must hold the restored value.
    EXPECT_NEAR(host.slotInstance(0, voiceSlot)->getParameters()[1]->getValue(), 0.75f, 1e-6f);

    EXPECT_FALSE(host.hasPlugin(3, voiceSlot));
    EXPECT_EQ(missing.path, (temp.path / "Gone.vst3").string());
    EXPECT_EQ(missing.stateRef, missingRef);
    const auto expected = "Vren Rack: plugin UNRESOLVED for track 3 voice (" + missing.path +
                          ") \u2014 slot + state_ref preserved";
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), expected), log.lines.end());
}

TEST_F(SetFixture, OnlyInstalledPluginsRunFromASet)
{
    // A set from someone else: its plugin paths point into the set itself, out of a trusted folder with
    // "..", and at a real installed plugin.
    const auto shipped = set.getChildFile("Shipped.vst3");
    // A copy of the fixture synth inside the set folder stands for a plugin shipped with a set.
    ASSERT_TRUE(juce::File(OLVAR_FIXTURE_OLVARTESTSYNTH).copyDirectoryTo(shipped));
    const auto fixtures = juce::File(OLVAR_FIXTURE_OLVARTESTSYNTH).getParentDirectory();
    // A separate host, so the fixture's own installed list plays no part here.
    JucePluginHost stranger; // trusts only the system's folders and what it is told below
    stranger.installedPlugins().addFolder(fixtures.getFullPathName().toStdString());

    struct Case
    {
        int track;
        std::string path;
        bool runs;
    };
    // Track 1 starts in the trusted fixtures folder but climbs to the root with ".." and then
    // follows the shipped copy's absolute path, so it resolves inside the set. Only track 3 names
    // a bundle inside a trusted folder.
    const std::vector<Case> cases{
        {0, shipped.getFullPathName().toStdString(), false},
        {1,
         fixtures.getFullPathName().toStdString() + "/../../../../../../../../../.." +
             shipped.getFullPathName().toStdString(),
         false},
        {2, "relative/Plugin.vst3", false},
        {3, OLVAR_FIXTURE_OLVARTESTSYNTH, true},
    };
    // Each voice is given a distinct stateRef so the checks below can see that it was kept.
    for (const auto& c : cases)
    {
        auto& voice = rack.track(c.track).voice.emplace();
        voice.targetType = core::TargetType::VstInstrument;
        voice.path = c.path;
        voice.stateRef = "voice-" + std::to_string(c.track) + ".vststate";
    }

    CapturingLogger log;
    plugin_state_io::reloadSlots(stranger, rack, set);
    // Loading fails for each untrusted case, yet its path and stateRef stay unchanged and one
    // UNRESOLVED line is logged. The trusted case loads and logs nothing.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(stranger.hasPlugin(c.track, voiceSlot), c.runs);
        const auto& voice = *rack.track(c.track).voice;
        EXPECT_EQ(voice.path, c.path) << "the slot is kept as the set has it";
        EXPECT_EQ(voice.stateRef, "voice-" + std::to_string(c.track) + ".vststate");
        EXPECT_EQ(logged(log, "Vren Rack: plugin UNRESOLVED for track " + std::to_string(c.track) +
                                  " voice (" + c.path + ") \u2014 slot + state_ref preserved"),
                  !c.runs);
    }

    // A folder listed in VST3_PATH is installed too, as are the library registry's plugins.
    ::setenv("VST3_PATH", ("/nowhere:" + fixtures.getFullPathName().toStdString()).c_str(), 1);
    // Constructed while VST3_PATH is set, so it reads the colon-separated folders now, and the
    // missing /nowhere entry is passed over.
    vren::hosting::InstalledPlugins fromEnvironment;
    ::unsetenv("VST3_PATH");
    EXPECT_TRUE(fromEnvironment.allows(OLVAR_FIXTURE_OLVARTESTSYNTH));
    // The gain effect fixture lies in a different folder from the synth, so VST3_PATH does not
    // cover it.
    EXPECT_FALSE(fromEnvironment.allows(OLVAR_FIXTURE_OLVARGAINFX)) << "another folder";
    EXPECT_FALSE(fromEnvironment.allows(shipped.getFullPathName().toStdString()));
    // Without VST3_PATH the default list does not include the fixtures folder.
    EXPECT_FALSE(vren::hosting::InstalledPlugins().allows(OLVAR_FIXTURE_OLVARTESTSYNTH));
}

TEST_F(SetFixture, APluginReportingNonFiniteValuesCannotSpoilTheSet)
{
    auto& synth = addVoice(0, OLVAR_FIXTURE_OLVARTESTSYNTH);
    // The plugin takes NaN and infinity into two parameters, and its saved state keeps them: restored, it
    // reports them again.
    auto& parameters = host.slotInstance(0, voiceSlot)->getParameters();
    // NaN goes into p0 and infinity into p5, and the saved state keeps both.
    parameters[0]->setValue(std::numeric_limits<float>::quiet_NaN());
    parameters[5]->setValue(std::numeric_limits<float>::infinity());
    saveSet();

    plugin_state_io::reloadSlots(host, rack, set);
    ASSERT_TRUE(host.hasPlugin(0, voiceSlot));
    const auto reported = host.slotInstance(0, voiceSlot)->getParameters()[0]->getValue();
    // The reloaded plugin itself still reports the non-finite value, so any finite value seen
    // below comes from the rack side.
    EXPECT_FALSE(std::isfinite(reported)) << "the plugin really reports it";
    // Every parameter value in the rack is finite after the reload.
    for (const auto& [id, value] : synth.parameters)
        EXPECT_TRUE(std::isfinite(value)) << id;
    for (const auto& d : host.macroRow(0, voiceSlot))
        EXPECT_TRUE(std::isfinite(d.defaultValue)) << d.id;
    // The NaN in p0 becomes that parameter's default of 0.5.
    EXPECT_FLOAT_EQ(synth.parameters.at("p0"), 0.5f) << "read as the parameter's default";

    saveSet();
    // Saving the reloaded rack and loading the document again must not throw.
    EXPECT_NO_THROW(project::load(set.getFullPathName().toStdString())) << "the saved set loads again";
}
