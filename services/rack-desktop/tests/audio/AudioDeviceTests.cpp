#include "../hosting/HostTestSupport.h"
#include "AudioChecks.h"
#include "JackDummyServer.h"
#include "JuceAudioEngine.h"
#include "MessagePump.h"
#include "StereoInstantiation.h"

#include <gtest/gtest.h>

#include <thread>

using namespace olvar::testing;
using namespace vren;

namespace
{
// Turns the message loop for a while, as the running application would.
void runMessageLoop(std::chrono::milliseconds window)
{
    const auto end = std::chrono::steady_clock::now() + window;
    while (std::chrono::steady_clock::now() < end)
    {
        pumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Waits, turning the message loop, and returns the peak level the probe heard meanwhile.
float listen(JackLevelProbe& probe, std::chrono::milliseconds window)
{
    probe.takePeak();
    runMessageLoop(window);
    return probe.takePeak();
}

// What the probe hears over a window, once it has settled.
std::vector<float> record(JackLevelProbe& probe, std::chrono::milliseconds window)
{
    runMessageLoop(std::chrono::milliseconds(100));
    probe.startRecording();
    runMessageLoop(window);
    return probe.takeRecording();
}

bool hasLine(const CapturingLogger& log, const std::string& start)
{
    return std::any_of(log.lines.begin(), log.lines.end(),
                       [&](const auto& line) { return line.rfind(start, 0) == 0; });
}

// The engine on a private JACK server, playing the test synth on track 0, with a probe listening.
struct OnJack : ::testing::Test
{
    CapturingLogger log;
    std::unique_ptr<JackDummyServer> server;
    JucePluginHost host;
    core::Rack rack;
    JuceAudioEngine engine;
    std::unique_ptr<JackLevelProbe> probe;

    void startServer(int capturePorts = 2)
    {
        server = std::make_unique<JackDummyServer>(capturePorts);
        ASSERT_TRUE(server->running()) << "jackd did not start";
        engine.followDeviceWith(host, rack);
        engine.start();
        auto* device = engine.devices().getCurrentAudioDevice();
        ASSERT_NE(device, nullptr) << "the engine opened no device";
        EXPECT_EQ(device->getTypeName(), "JACK");

        rack.track(0).voice.emplace().targetType = core::TargetType::VstInstrument;
        load(host, 0, voiceSlot, OLVAR_FIXTURE_OLVARTESTSYNTH);
        engine.rebuildGraph(host, rack);
        engine.setMidiKeyboardTarget(0);
        reconnectProbe();
    }

    // The engine's JACK client is the only other one with audio outputs: its two channels.
    void reconnectProbe()
    {
        probe = std::make_unique<JackLevelProbe>();
        ASSERT_TRUE(probe->open());
        ASSERT_EQ(probe->listenTo(""), 2);
    }

    // Holds A4 for a while and returns (frequency, peak) as heard at the probe: both channels summed.
    std::pair<double, float> holdA4()
    {
        engine.sendNow(juce::MidiMessage::noteOn(1, 69, 1.0f));
        const auto heard = record(*probe, std::chrono::milliseconds(400));
        engine.sendNow(juce::MidiMessage::noteOff(1, 69));
        runMessageLoop(std::chrono::milliseconds(50));
        return {estimateFrequency(heard, 48000.0), peakOf(heard)};
    }
};
} // namespace

TEST_F(OnJack, TheTestNoteReachesTheDeviceAndPanicSilencesIt)
{
    startServer();
    EXPECT_LT(listen(*probe, std::chrono::milliseconds(200)), 1e-4f) << "silent before the note";
    engine.playTestNote();
    EXPECT_NEAR(listen(*probe, std::chrono::milliseconds(400)), 2 * 0.5f, 0.05f)
        << "the note sounds on both device channels (summed at the probe)";
    engine.panic();
    listen(*probe, std::chrono::milliseconds(100));
    EXPECT_LT(listen(*probe, std::chrono::milliseconds(300)), 1e-4f) << "panic silences it";
    EXPECT_GT(engine.master()->blocksStarted(), 10u) << "the device's callbacks ran";

    // Choosing an input device opens its inputs; the dummy backend has two capture channels: one pair.
    const auto inputs = engine.inputDevices();
    ASSERT_FALSE(inputs.empty());
    engine.setInputDevice(inputs.front(), host, rack);
    ASSERT_NE(engine.devices().getCurrentAudioDevice(), nullptr);
    const auto pairs = engine.inputPairs();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].label, "In 1/2");
    EXPECT_EQ(pairs[0].firstChannel, 0);
    EXPECT_FALSE(engine.currentGraph()->tracks[0].silent()) << "the graph was rebuilt for the new device";
}

