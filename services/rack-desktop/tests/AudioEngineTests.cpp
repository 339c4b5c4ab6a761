/*
 * Tests the audio engine against a master processor driven by hand one block at a time. It checks
 * that starting reports a device that failed to open, and that a replaced graph and its plugins
 * are freed only after the audio thread has rendered past it. It also checks that test notes
 * follow the keyboard target and stop on panic, and that mute, solo, tempo and keyboard target
 * reach the master's atomics.
 */
#include "HostTestSupport.h"
#include "JuceAudioEngine.h"

#include <gtest/gtest.h>

using namespace olvar::testing;
using namespace vren;

namespace
{
constexpr int block = 256;

// An engine whose master is driven block by block from the test, as a device would drive it.
struct EngineFixture : ::testing::Test
{
    JucePluginHost host;
    core::Rack rack;
    JuceAudioEngine engine;
    // Stands in for the device's buffer, two channels of one block; renderBlock returns the peak
    // of channel 0.
    juce::AudioBuffer<float> device{2, block};

    void SetUp() override
    {
        engine.master = std::make_unique<host::MasterProcessor>();
        // The channel layout of 32 inputs and 2 outputs is set before prepareToPlay sizes the
        // processor for 48 kHz and blocks of 256.
        engine.master->setPlayConfigDetails(32, 2, 48000.0, block);
        engine.master->prepareToPlay(48000.0, block);
    }

    float renderBlock()
    {
        juce::MidiBuffer ignored;
        engine.master->processBlock(device, ignored);
        return device.getMagnitude(0, 0, block);
    }
};
} // namespace

TEST(AudioEngine, StartingIsNeverSilentAboutTheDevice)
{
    CapturingLogger log;
    JuceAudioEngine engine;
    engine.start();
    ASSERT_NE(engine.master, nullptr);
    const bool reported = std::any_of(
        log.lines.begin(), log.lines.end(),
        [](const auto& line) { return line.rfind("Vren Rack: audio device init failed: ", 0) == 0; });
    // The log line and a missing device go together: both or neither.
    EXPECT_EQ(reported, engine.deviceManager.getCurrentAudioDevice() == nullptr)
        << "a device that did not open is logged; one that did is not";
    if (engine.deviceManager.getCurrentAudioDevice() == nullptr)
    {
        EXPECT_TRUE(engine.inputPairs().empty());
    }
    EXPECT_EQ(engine.tempo(), 120.0);
}

TEST_F(EngineFixture, RetiredGraphsAndTheirPluginsLiveUntilTheAudioThreadMovedOn)
{
    rack.track(0).voice.emplace().targetType = core::TargetType::VstInstrument;
    load(host, 0, voiceSlot, OLVAR_FIXTURE_OLVARTESTSYNTH);
    CapturingLogger log;
    engine.rebuildGraph(host, rack);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Vren Rack: multi-track graph rebuilt"});
    // The master reads the same graph the engine holds as current.
    EXPECT_EQ(engine.master->config.load(), engine.current.get());
    ASSERT_EQ(engine.current->tracks[0].chain.size(), 1u);

    std::weak_ptr<juce::AudioPluginInstance> synth = host.slotInstance(0, voiceSlot);
    renderBlock(); // the audio thread has seen the first graph

    host.removeVoiceSlot(0);
    rack.track(0).voice.reset();
    engine.rebuildGraph(host, rack);
    ASSERT_EQ(engine.retired.size(), 1u) << "the first graph may still be playing";
    EXPECT_FALSE(synth.expired()) << "its plugin lives on with it";
    EXPECT_TRUE(engine.current->tracks[0].silent());

    renderBlock();
    // releaseGraph frees a retired graph only after enough blocks have rendered since its
    // retirement: here one is not enough, three are.
    engine.releaseGraph();
    EXPECT_FALSE(synth.expired()) << "one block is not enough";
    renderBlock();
    renderBlock();
    engine.releaseGraph();
    EXPECT_TRUE(synth.expired()) << "freed here, on the message thread, two blocks after its retirement";
    EXPECT_LE(engine.retired.size(), 2u);
}

TEST_F(EngineFixture, TestNotePlaysOnTheKeyboardTargetAndPanicEndsIt)
{
    rack.track(2).voice.emplace().targetType = core::TargetType::VstInstrument;
    load(host, 2, voiceSlot, OLVAR_FIXTURE_OLVARTESTSYNTH);
    engine.rebuildGraph(host, rack);

    engine.setMidiKeyboardTarget(-1);
    engine.playTestNote();
    EXPECT_EQ(renderBlock(), 0.0f) << "no keyboard target: the test note goes nowhere";
    engine.panic();
    renderBlock(); // the panic replaces that block's MIDI

    engine.setMidiKeyboardTarget(2);
    engine.playTestNote();
    EXPECT_TRUE(engine.autoOff.isTimerRunning());
    renderBlock();
    // The block rendered at the line before is discarded; only the next one is checked against the
    // synth's level of about 0.5.
    EXPECT_NEAR(renderBlock(), 0.5f, 0.01f);
    engine.panic();
    EXPECT_FALSE(engine.autoOff.isTimerRunning()) << "the note-off is not sent after a panic";
    EXPECT_EQ(renderBlock(), 0.0f) << "the panic set silences it";
}

TEST_F(EngineFixture, MuteSoloAndTempoReachTheMaster)
{
    rack.track(1).muted = true;
    rack.track(3).soloed = true;
    rack.track(15).soloed = true;
    engine.setMuteSolo(rack);
    // Mutes sit in the upper 32 bits and solos in the lower 32, one bit per track index, so muted
    // track 1 sets bit 33 and solos on 3 and 15 set bits 3 and 15.
    EXPECT_EQ(engine.master->muteSolo.load(), (std::uint64_t{1} << (32 + 1)) | (1u << 3) | (1u << 15));
    engine.setTempo(96.0);
    EXPECT_EQ(engine.tempo(), 96.0);
    engine.setMidiKeyboardTarget(7);
    EXPECT_EQ(engine.master->keyboardTarget.load(), 7);
}
