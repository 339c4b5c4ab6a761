/*
 * Tests writing and reloading per-slot plugin state files inside a set folder. It checks that
 * state file names are generated once and reused, and that only plugin slots get a file. It also
 * checks that the references tried resolve inside the set's plugin-states folder. Finally it
 * checks that reloading restores plugin state, refreshes parameters from the plugins and keeps
 * slots whose plugin cannot be found.
 */
#include "HostTestSupport.h"
#include "PluginStateIO.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <regex>

using namespace olvar::testing;
using namespace vren;

namespace
{
struct SetFixture : ::testing::Test
{
    TempFolder temp;
    juce::File set{juce::String((temp.path / "Live.vrenrack").string())};
    JucePluginHost host;
    core::Rack rack;
    JuceAudioEngine engine;

    // The engine runs without an audio device at 48 kHz and 256-sample blocks, so reloadSlots has
    // a graph to rebuild.
    void SetUp() override { engine.startWithoutDevice(48000.0, 256); }

    core::Slot& addVoice(int track, const char* bundle)
    {
        auto& v = rack.track(track).voice.emplace();
        v.targetType = core::TargetType::VstInstrument;
        v.path = bundle;
        load(host, track, voiceSlot, bundle);
        return v;
    }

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

    std::vector<std::string> stateFiles() const
    {
        std::vector<std::string> names;
        // Lists only files directly inside plugin-states, not recursively, and sorts them so
        // comparisons do not depend on directory order.
        for (const auto& f : set.getChildFile("plugin-states").findChildFiles(juce::File::findFiles, false))
            names.push_back(f.getFileName().toStdString());
        std::sort(names.begin(), names.end());
        return names;
    }
};
} // namespace

TEST_F(SetFixture, StateFilesAreNamedOnceAndReused)
{
    addVoice(1, OLVAR_FIXTURE_OLVARTESTSYNTH);
    addEffect(1);
    addEffect(1);
    plugin_state_io::writeSlotStates(host, rack, set);

    // A kind prefix, 32 lowercase hex digits, then the .vststate extension.
    const std::regex voiceName("voice-[0-9a-f]{32}\\.vststate"), fxName("fx-[0-9a-f]{32}\\.vststate");
    const auto& t = rack.track(1);
    EXPECT_TRUE(std::regex_match(t.voice->stateRef, voiceName)) << t.voice->stateRef;
    EXPECT_TRUE(std::regex_match(t.fx[0].stateRef, fxName)) << t.fx[0].stateRef;
    EXPECT_TRUE(std::regex_match(t.fx[1].stateRef, fxName));
    const auto first = stateFiles();
    EXPECT_EQ(first.size(), 3u);

    const auto refs = std::vector<std::string>{t.voice->stateRef, t.fx[0].stateRef, t.fx[1].stateRef};
    // A second write keeps each reference and rewrites the same three files instead of adding new
    // ones.
    plugin_state_io::writeSlotStates(host, rack, set);
    EXPECT_EQ((std::vector<std::string>{t.voice->stateRef, t.fx[0].stateRef, t.fx[1].stateRef}), refs);
    EXPECT_EQ(stateFiles(), first) << "the same files are rewritten";
}

TEST_F(SetFixture, OnlyPluginsWriteAndOnlyInsideTheSet)
{
    auto& live = rack.track(0).voice.emplace();
    live.targetType = core::TargetType::AudioInput;
    live.inputChannelBase = 0;
    auto& fx = addEffect(0);
    fx.stateRef = "../../escape.vststate"; // from a crafted document
    auto& kept = addVoice(2, OLVAR_FIXTURE_OLVARTESTSYNTH);
    // A reference that stays inside the folder is kept as it is.
    kept.stateRef = "voice-from-an-earlier-save.vststate";

    plugin_state_io::writeSlotStates(host, rack, set);
    EXPECT_TRUE(live.stateRef.empty()) << "a live input has no plugin state";
    EXPECT_EQ(kept.stateRef, "voice-from-an-earlier-save.vststate");
    EXPECT_EQ(fx.stateRef.rfind("fx-", 0), 0u) << "an unsafe reference gets a fresh name";
    // Only the effect and the kept voice wrote files; the live input wrote none.
    EXPECT_EQ(stateFiles(), (std::vector<std::string>{fx.stateRef, kept.stateRef}));
    EXPECT_FALSE(juce::File(juce::String(temp.path.string())).getChildFile("escape.vststate").exists());
    const auto states = set.getChildFile("plugin-states");
    // Whatever the reference holds, sidecar resolves it to a file inside states.
    for (const std::string ref : {"../x", "/etc/passwd", "..", "a/b"})
        EXPECT_TRUE(plugin_state_io::sidecar(states, ref).isAChildOf(states)) << ref;
    EXPECT_EQ(plugin_state_io::sidecar(states, "voice-1.vststate"), states.getChildFile("voice-1.vststate"));
}

TEST_F(SetFixture, ReloadRestoresStatesAndKeepsUnresolvedSlots)
{
    auto& synth = addVoice(0, OLVAR_FIXTURE_OLVARTESTSYNTH);
    host.setParameterValue(0, voiceSlot, "p1", 0.75f);
    auto& missing = addVoice(3, OLVAR_FIXTURE_OLVARTESTSYNTH);
    plugin_state_io::writeSlotStates(host, rack, set);

    synth.parameters["p1"] = 0.1f; // what a document might say; the plugin's restored value wins
    // Points the track 3 voice at a bundle that does not exist, so its reload fails.
    missing.path = (temp.path / "Gone.vst3").string();
    const auto missingRef = missing.stateRef;

    CapturingLogger log;
    plugin_state_io::reloadSlots(host, engine, rack, set);
    EXPECT_TRUE(host.hasPlugin(0, voiceSlot));
    EXPECT_FLOAT_EQ(synth.parameters.at("p1"), 0.75f);
    EXPECT_EQ(synth.parameters.size(), 8u) << "p0 to p7 refreshed from the plugin";
    EXPECT_NEAR(host.slotInstance(0, voiceSlot)->getParameters()[1]->getValue(), 0.75f, 1e-6f);

    EXPECT_FALSE(host.hasPlugin(3, voiceSlot));
    EXPECT_EQ(missing.path, (temp.path / "Gone.vst3").string());
    EXPECT_EQ(missing.stateRef, missingRef);
    const auto expected = "Vren Rack: plugin UNRESOLVED for track 3 voice (" + missing.path +
                          ") \u2014 slot + state_ref preserved";
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), expected), log.lines.end());
    // The failed slot leaves track 3 silent while track 0 plays, and the reload leaves a panic
    // pending on the master.
    EXPECT_TRUE(engine.currentGraph()->tracks[3].silent());
    EXPECT_FALSE(engine.currentGraph()->tracks[0].silent());
    EXPECT_TRUE(engine.master()->panicPending());
}
