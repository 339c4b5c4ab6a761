#include "AudioChecks.h"
#include "HostTestSupport.h"
#include "JuceAudioEngine.h"
#include "MessagePump.h"
#include "ScriptedAudioDevice.h"

#include <gtest/gtest.h>

using namespace olvar::testing;
using namespace vren;

namespace
{
bool hasLineStartingWith(const std::vector<std::string>& lines, const std::string& start)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const auto& line) { return line.rfind(start, 0) == 0; });
}

// An engine on a device the test drives: the real device manager, player and change notifications,
// with blocks rendered on the test's thread.
struct OnScriptedDevice : ::testing::Test
{
    CapturingLogger log;
    ScriptedDeviceSettings settings;
    JucePluginHost host;
    core::Rack rack;
    JuceAudioEngine engine;

    void SetUp() override
    {
        engine.devices().addAudioDeviceType(std::make_unique<ScriptedDeviceType>(settings));
        engine.followDeviceWith(host, rack);
        engine.start();
        ASSERT_NE(device(), nullptr);
        rack.track(0).voice.emplace().targetType = core::TargetType::VstInstrument;
        load(host, 0, voiceSlot, OLVAR_FIXTURE_OLVARTESTSYNTH);
        engine.rebuildGraph(host, rack);
        engine.setMidiKeyboardTarget(0);
    }

    ScriptedAudioDevice* device() { return scriptedDevice(engine.devices()); }

    // Presses a key and returns the frequency and level heard over half a second.
    std::pair<double, float> listen()
    {
        engine.sendNow(juce::MidiMessage::noteOn(1, 69, 1.0f));
        const double r = device()->getCurrentSampleRate();
        const int n = device()->getCurrentBufferSizeSamples();
        auto heard = device()->render(static_cast<int>(r / 2 / n) + 2)[0];
        heard.erase(heard.begin(), heard.begin() + n);
        engine.sendNow(juce::MidiMessage::noteOff(1, 69));
        device()->render(1);
        return {estimateFrequency(heard, r), peakOf(heard)};
    }

    void changeDevice(double rate, int blockSize)
    {
        auto setup = engine.devices().getAudioDeviceSetup();
        setup.sampleRate = rate;
        setup.bufferSize = blockSize;
        ASSERT_EQ(engine.devices().setAudioDeviceSetup(setup, true), "");
        pumpMessages(); // the engine hears of it on the message thread
    }
};
} // namespace

TEST(AudioEngine, StartingIsNeverSilentAboutTheDevice)
{
    CapturingLogger log;
    JuceAudioEngine engine;
    engine.start();
    ASSERT_NE(engine.master(), nullptr);
    const bool opened = engine.devices().getCurrentAudioDevice() != nullptr;
    EXPECT_EQ(hasLineStartingWith(log.lines, "Vren Rack: audio device init failed: "), !opened)
        << "a device that did not open is logged; one that did is not";
    EXPECT_EQ(hasLineStartingWith(log.lines, "Vren Rack: audio device running: "), opened);
    if (!opened)
    {
        EXPECT_TRUE(engine.inputPairs().empty());
    }
    EXPECT_EQ(engine.tempo(), 120.0);
}

TEST(AudioEngine, WithNoDevicePlayingRetiredGraphsAreFreedAtOnce)
{
    CapturingLogger log;
    JucePluginHost host;
    core::Rack rack;
    JuceAudioEngine engine;
    engine.startWithoutDevice(48000.0, 256);
    rack.track(0).voice.emplace().targetType = core::TargetType::VstInstrument;
    load(host, 0, voiceSlot, OLVAR_FIXTURE_OLVARTESTSYNTH);
    engine.rebuildGraph(host, rack);
    EXPECT_EQ(log.lines.back(), "Vren Rack: multi-track graph rebuilt");
    EXPECT_EQ(engine.master()->shownConfig(), engine.currentGraph());
    ASSERT_EQ(engine.currentGraph()->tracks[0].chain.size(), 1u);

    std::weak_ptr<juce::AudioPluginInstance> synth = host.slotInstance(0, voiceSlot);
    host.removeVoiceSlot(0);
    rack.track(0).voice.reset();
    engine.rebuildGraph(host, rack);
    EXPECT_TRUE(synth.expired()) << "nothing can be rendering it: freed here, not on a later publish";
    EXPECT_TRUE(engine.retiredGraphs().empty());
}

