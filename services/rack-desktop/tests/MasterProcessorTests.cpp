/*
 * Tests MasterProcessor by publishing graphs built from a rack of fixture plugins and rendering
 * blocks as a device would. It covers silence before any graph, the voice followed by unbypassed
 * effects, mute and solo, sequencer and keyboard MIDI routing, panics, and the mapping of live
 * inputs to channels. It also checks that instruments needing more than two channels are excluded,
 * and that the host's own code allocates nothing on steady-state blocks.
 */
#include "AllocationCounter.h"
#include "GraphBuilder.h"
#include "HostTestSupport.h"
#include "MasterProcessor.h"

#include <gtest/gtest.h>

using namespace olvar::testing;
using namespace vren;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

float peak(const juce::AudioBuffer<float>& b, int channel)
{
    return b.getMagnitude(channel, 0, b.getNumSamples());
}

// A master with the fixture plugins loaded into a rack, rendering blocks the way the device would.
struct Rendering : ::testing::Test
{
    JucePluginHost host;
    core::Rack rack;
    host::MasterProcessor master;
    // Owns the current graph, whose raw pointer the master reads, and is handed back to the
    // builder as the previous graph on the next publish.
    std::shared_ptr<const host::GraphConfig> published;
    juce::AudioBuffer<float> device{2, block};

    void SetUp() override
    {
        master.setPlayConfigDetails(32, 2, rate, block);
        master.prepareToPlay(rate, block);
    }

    void voice(int track, const char* bundle = OLVAR_FIXTURE_OLVARTESTSYNTH)
    {
        rack.track(track).voice.emplace().targetType = core::TargetType::VstInstrument;
        load(host, track, voiceSlot, bundle);
    }

    void effect(int track, bool bypassed = false, const char* bundle = OLVAR_FIXTURE_OLVARSIDEFX)
    {
        auto& fx = rack.track(track).fx.emplace_back();
        fx.kind = core::SlotKind::Fx;
        fx.targetType = core::TargetType::VstFx;
        fx.bypassed = bypassed;
        // The effect just added is last in the track's chain, so its slot index is the chain size
        // minus one.
        load(host, track, fxSlot(static_cast<int>(rack.track(track).fx.size()) - 1), bundle);
    }

    void setGain(int track, const core::SlotSelection& slot, float gain)
    {
        host.setParameterValue(track, slot, "p0", gain);
    }

    void publish()
    {
        published = host::buildGraphConfig(host, rack, rate, block, published.get(), &master.playHead);
        // Only a raw pointer goes to the master; published keeps the graph alive until the next
        // publish replaces it.
        master.config.store(published.get());
    }

    void play(int channel, int note)
    {
        master.sequencerCollector.addMessageToQueue(
            juce::MidiMessage::noteOn(channel, note, 1.0f)
                .withTimeStamp(juce::Time::getMillisecondCounterHiRes() * 0.001));
    }
    void key(const juce::MidiMessage& m)
    {
        master.keyboardCollector.addMessageToQueue(
            m.withTimeStamp(juce::Time::getMillisecondCounterHiRes() * 0.001));
    }

    // Renders one block with a device that has the given input channels, each holding its own level.
    void render(int inputs = 2)
    {
        // At least two channels are kept so the output pair exists even with one input; channels
        // past the inputs are zeroed.
        device.setSize(std::max(2, inputs), block, false, false, true);
        for (int ch = 0; ch < device.getNumChannels(); ++ch)
            for (int s = 0; s < block; ++s)
                device.setSample(ch, s, ch < inputs ? 0.1f * static_cast<float>(ch + 1) : 0.0f);
        juce::MidiBuffer ignored;
        master.processBlock(device, ignored);
    }

    void renderBlocks(int count)
    {
        for (int i = 0; i < count; ++i)
            render();
    }
};
} // namespace

TEST_F(Rendering, BeforeTheFirstGraphTheOutputIsSilentAndMidiDrains)
{
    key(juce::MidiMessage::noteOn(1, 60, 1.0f));
    render(4);
    EXPECT_EQ(peak(device, 0), 0.0f);
    EXPECT_EQ(peak(device, 1), 0.0f);
    juce::MidiBuffer left;
    master.keyboardCollector.removeNextBlockOfMessages(left, block);
    EXPECT_TRUE(left.isEmpty()) << "the collector was drained";
    // The block is counted even though no graph was published.
    EXPECT_EQ(master.blockCounter.load(), 1u);
}