TEST_F(OnJack, RestartsAndBlockSizeChangesPlayOnAtTheRightPitch)
{
    startServer();
    auto [frequency, level] = holdA4();
    ASSERT_NEAR(frequency, 440.0, 0.5);
    ASSERT_NEAR(level, 1.0f, 0.05f);

    // The device stops and starts again, as after a change in the sound server's routing.
    log.lines.clear();
    engine.devices().closeAudioDevice();
    runMessageLoop(std::chrono::milliseconds(50));
    engine.devices().restartLastAudioDevice();
    reconnectProbe(); // the device came back as a new JACK client
    std::tie(frequency, level) = holdA4();
    EXPECT_NEAR(frequency, 440.0, 0.5) << "after a restart";
    EXPECT_NEAR(level, 1.0f, 0.05f) << "plugins were not left released";
    EXPECT_TRUE(hasLine(log, "Vren Rack: audio device stopped"));
    EXPECT_TRUE(hasLine(log, "Vren Rack: audio device running: "));

    // The server's period doubles under the running device, which goes on calling back with blocks
    // longer than the master and the plugins were prepared for.
    ASSERT_TRUE(probe->setBufferSize(512));
    std::tie(frequency, level) = holdA4();
    EXPECT_NEAR(frequency, 440.0, 0.5) << "longer blocks than prepared";
    EXPECT_NEAR(level, 1.0f, 0.05f);

    // Reopened, the device reports its new size, and the graph is prepared for it.
    log.lines.clear();
    engine.devices().closeAudioDevice();
    engine.devices().restartLastAudioDevice();
    reconnectProbe();
    runMessageLoop(std::chrono::milliseconds(100));
    std::tie(frequency, level) = holdA4();
    EXPECT_NEAR(frequency, 440.0, 0.5) << "after the block-size change";
    EXPECT_NEAR(level, 1.0f, 0.05f);
    EXPECT_TRUE(hasLine(log, "Vren Rack: audio device running: ")) << "logged";
    EXPECT_EQ(engine.currentGraph()->blockSize, 512);
}

TEST_F(OnJack, ASoundServerThatDiesAndComesBackIsPlayedThroughAgain)
{
    startServer();
    ASSERT_NEAR(holdA4().second, 1.0f, 0.05f);

    probe.reset();
    server->kill();
    runMessageLoop(std::chrono::milliseconds(100));
    engine.watchDevices(); // the timer's job, once a second
    EXPECT_TRUE(hasLine(log, "Vren Rack: audio device lost; reopening it when it comes back"));

    ASSERT_TRUE(server->start());
    engine.watchDevices();
    ASSERT_NE(engine.devices().getCurrentAudioDevice(), nullptr);
    ASSERT_TRUE(engine.devices().getCurrentAudioDevice()->isOpen());
    reconnectProbe();
    const auto [frequency, level] = holdA4();
    EXPECT_NEAR(frequency, 440.0, 0.5);
    EXPECT_NEAR(level, 1.0f, 0.05f);
}

TEST_F(OnJack, AOneInputDeviceIsHeardOnBothSides)
{
    startServer(1);
    const auto inputs = engine.inputDevices();
    ASSERT_FALSE(inputs.empty());
    engine.setInputDevice(inputs.front(), host, rack);
    const auto pairs = engine.inputPairs();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].label, "In 1 (mono)");

    auto& live = rack.track(4).voice.emplace();
    live.targetType = core::TargetType::AudioInput;
    live.inputChannelBase = pairs[0].firstChannel;
    engine.rebuildGraph(host, rack);
    reconnectProbe();
    ASSERT_EQ(probe->feed("", 0.2f), 1) << "the engine's one input port";
    EXPECT_NEAR(listen(*probe, std::chrono::milliseconds(300)), 2 * 0.2f, 1e-4f)
        << "the input on both device channels, summed at the probe";
}