TEST_F(OnScriptedDevice, RetiredGraphsWaitForTheAudioThreadAndTheTimerFreesThem)
{
    device()->render(1);
    std::weak_ptr<juce::AudioPluginInstance> synth = host.slotInstance(0, voiceSlot);
    host.removeVoiceSlot(0);
    rack.track(0).voice.reset();
    engine.rebuildGraph(host, rack);
    ASSERT_EQ(engine.retiredGraphs().size(), 1u) << "the audio thread may still be inside the old graph";
    EXPECT_FALSE(synth.expired()) << "its plugin lives on with it";

    device()->render(1);
    engine.tidyUp();
    EXPECT_FALSE(synth.expired()) << "one block is not enough";
    device()->render(1);
    engine.tidyUp(); // no publish needed: the timer reclaims
    EXPECT_TRUE(synth.expired()) << "freed on the message thread, two blocks after its retirement";
    EXPECT_TRUE(engine.retiredGraphs().empty());
}

TEST_F(OnScriptedDevice, AnyDeviceChangeIsFollowedAndLogged)
{
    auto [frequency, level] = listen();
    EXPECT_NEAR(frequency, 440.0, 0.5);
    EXPECT_NEAR(level, 0.5f, 0.01f);

    struct Case
    {
        const char* what;
        std::function<void(OnScriptedDevice&)> change;
        double rate;
        int block;
    };
    const std::vector<Case> cases{
        {"a rate and block-size change made through the device manager",
         [](auto& t) { t.changeDevice(96000.0, 1024); }, 96000.0, 1024},
        {"the device restarted",
         [](auto& t)
         {
             t.engine.devices().closeAudioDevice();
             pumpMessages();
             t.engine.devices().restartLastAudioDevice();
             pumpMessages();
         },
         96000.0, 1024},
        {"a smaller block at 44.1 kHz", [](auto& t) { t.changeDevice(44100.0, 64); }, 44100.0, 64},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        c.change(*this);
        ASSERT_NE(device(), nullptr);
        device()->render(4); // the audio thread lets go of what must be prepared again
        engine.tidyUp();
        std::tie(frequency, level) = listen();
        EXPECT_NEAR(frequency, 440.0, 0.5) << "the plugin runs at the device's rate";
        EXPECT_NEAR(level, 0.5f, 0.01f) << "and plays: nothing was left released";
        EXPECT_EQ(engine.currentGraph()->sampleRate, c.rate);
        EXPECT_TRUE(hasLineStartingWith(log.lines, "Vren Rack: audio device running: Scripted Device, " +
                                                       juce::String(c.rate, 0).toStdString() + " Hz, " +
                                                       std::to_string(c.block) + " samples"));
    }
}

TEST_F(OnScriptedDevice, AStalledDeviceDefersTheGraphInsteadOfBlocking)
{
    rack.track(1).voice.emplace().targetType = core::TargetType::VstInstrument;
    load(host, 1, voiceSlot, OLVAR_FIXTURE_OLVARTESTSYNTH);
    rack.track(1).fx.emplace_back().kind = core::SlotKind::Fx;
    load(host, 1, fxSlot(0), OLVAR_FIXTURE_OLVARGAINFX);
    engine.rebuildGraph(host, rack);
    device()->render(2);

    // The device comes back with longer blocks and then delivers nothing: the plugins it was playing must
    // not be prepared while a block may be inside them, and the message thread must not wait for it.
    changeDevice(48000.0, 1024);
    const auto* waiting = engine.currentGraph();
    EXPECT_TRUE(waiting->tracks[0].silent() && waiting->tracks[1].silent())
        << "their tracks rest until the audio thread lets go";
    EXPECT_EQ(host.slotInstance(0, voiceSlot)->getBlockSize(), 256) << "not prepared under the audio thread";

    device()->render(3);
    engine.tidyUp(); // the timer finishes what the stall deferred
    EXPECT_EQ(engine.currentGraph()->tracks[1].chain.size(), 2u);
    EXPECT_EQ(engine.currentGraph()->blockSize, 1024);
    const auto [frequency, level] = listen();
    EXPECT_NEAR(frequency, 440.0, 0.5);
    EXPECT_NEAR(level, 0.5f, 0.01f);
}