TEST_F(Rendering, VoiceThenUnbypassedEffectsAndNothingWithoutAVoice)
{
    voice(0);
    effect(0);                   // gain 0.5
    effect(0, true);             // bypassed: would halve again
    setGain(0, fxSlot(1), 0.0f); // and would silence, if it ran
    effect(3);                   // effects without a voice: never run
    publish();
    EXPECT_EQ(published->tracks[0].chain.size(), 2u);
    EXPECT_TRUE(published->tracks[3].silent());

    master.keyboardTarget = 0;
    key(juce::MidiMessage::noteOn(1, 69, 1.0f));
    renderBlocks(2);
    EXPECT_NEAR(peak(device, 0), 0.25f, 0.01f) << "sine 0.5 through one effect at 0.5";
    EXPECT_NEAR(peak(device, 1), 0.25f, 0.01f);
}

TEST_F(Rendering, MuteSoloAndMidiRouting)
{
    // Each track's instrument has its own gain, so the output level tells which tracks sounded.
    const std::vector<std::pair<int, float>> gains{{1, 0.1f}, {2, 0.2f}, {4, 0.4f}, {5, 0.6f}};
    for (const auto& [track, gain] : gains)
    {
        voice(track);
        setGain(track, voiceSlot, gain);
    }
    publish();

    struct Case
    {
        const char* what;
        std::function<void(Rendering&)> act;
        float expected;
    };
    const std::vector<Case> cases{
        {"sequencer channel 3 plays track index 2 whatever the keyboard target",
         [](auto& r)
         {
             r.master.keyboardTarget = 5;
             // Sequencer MIDI channel n plays track index n − 1, so channel 3 reaches track 2 at
             // gain 0.2.
             r.play(3, 69);
         },
         0.2f},
        {"keyboard MIDI on channel 3 plays the keyboard target",
         [](auto& r)
         {
             r.master.keyboardTarget = 4;
             r.key(juce::MidiMessage::noteOn(3, 69, 1.0f));
         },
         0.4f},
        {"keyboard target -1 sends keyboard MIDI nowhere",
         [](auto& r)
         {
             r.master.keyboardTarget = -1;
             r.key(juce::MidiMessage::noteOn(1, 69, 1.0f));
         },
         0.0f},
        {"solo 2 and 5 with 5 muted: only 2 is heard",
         [](auto& r)
         {
             r.play(3, 69);
             r.play(6, 69);
             r.play(2, 69);
             // Track 5's mute bit (32 + 5) overrides its solo; channel 6 reaches track 5 and is
             // silenced, channel 2 reaches unsoloed track 1, so only track 2's 0.2 remains.
             r.master.muteSolo = (std::uint64_t{1} << (32 + 5)) | (1u << 2) | (1u << 5);
         },
         0.2f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts with no mute or solo and a one-shot panic that the next render
        // consumes.
        master.muteSolo = 0;
        master.panicRequested = true; // start from silence
        render();
        c.act(*this);
        renderBlocks(2);
        EXPECT_NEAR(peak(device, 0), c.expected, 0.01f);
    }
}

TEST_F(Rendering, PanicAndTargetChangesSilenceHeldNotes)
{
    voice(1);
    voice(4);
    publish();
    master.keyboardTarget = 1;
    key(juce::MidiMessage::noteOn(1, 69, 1.0f));
    renderBlocks(2);
    ASSERT_NEAR(peak(device, 0), 0.5f, 0.01f);

    master.keyboardTarget = 4; // the key is still held on track 1
    render();
    EXPECT_EQ(peak(device, 0), 0.0f) << "the old target gets the panic set in the next block";

    key(juce::MidiMessage::noteOn(1, 69, 1.0f));
    renderBlocks(2);
    ASSERT_NEAR(peak(device, 0), 0.5f, 0.01f);
    master.panicRequested = true;
    render();
    EXPECT_EQ(peak(device, 0), 0.0f);
    EXPECT_FALSE(master.panicRequested.load()) << "a one-shot request";
}

TEST_F(Rendering, LiveInputsTakeTheirChannels)
{
    struct Case
    {
        int base;
        int inputs;
        float left, right;
    };
    // The live input takes channels base and base + 1: base 2 of 4 inputs gives 0.3 and 0.4, and
    // base 4 of 3 inputs starts past the device.
    const std::vector<Case> cases{
        {0, 2, 0.1f, 0.2f}, // a pair
        {2, 4, 0.3f, 0.4f},
        {2, 3, 0.3f, 0.3f}, // the last input alone feeds both sides
        {4, 3, 0.0f, 0.0f}, // beyond the device: silence
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "base " << c.base << " of " << c.inputs);
        auto& live = rack.track(6).voice.emplace();
        live.targetType = core::TargetType::AudioInput;
        live.inputChannelBase = c.base;
        publish();
        render(c.inputs);
        EXPECT_NEAR(peak(device, 0), c.left, 1e-6f);
        EXPECT_NEAR(peak(device, 1), c.right, 1e-6f);
    }
    // A negative base gives the live input no channels, so the track drops out of the graph.
    rack.track(6).voice->inputChannelBase = -1;
    publish();
    EXPECT_TRUE(published->tracks[6].silent());
}