// A plugin that holds its own processing lock for 50 ms while its state is restored, then changes its
// latency: the state is set while it is out of the graph, so no device block waits for it (measured in the
// callback), and the track beside it plays on without a gap.
TEST_F(OnJack, RestoringAStateThatHoldsItsPluginUpNeverHoldsUpTheDevice)
{
    ScopedVariable quirks{"OLVAR_FIXTURE_QUIRKS", "slow-state"};
    startServer(); // track 1's synth, on the keyboard
    rack.track(1).voice.emplace().targetType = core::TargetType::VstInstrument;
    load(host, 1, voiceSlot, OLVAR_FIXTURE_OLVARTESTSYNTH);
    engine.rebuildGraph(host, rack);
    engine.sendNow(juce::MidiMessage::noteOn(1, 69, 1.0f));
    runMessageLoop(std::chrono::milliseconds(200));

    auto slow = host.slotInstance(1, voiceSlot);
    juce::MemoryBlock state;
    slow->getStateInformation(state);
    const auto restore = [&]
    { slow->setStateInformation(state.getData(), static_cast<int>(state.getSize())); };
    const double period = 256.0 / 48000.0;
    (void)engine.master()->takeLongestBlockSeconds();
    const int preparedBefore = engine.preparations();
    probe->startRecording();
    int restored = 0;
    for (int i = 0; i < 3; ++i)
    {
        engine.whileOutOfGraph(slow,
                               [&]
                               {
                                   restore();
                                   ++restored;
                               });
        runMessageLoop(std::chrono::milliseconds(150));
    }
    const auto heard = probe->takeRecording();
    const double longest = engine.master()->takeLongestBlockSeconds();
    RecordProperty("longestBlockMicroseconds", static_cast<int>(longest * 1e6));
    EXPECT_EQ(restored, 3);
    EXPECT_LT(longest, period);
    ASSERT_GT(heard.size(), 4096u);
    for (std::size_t start = 0; start + 256 <= heard.size(); start += 256)
        ASSERT_GT(peakBetween(heard, start, start + 256), 0.4f) << "track 1 fell silent at sample " << start;
    EXPECT_NE(engine.currentGraph()->tracks[1].chain.size(), 0u) << "track 2 is back in the graph";
    EXPECT_EQ(engine.preparations() - preparedBefore, 3) << "its latency changed: prepared again, each time";

    // What this guards against is real: the same restore on the playing plugin holds the device up. The
    // plugin's latency changes under it; the engine hears of it and prepares it again, out of the graph.
    restore();
    runMessageLoop(std::chrono::milliseconds(150));
    EXPECT_GT(engine.master()->takeLongestBlockSeconds(), period);
    EXPECT_EQ(engine.preparations() - preparedBefore, 4);
    EXPECT_NE(engine.currentGraph()->tracks[1].chain.size(), 0u);
}

// Plugins in processes of their own that crash on a note, spin forever in their block, or abort while a
// state is set, on track 2 while track 1 holds a tone in this process: the device never misses a block of
// track 1 (every 256 samples at the probe carry it), the failure is told, and the plugin comes back with
// its last state and plays again; the third crash within a minute leaves it stopped until it is restarted.
// In this process the same plugins would end the test itself.
TEST_F(OnJack, APluginThatCrashesSpinsOrAbortsInItsOwnProcessTakesDownItsSlotAlone)
{
    startServer(); // track 1's synth, in this process, on the keyboard
    host.setIsolationProgram(OLVAR_PLUGIN_HOST);
    std::vector<std::string> told;
    host.setIsolationListener([&](const std::string& sentence, bool) { told.push_back(sentence); });
    rack.track(1).voice.emplace().targetType = core::TargetType::VstInstrument;
    std::string name;
    std::vector<core::ParameterDescriptor> descriptors;
    ASSERT_TRUE(
        host.loadSlotVst3(1, voiceSlot, juce::File(OLVAR_FIXTURE_OLVARTESTSYNTH), name, descriptors, true));
    ASSERT_TRUE(host.isIsolated(1, voiceSlot));
    host.setParameterValue(1, voiceSlot, "p0", 0.3f);
    auto* isolated =
        dynamic_cast<olvar::rack::isolation::IsolatedPlugin*>(host.slotInstance(1, voiceSlot).get());
    ASSERT_NE(isolated, nullptr);
    engine.rebuildGraph(host, rack);
    engine.sendNow(juce::MidiMessage::noteOn(1, 69, 1.0f));
    runMessageLoop(std::chrono::milliseconds(200));
    ASSERT_TRUE(isolated->refreshLastState()); // now that its blocks have taken the gain

    const auto sequencerNote = [&](int note, bool on)
    {
        const auto stamp = juce::Time::getMillisecondCounterHiRes() * 0.001;
        engine.master()->sequencerInput().push(
            (on ? juce::MidiMessage::noteOn(2, note, 1.0f) : juce::MidiMessage::noteOff(2, note))
                .withTimeStamp(stamp));
    };
    // The state that aborts it, from the same plugin here.
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    auto local = olvar::rack::host::instantiateStereoVst3(formats, juce::File(OLVAR_FIXTURE_OLVARTESTSYNTH),
                                                          48000.0, 256);
    ASSERT_NE(local.instance, nullptr);
    local.instance->getParameters()[24]->setValue(1.0f);
    juce::MemoryBlock poison;
    local.instance->getStateInformation(poison);

    struct Case
    {
        const char* fault;
        std::function<void()> trigger;
    };
    const Case cases[] = {
        {"crash on a note",
         [&]
         {
             host.setParameterValue(1, voiceSlot, "p24", 5.0f / 7.0f);
             sequencerNote(60, true);
         }},
        {"spin in its block",
         [&]
         {
             host.setParameterValue(1, voiceSlot, "p24", 6.0f / 7.0f);
             sequencerNote(60, true);
         }},
        {"abort while a state is set",
         [&]
         {
             const std::string state(static_cast<const char*>(poison.getData()), poison.getSize());
             EXPECT_FALSE(host.applySlotState(1, voiceSlot, state));
         }},
    };
    using Health = olvar::rack::isolation::IsolatedPlugin::Health;
    int crashes = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fault);
        const auto before = isolated->processId();
        told.clear();
        probe->startRecording();
        c.trigger();
        // The third crash within a minute leaves it stopped, until the performer restarts it.
        if (++crashes == 3)
        {
            ASSERT_TRUE(
                pumpUntil([&] { return isolated->health() == Health::stopped; }, std::chrono::seconds(15)));
            EXPECT_NE(told.back().find("3 times in a minute"), std::string::npos) << told.back();
            runMessageLoop(std::chrono::milliseconds(300));
            std::string error;
            ASSERT_TRUE(host.restartSlot(1, voiceSlot, error)) << error;
        }
        ASSERT_TRUE(pumpUntil(
            [&] { return isolated->processId() != before && isolated->health() == Health::running; },
            std::chrono::seconds(15)));
        sequencerNote(60, false);
        runMessageLoop(std::chrono::milliseconds(100));
        const auto heard = probe->takeRecording();
        ASSERT_GT(heard.size(), 4096u);
        for (std::size_t start = 0; start + 256 <= heard.size(); start += 256)
            ASSERT_GT(peakBetween(heard, start, start + 256), 0.9f)
                << "track 1 fell silent at sample " << start;
        ASSERT_FALSE(told.empty());
        EXPECT_NE(told.front().find("OlvarTestSynth"), std::string::npos) << told.front();
        EXPECT_TRUE(juce::String(told.back()).endsWith("restarted with its last state")) << told.back();

        // Its sound is back, with the gain it had: track 2 adds its note to track 1's tone.
        probe->takePeak();
        sequencerNote(64, true);
        const float both = listen(*probe, std::chrono::milliseconds(300));
        sequencerNote(64, false);
        EXPECT_NEAR(both, 2 * 0.5f + 2 * 0.3f, 0.1f);
    }
}