TEST_F(OnScriptedDevice, ALostDeviceIsReopenedWhenItComesBack)
{
    device()->vanish();
    settings.present = false;
    pumpMessages();
    engine.watchDevices();
    EXPECT_TRUE(hasLineStartingWith(log.lines, "Vren Rack: audio device stopped"));
    EXPECT_TRUE(
        hasLineStartingWith(log.lines, "Vren Rack: audio device lost; reopening it when it comes back"));
    engine.watchDevices(); // still gone: tried again, logged once
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const auto& l) { return l.rfind("Vren Rack: audio device lost", 0) == 0; }),
              1);

    settings.present = true;
    engine.watchDevices();
    ASSERT_NE(device(), nullptr);
    ASSERT_TRUE(device()->isPlaying());
    pumpMessages();
    const auto [frequency, level] = listen();
    EXPECT_NEAR(frequency, 440.0, 0.5);
    EXPECT_NEAR(level, 0.5f, 0.01f);
}

TEST_F(OnScriptedDevice, StartingAgainPlaysOnWithANewMaster)
{
    device()->render(1);
    engine.start(); // the old master leaves the device before it is destroyed
    ASSERT_NE(engine.master(), nullptr);
    engine.setMidiKeyboardTarget(0);
    EXPECT_EQ(engine.master()->shownConfig(), engine.currentGraph()) << "the graph moved to the new master";
    const auto [frequency, level] = listen();
    EXPECT_NEAR(frequency, 440.0, 0.5);
    EXPECT_NEAR(level, 0.5f, 0.01f);
}

// Eight keys held when the device restarts, let go while it is away: no block took their note-offs until
// long after, and they still end every note.
TEST_F(OnScriptedDevice, KeysLetGoWhileTheDeviceRestartsLeaveNoNoteStuck)
{
    for (int note = 60; note < 68; ++note)
        engine.sendNow(juce::MidiMessage::noteOn(1, note, 1.0f));
    ASSERT_GT(peakOf(device()->render(4)[0]), 0.4f) << "the keys sound";

    changeDevice(48000.0, 128); // the same rate: the synth keeps playing what it held
    const double twoSecondsAgo = juce::Time::getMillisecondCounterHiRes() * 0.001 - 2.0;
    for (int note = 60; note < 68; ++note)
        ASSERT_TRUE(engine.master()->keyboardInput().push(
            juce::MidiMessage::noteOff(1, note).withTimeStamp(twoSecondsAgo)));
    device()->render(4);
    EXPECT_EQ(peakOf(device()->render(40)[0]), 0.0f) << "no note is stuck";
    EXPECT_GT(listen().second, 0.4f) << "and keys play again";
}

TEST_F(OnScriptedDevice, TestNotePlaysOnTheKeyboardTargetAndPanicEndsIt)
{
    engine.setMidiKeyboardTarget(-1);
    engine.playTestNote();
    EXPECT_EQ(peakOf(device()->render(2)[0]), 0.0f) << "no keyboard target: the test note goes nowhere";
    engine.panic();

    engine.setMidiKeyboardTarget(0);
    device()->render(2);
    engine.tidyUp(); // the timer: the plugins are reset now that the device has let go of them
    device()->render(static_cast<int>(0.3 * 48000 / 256)); // past the panic's silence
    engine.playTestNote();
    EXPECT_TRUE(engine.deviceRunning());
    auto heard = device()->render(40)[0];
    heard.erase(heard.begin(), heard.begin() + 256); // the note starts at the end of the first block
    EXPECT_NEAR(estimateFrequency(heard, 48000.0), noteFrequency(60), 0.5);
    EXPECT_NEAR(peakOf(heard), 0.5f, 0.01f);
    engine.panic();
    device()->render(1);
    EXPECT_EQ(peakOf(device()->render(1)[0]), 0.0f) << "the panic silences it";
}

