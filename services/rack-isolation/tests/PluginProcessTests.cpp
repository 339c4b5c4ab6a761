// Plugins in vren-plugin-host, reached through the block channel: the same sound as in this process, sample
// for sample; a host that dies is seen and costs the caller no more than its budget; a plugin that cannot
// be created says why.

#include "PluginProcess.h"
#include "StereoInstantiation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

using namespace olvar::rack::isolation;
using namespace std::chrono_literals;

namespace
{
// Both the host and the gain fixture paths come from build definitions. Each test starts the
// isolated plugin at this rate and block size, and the first test also creates its in-process
// reference with them.
const std::string host = OLVAR_PLUGIN_HOST;
const std::string gain = OLVAR_FIXTURE_OLVARGAINFX;
constexpr double rate = 48000.0;
constexpr int block = 256;
} // namespace

TEST(PluginProcess, AnEffectInItsOwnProcessSoundsAsInThisOne)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    // The reference is the same plugin created in this process.
    auto local = olvar::rack::host::instantiateStereoVst3(formats, juce::File(gain), rate, block);
    ASSERT_NE(local.instance, nullptr) << local.error;
    std::string error;
    auto isolated = PluginProcess::start(host, gain, rate, block, error);
    ASSERT_NE(isolated, nullptr) << error;
    EXPECT_EQ(isolated->name(), local.name);

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    auto& channel = isolated->channel();
    // 200 blocks of 256 samples, about a second of audio at 48 kHz.
    for (int b = 0; b < 200; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                // A sine whose phase continues across blocks, shifted by one radian per channel so
                // the two channels differ. The same value goes into the local buffer and into the
                // channel.
                const auto x = static_cast<float>(std::sin(0.01 * (b * block + i) + c));
                buffer.setSample(c, i, x);
                channel.channel(c)[i] = x;
            }
        local.instance->processBlock(buffer, midi);
        // The isolated host processes the channel's samples in place within a 100 ms budget. The
        // exact equality below demands identical output, not close output.
        ASSERT_EQ(channel.process(block, 100ms), AppEnd::Result::done) << "block " << b;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                ASSERT_EQ(channel.channel(c)[i], buffer.getSample(c, i)) << "block " << b << ", sample " << i;
    }
}

TEST(PluginProcess, AHostThatDiesIsSeenAndItsBlocksAreLate)
{
    std::string error;
    auto isolated = PluginProcess::start(host, gain, rate, block, error);
    ASSERT_NE(isolated, nullptr) << error;
    ASSERT_EQ(isolated->channel().process(block, 100ms), AppEnd::Result::done);
    EXPECT_TRUE(isolated->running());
    // Kills the host with a crash signal; the loop then spins until the process is seen as gone.
    ASSERT_EQ(::kill(isolated->processId(), SIGSEGV), 0);
    while (isolated->running())
    {
    }
    // With the host dead, the block is not answered within its 1 ms budget and comes back late. A
    // second call made right after gets stillBusy instead.
    EXPECT_EQ(isolated->channel().process(block, 1ms), AppEnd::Result::late);
    EXPECT_EQ(isolated->channel().process(block, 1ms), AppEnd::Result::stillBusy);
}

TEST(PluginProcess, APluginThatCannotBeCreatedSaysWhy)
{
    std::string error;
    EXPECT_EQ(PluginProcess::start(host, "/nowhere/Missing.vst3", rate, block, error), nullptr);
    EXPECT_FALSE(error.empty());
    // The error string is reused, so this call must overwrite it with the fixed message for a host
    // executable that cannot be launched.
    EXPECT_EQ(PluginProcess::start("/nowhere/vren-plugin-host", gain, rate, block, error), nullptr);
    EXPECT_EQ(error, "the plugin's process could not be started");
}