// Ten thousand graph changes while the device plays and the message thread keeps changing mute, solo and
// the keyboard target: nothing crashes, the audio stays finite, and retired graphs do not pile up.
TEST_F(OnJack, SoakOfGraphChangesWhilePlaying)
{
    startServer();
    for (int t = 1; t < 4; ++t)
    {
        rack.track(t).voice.emplace().targetType = core::TargetType::VstInstrument;
        load(host, t, voiceSlot, OLVAR_FIXTURE_OLVARTESTSYNTH);
        rack.track(t).fx.emplace_back().kind = core::SlotKind::Fx;
        load(host, t, fxSlot(0), OLVAR_FIXTURE_OLVARGAINFX);
    }
    engine.rebuildGraph(host, rack);
    for (int channel = 1; channel <= 4; ++channel)
        engine.master()->sequencerInput().push(
            juce::MidiMessage::noteOn(channel, 60 + channel, 1.0f)
                .withTimeStamp(juce::Time::getMillisecondCounterHiRes() * 0.001));

    const auto blocksBefore = engine.master()->blocksStarted();
    std::size_t mostRetired = 0;
    probe->startRecording();
    for (int cycle = 0; cycle < 10000; ++cycle)
    {
        const int t = 1 + cycle % 3;
        rack.track(t).fx[0].bypassed = !rack.track(t).fx[0].bypassed;
        rack.track(t).muted = cycle % 7 == 0;
        rack.track(t).soloed = cycle % 11 == 0;
        engine.rebuildGraph(host, rack);
        engine.setMuteSolo(rack);
        engine.setMidiKeyboardTarget(cycle % 5);
        if (cycle % 100 == 0)
        {
            pumpMessages();
            engine.tidyUp();
            log.lines.clear();
        }
        mostRetired = std::max(mostRetired, engine.retiredGraphs().size());
    }
    const auto heard = probe->takeRecording();
    runMessageLoop(std::chrono::milliseconds(50));
    engine.tidyUp();
    EXPECT_GT(engine.master()->blocksStarted(), blocksBefore) << "the device played throughout";
    EXPECT_TRUE(allFinite(heard));
    EXPECT_LT(engine.retiredGraphs().size(), 10u) << "reclaimed as the audio thread moved on";
    RecordProperty("mostRetired", static_cast<int>(mostRetired));
}