TEST_F(OnScriptedDevice, AOneInputDeviceFeedsItsInputToBothSides)
{
    settings.inputs = 1;
    engine.setInputDevice("Scripted Device", host, rack);
    const auto pairs = engine.inputPairs();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].label, "In 1 (mono)");
    EXPECT_EQ(pairs[0].firstChannel, 0);

    auto& live = rack.track(3).voice.emplace();
    live.targetType = core::TargetType::AudioInput;
    live.inputChannelBase = pairs[0].firstChannel;
    engine.rebuildGraph(host, rack);
    const auto heard = device()->render(2, {0.3f});
    EXPECT_NEAR(peakOf(heard[0]), 0.3f, 1e-6f);
    EXPECT_NEAR(peakOf(heard[1]), 0.3f, 1e-6f) << "not only the left side";
}

TEST(AudioEngine, MuteSoloAndTempoReachTheMaster)
{
    JuceAudioEngine engine;
    engine.startWithoutDevice(48000.0, 256);
    core::Rack rack;
    rack.track(1).muted = true;
    rack.track(3).soloed = true;
    rack.track(15).soloed = true;
    engine.setMuteSolo(rack);
    EXPECT_EQ(engine.master()->muteSoloMasks(), (std::uint64_t{1} << (32 + 1)) | (1u << 3) | (1u << 15));
    engine.setTempo(96.0);
    EXPECT_EQ(engine.tempo(), 96.0);
    engine.setMidiKeyboardTarget(7);
    EXPECT_EQ(engine.master()->currentKeyboardTarget(), 7);
}

namespace
{
/** Sets an environment variable while it lives: the fixtures read their quirks when they are created. */
// Plugins that behave as some real ones do: each keeps a block's MIDI in an array of 64 events (and faults
// when handed more), and reads the sample rate only when it is created.
struct QuirkyPlugins : OnScriptedDevice
{
    ScopedVariable quirks{"OLVAR_FIXTURE_QUIRKS", "events-64,rate-at-creation"};

    void SetUp() override
    {
        settings.sampleRate = 44100.0;
        settings.blockSize = 512;
        OnScriptedDevice::SetUp();
    }

    void sequence(const juce::MidiMessage& message)
    {
        auto stamped = message;
        stamped.setTimeStamp(juce::Time::getMillisecondCounterHiRes() * 0.001);
        ASSERT_TRUE(engine.master()->sequencerInput().push(stamped));
    }

    void listenOn(int track, float expectedLevel)
    {
        SCOPED_TRACE("track " + std::to_string(track + 1));
        engine.setMidiKeyboardTarget(track);
        device()->render(1);
        const auto [frequency, level] = listen();
        EXPECT_NEAR(frequency, 440.0, 0.5) << "in tune at the device's rate";
        EXPECT_NEAR(level, expectedLevel, 0.01f);
    }
};
} // namespace

