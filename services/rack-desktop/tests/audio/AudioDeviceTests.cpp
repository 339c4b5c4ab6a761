#include "../HostTestSupport.h"
#include "JackDummyServer.h"
#include "JuceAudioEngine.h"
#include "MessagePump.h"

#include <gtest/gtest.h>

#include <thread>

using namespace olvar::testing;
using namespace vren;

namespace
{
// Waits, turning the message loop, until the probe has heard a block above (or at most) the level.
float listen(JackLevelProbe& probe, std::chrono::milliseconds window)
{
    probe.takePeak();
    const auto end = std::chrono::steady_clock::now() + window;
    while (std::chrono::steady_clock::now() < end)
    {
        pumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return probe.takePeak();
}
} // namespace

TEST(AudioDevice, TheTestNoteReachesTheDeviceAndPanicSilencesIt)
{
    JackDummyServer server;
    ASSERT_TRUE(server.running()) << "jackd did not start";

    JucePluginHost host;
    core::Rack rack;
    JuceAudioEngine engine;
    engine.start();
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    ASSERT_NE(device, nullptr) << "the engine opened no device";
    EXPECT_EQ(device->getTypeName(), "JACK");

    rack.track(0).voice.emplace().targetType = core::TargetType::VstInstrument;
    load(host, 0, voiceSlot, OLVAR_FIXTURE_OLVARTESTSYNTH);
    engine.rebuildGraph(host, rack);
    engine.setMidiKeyboardTarget(0);

    JackLevelProbe probe;
    ASSERT_TRUE(probe.open());
    // The engine's JACK client is the only other one with audio outputs: its two channels.
    const int connected = probe.listenTo("");
    ASSERT_EQ(connected, 2);

    EXPECT_LT(listen(probe, std::chrono::milliseconds(200)), 1e-4f) << "silent before the note";
    engine.playTestNote();
    EXPECT_NEAR(listen(probe, std::chrono::milliseconds(400)), 2 * 0.5f, 0.05f)
        << "the note sounds on both device channels (summed at the probe)";
    engine.panic();
    listen(probe, std::chrono::milliseconds(100));
    EXPECT_LT(listen(probe, std::chrono::milliseconds(300)), 1e-4f) << "panic silences it";
    EXPECT_GT(engine.master->blockCounter.load(), 10u) << "the device's callbacks ran";

    // Choosing an input device opens its inputs; the dummy backend has two capture channels: one pair.
    const auto inputs = engine.inputDevices();
    ASSERT_FALSE(inputs.empty());
    engine.setInputDevice(inputs.front(), host, rack);
    ASSERT_NE(engine.deviceManager.getCurrentAudioDevice(), nullptr);
    const auto pairs = engine.inputPairs();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].label, "In 1/2");
    EXPECT_EQ(pairs[0].firstChannel, 0);
    EXPECT_FALSE(engine.current->tracks[0].silent()) << "the graph was rebuilt for the new device";
}