TEST_F(Rendering, SixChannelInstrumentsAreExcludedWithALogLine)
{
    // The host refuses such a plugin; one that gets into its table anyway stays out of the graph.
    juce::String error;
    // Loads the six-output fixture directly through the VST3 format and puts it into the host's
    // instance table under track 2's voice key, without passing through the host's own loader.
    auto six = host.formats.createPluginInstance(
        [&]
        {
            juce::OwnedArray<juce::PluginDescription> types;
            juce::VST3PluginFormat().findAllTypesForFile(types, OLVAR_FIXTURE_OLVARSIXOUT);
            return *types.getFirst();
        }(),
        rate, block, error);
    ASSERT_NE(six, nullptr) << error;
    JucePluginHost::Loaded loaded;
    loaded.instance = std::move(six);
    host.instances.insert_or_assign(SlotKey{2, 0, 0}, std::move(loaded));
    rack.track(2).voice.emplace().targetType = core::TargetType::VstInstrument;
    effect(2);

    CapturingLogger log;
    publish();
    EXPECT_TRUE(published->tracks[2].silent()) << "effects included";
    ASSERT_EQ(log.lines.size(), 1u);
    // The log counts tracks from one, so track index 2 shows as track 3.
    EXPECT_EQ(log.lines[0],
              "Vren Rack: track 3 excluded voice OlvarSixOut from the graph \u2014 needs >2 channels");
}

// The host's own code must not allocate on the audio thread. Plugins may (JUCE's own plugin-side VST3
// wrapper allocates on every block of an effect), so their allocations are counted apart.
TEST_F(Rendering, SteadyStateBlocksAllocateNothing)
{
    // Sixteen tracks each get a voice and two effects, and each gets one note on sequencer
    // channels 1 to 16.
    for (int t = 0; t < 16; ++t)
    {
        voice(t);
        effect(t, false, OLVAR_FIXTURE_OLVARGAINFX);
        effect(t);
    }
    publish();
    master.keyboardTarget = 3;
    for (int t = 0; t < 16; ++t)
        play(t + 1, 60 + t);
    renderBlocks(8); // warm-up: plugins and buffers settle

    resetCountedAllocations();
    {
        CountAllocations check;
        std::vector<int> made(100, 1); // host code allocating: must be seen
        ASSERT_EQ(made[static_cast<std::size_t>(master.blockCounter.load() % 100)], 1);
    }
    // The guard is checked first: the vector inside it is seen as exactly one host allocation and
    // none from plugins.
    ASSERT_EQ(hostAllocations(), 1);
    ASSERT_EQ(pluginAllocations(), 0);
    resetCountedAllocations();
    for (int i = 0; i < 64; ++i)
    {
        // A key press at block 20 and a panic at block 40 bring the note and panic paths into the
        // counted blocks.
        if (i == 20)
            key(juce::MidiMessage::noteOn(1, 72, 1.0f));
        if (i == 40)
            master.panicRequested = true;
        juce::MidiBuffer ignored;
        // Declared after the MidiBuffer, so only allocations made during processBlock are counted.
        CountAllocations audioThread;
        master.processBlock(device, ignored);
    }
    EXPECT_EQ(hostAllocations(), 0);
    RecordProperty("pluginAllocations", pluginAllocations());
    EXPECT_GT(pluginAllocations(), 0) << "the attribution sees the plugins' own allocations";
    // More than 64 blocks are counted because the warm-up and the earlier renders added to the
    // counter too.
    EXPECT_GT(master.blockCounter.load(), 64u);
}