// Every fixture that plays in a two-channel chain, through a rate and block-size change after another, with
// keys held on three tracks while the device changes and let go before it plays again.
TEST_F(QuirkyPlugins, EveryPluginFollowsTheDeviceWithKeysHeldNoCrashNoStuckNoteInTune)
{
    auto& mono = rack.track(1);
    mono.voice.emplace().targetType = core::TargetType::VstInstrument;
    load(host, 1, voiceSlot, OLVAR_FIXTURE_OLVARMONOSYNTH);
    mono.fx.resize(2);
    load(host, 1, fxSlot(0), OLVAR_FIXTURE_OLVARSIDEFX);
    load(host, 1, fxSlot(1), OLVAR_FIXTURE_OLVARGAINFX);
    auto& third = rack.track(2);
    third.voice.emplace().targetType = core::TargetType::VstInstrument;
    load(host, 2, voiceSlot, OLVAR_FIXTURE_OLVARTESTSYNTH);
    third.fx.resize(1);
    load(host, 2, fxSlot(0), OLVAR_FIXTURE_OLVARGAINFX);
    for (auto& t : {&mono, &third})
        for (auto& fx : t->fx)
        {
            fx.kind = core::SlotKind::Fx;
            fx.targetType = core::TargetType::VstFx;
        }
    engine.rebuildGraph(host, rack);
    // The mono synth is heard through two effects at half gain each.
    const float synthLevel = 0.5f, monoChainLevel = 0.5f * 0.5f * 0.5f;
    listenOn(0, synthLevel);
    listenOn(1, monoChainLevel);

    struct Step
    {
        double rate;
        int block;
    };
    // From 44.1 kHz / 512: new rates (the plugins are created again), a smaller block, and a larger one at
    // the same rate (the plugins are prepared again once the audio thread has let go of them).
    for (const auto step : {Step{48000.0, 64}, Step{96000.0, 2048}, Step{48000.0, 256}, Step{48000.0, 1024},
                            Step{48000.0, 128}, Step{44100.0, 512}})
    {
        SCOPED_TRACE(juce::String(step.rate, 0).toStdString() + " Hz, " + std::to_string(step.block));
        for (int channel = 1; channel <= 3; ++channel)
            for (int note = 60; note < 72; ++note)
                sequence(juce::MidiMessage::noteOn(channel, note, 0.8f));
        device()->render(2);
        ASSERT_GT(peakOf(device()->render(1)[0]), 0.1f) << "the keys sound";

        changeDevice(step.rate, step.block);
        ASSERT_NE(device(), nullptr);
        // The keys are let go while the device is changing, before the graph is ready for it.
        device()->render(1);

        for (int channel = 1; channel <= 3; ++channel)
            for (int note = 60; note < 72; ++note)
                sequence(juce::MidiMessage::noteOff(channel, note));
        device()->render(4);
        engine.tidyUp();
        ASSERT_EQ(engine.currentGraph()->sampleRate, step.rate);
        ASSERT_EQ(engine.currentGraph()->tracks[1].chain.size(), 3u) << "every plugin is back in its chain";
        ASSERT_EQ(engine.currentGraph()->tracks[2].chain.size(), 2u);
        device()->render(2);
        EXPECT_EQ(peakOf(device()->render(static_cast<int>(step.rate / 4 / step.block) + 1)[0]), 0.0f)
            << "no note stuck";

        listenOn(0, synthLevel);
        listenOn(1, monoChainLevel);
    }
}

namespace
{
// An engine that keeps its device choice in a file, on a scripted device, started as the application
// starts it.
struct KeptChoice
{
    CapturingLogger log;
    JucePluginHost host;
    core::Rack rack;
    JuceAudioEngine engine;

    KeptChoice(ScriptedDeviceSettings& settings, const juce::File& file)
    {
        engine.devices().addAudioDeviceType(std::make_unique<ScriptedDeviceType>(settings));
        engine.followDeviceWith(host, rack);
        engine.rememberDeviceIn(file);
        engine.start();
    }
    ScriptedAudioDevice* device() { return scriptedDevice(engine.devices()); }
};

struct TempFolder
{
    juce::TemporaryFile handle{"device-choice"};
    juce::File dir = handle.getFile();
    TempFolder() { (void)dir.createDirectory(); }
    ~TempFolder() { (void)dir.deleteRecursively(); }
};
} // namespace

TEST(DeviceChoice, TheChosenRateAndBufferAreKeptAndTheNextStartOpensThem)
{
    TempFolder temp;
    const auto file = temp.dir.getChildFile("config/audio-device.xml");
    ScriptedDeviceSettings settings; // 48 kHz, 256 by default
    {
        KeptChoice first(settings, file);
        ASSERT_NE(first.device(), nullptr);
        EXPECT_FALSE(file.exists()) << "nothing chosen, nothing kept";
        first.engine.setSampleRate(96000.0);
        first.engine.setBufferSize(128);
        ASSERT_NE(first.device(), nullptr);
        EXPECT_EQ(first.device()->getCurrentSampleRate(), 96000.0);
        EXPECT_EQ(first.device()->getCurrentBufferSizeSamples(), 128);
        EXPECT_TRUE(first.engine.deviceError().isEmpty()) << first.engine.deviceError();
    }
    ASSERT_TRUE(file.existsAsFile());
    KeptChoice second(settings, file);
    ASSERT_NE(second.device(), nullptr);
    EXPECT_EQ(second.device()->getCurrentSampleRate(), 96000.0);
    EXPECT_EQ(second.device()->getCurrentBufferSizeSamples(), 128);
    pumpMessages();
    EXPECT_EQ(second.engine.sampleRate(), 96000.0) << "the graph follows the device it opened on";
}

TEST(DeviceChoice, AFileThatIsNoChoiceIsIgnoredAndTheDefaultPlays)
{
    TempFolder temp;
    ScriptedDeviceSettings settings;
    struct Case
    {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"not XML", "\x01\x02 not a setup"},
        {"another document", "<PLUGINSTATE a=\"1\"/>"},
        {"far too large", "<DEVICESETUP " + std::string(200 * 1024, ' ') + "/>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto file = temp.dir.getChildFile("audio-device.xml");
        ASSERT_TRUE(file.replaceWithData(c.content.data(), c.content.size()));
        KeptChoice engine(settings, file);
        ASSERT_NE(engine.device(), nullptr);
        EXPECT_EQ(engine.device()->getCurrentSampleRate(), 48000.0);
        EXPECT_TRUE(
            hasLineStartingWith(engine.log.lines, "Vren Rack: ignored the audio device settings in "));
    }
}

TEST(DeviceChoice, AChoiceTheDeviceRefusesLeavesItPlayingAsBeforeAndSaysWhy)
{
    TempFolder temp;
    const auto file = temp.dir.getChildFile("audio-device.xml");
    ScriptedDeviceSettings settings;
    settings.refusedRate = 96000.0; // offered, yet it will not open at it
    KeptChoice kept(settings, file);
    kept.engine.setBufferSize(512);
    ASSERT_TRUE(file.existsAsFile());
    const auto keptBefore = file.loadFileAsString();

    kept.engine.setSampleRate(96000.0);
    ASSERT_NE(kept.device(), nullptr) << "the device that played plays on";
    EXPECT_EQ(kept.device()->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ(kept.device()->getCurrentBufferSizeSamples(), 512);
    EXPECT_TRUE(kept.device()->isPlaying());
    EXPECT_EQ(kept.engine.deviceError(), "Couldn't open Scripted Device: this device cannot run at 96000 Hz");
    EXPECT_EQ(file.loadFileAsString(), keptBefore) << "a choice that failed is not kept";

    kept.engine.watchDevices();
    EXPECT_FALSE(kept.engine.deviceError().isEmpty()) << "the reason stays until the next choice";
    kept.engine.setSampleRate(44100.0);
    EXPECT_TRUE(kept.engine.deviceError().isEmpty());
    EXPECT_EQ(kept.device()->getCurrentSampleRate(), 44100.0);
}

TEST(DeviceChoice, ADeviceThatAppearsAfterStartIsOpenedByTheWatch)
{
    TempFolder temp;
    ScriptedDeviceSettings settings;
    settings.present = false; // no interface, no server yet
    KeptChoice kept(settings, temp.dir.getChildFile("audio-device.xml"));
    EXPECT_EQ(kept.device(), nullptr);
    EXPECT_TRUE(hasLineStartingWith(kept.log.lines, "Vren Rack: audio device init failed: "));
    EXPECT_TRUE(kept.engine.deviceError().startsWith("No audio device plays")) << kept.engine.deviceError();
    kept.engine.watchDevices();
    EXPECT_EQ(kept.device(), nullptr);

    settings.present = true;
    kept.engine.watchDevices(); // the application's timer, once a second
    ASSERT_NE(kept.device(), nullptr);
    EXPECT_TRUE(kept.device()->isPlaying());
    EXPECT_TRUE(kept.engine.deviceError().isEmpty()) << kept.engine.deviceError();
    EXPECT_TRUE(hasLineStartingWith(kept.log.lines, "Vren Rack: audio device appeared: Scripted Device"));

    // And it plays: a synth on the keyboard's track is heard at its pitch.
    pumpMessages();
    kept.rack.track(0).voice.emplace().targetType = core::TargetType::VstInstrument;
    load(kept.host, 0, voiceSlot, OLVAR_FIXTURE_OLVARTESTSYNTH);
    kept.engine.rebuildGraph(kept.host, kept.rack);
    kept.engine.setMidiKeyboardTarget(0);
    kept.engine.sendNow(juce::MidiMessage::noteOn(1, 69, 1.0f));
    auto heard = kept.device()->render(40)[0];
    heard.erase(heard.begin(), heard.begin() + 256);
    EXPECT_NEAR(estimateFrequency(heard, 48000.0), 440.0, 0.5);
}
