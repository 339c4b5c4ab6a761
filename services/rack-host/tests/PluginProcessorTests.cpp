/*
 * Tests the single-plugin player PluginProcessor end to end against fixture VST3 bundles. It
 * covers the prepare-before-load rule, note queuing and panic, silence without a plugin, and
 * playback after a rate change with blocks longer than the prepared size. Each test builds its own
 * processor, prepares it, loads a fixture and drives process() with plain two-channel buffers. It
 * then checks output levels and what is left in the public midi queue.
 */
#include "AudioChecks.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

using namespace olvar::rack::host;

namespace
{
// Largest absolute sample over all channels, so a silence check fails if either side carries any
// sound.
float peak(const juce::AudioBuffer<float>& buffer)
{
    float level = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        level = std::max(level, buffer.getMagnitude(ch, 0, buffer.getNumSamples()));
    return level;
}

// Only sample positions are kept, which is enough to check where noteOn and noteOff clamp and
// order their events.
std::vector<int> queuedPositions(const juce::MidiBuffer& midi)
{
    std::vector<int> positions;
    for (const auto event : midi)
        positions.push_back(event.samplePosition);
    return positions;
}
} // namespace

TEST(PluginProcessor, LoadingNeedsAPositivePrepare)
{
    PluginProcessor processor;
    EXPECT_FALSE(processor.loadPlugin(juce::File(OLVAR_FIXTURE_OLVARTESTSYNTH)));
    EXPECT_EQ(processor.lastError, "prepare() must be called before loadPlugin()");

    // A zero rate stores the values but leaves prepared false, so the load that follows is refused
    // with the same text as before any prepare.
    processor.prepare(0.0, 512, 2);
    EXPECT_FALSE(processor.prepared);
    EXPECT_FALSE(processor.loadPlugin(juce::File(OLVAR_FIXTURE_OLVARTESTSYNTH)));
    EXPECT_EQ(processor.lastError, "prepare() must be called before loadPlugin()");

    processor.prepare(48000.0, 256, 2);
    ASSERT_TRUE(processor.loadPlugin(juce::File(OLVAR_FIXTURE_OLVARTESTSYNTH))) << processor.lastError;
    EXPECT_TRUE(processor.lastError.empty());
    EXPECT_EQ(processor.pluginName(), "OlvarTestSynth");

    // The six-output fixture fails the stereo check, and that refusal text reaches lastError
    // unchanged, starting with "refused ".
    EXPECT_FALSE(processor.loadPlugin(juce::File(OLVAR_FIXTURE_OLVARSIXOUT)));
    EXPECT_EQ(processor.lastError.rfind("refused ", 0), 0u);
    EXPECT_EQ(processor.plugin, nullptr) << "the previous plugin was released before the failed load";
    EXPECT_EQ(processor.pluginName(), "");
}

TEST(PluginProcessor, NotesPlayAndPanicSilences)
{
    // Three rate and block pairs, from 64 to 1024 samples, so the silence and level checks do not
    // hinge on one configuration.
    for (const auto& [rate, block] :
         std::vector<std::pair<double, int>>{{44100.0, 512}, {48000.0, 64}, {96000.0, 1024}})
    {
        SCOPED_TRACE(::testing::Message() << rate << " Hz, " << block);
        PluginProcessor processor;
        processor.prepare(rate, block, 2);
        ASSERT_TRUE(processor.loadPlugin(juce::File(OLVAR_FIXTURE_OLVARTESTSYNTH))) << processor.lastError;

        juce::AudioBuffer<float> buffer(2, block);
        buffer.clear();
        EXPECT_TRUE(processor.process(buffer));
        EXPECT_EQ(peak(buffer), 0.0f) << "silent before any note";

        processor.noteOn(1, 69, 0.8f, -5);
        EXPECT_EQ(queuedPositions(processor.midi), std::vector<int>{0})
            << "negative offsets land on sample 0";
        EXPECT_TRUE(processor.process(buffer));
        EXPECT_NEAR(peak(buffer), 0.5f, 0.01f) << "a sine at the default gain";
        EXPECT_TRUE(processor.midi.isEmpty()) << "queued events are consumed by the block";

        // The note-off sits at offset 0 of the next block, so every sample of that block must
        // already be silent for the zero-peak check to pass.
        processor.noteOff(1, 69, 0);
        processor.process(buffer);
        EXPECT_EQ(peak(buffer), 0.0f) << "the note-off silences the sine";

        // VST3 carries no controller messages to a plugin that does not map them, so panic is checked
        // on what it queues: all notes off, then all sound off, channel by channel, at sample 0.
        processor.panic();
        std::vector<std::pair<int, int>> queued;
        for (const auto event : processor.midi)
        {
            const auto m = event.getMessage();
            EXPECT_EQ(event.samplePosition, 0);
            // Each event becomes its channel and controller number: 123 for all notes off, 120 for
            // all sound off, -1 for anything else, so a stray message shows as -1.
            queued.emplace_back(m.getChannel(), m.isAllNotesOff() ? 123 : m.isAllSoundOff() ? 120 : -1);
        }
        std::vector<std::pair<int, int>> expected;
        // 32 expected events: for channels 1 to 16 in turn, all notes off comes before all sound
        // off.
        for (int channel = 1; channel <= 16; ++channel)
            expected.insert(expected.end(), {{channel, 123}, {channel, 120}});
        EXPECT_EQ(queued, expected);
    }
}

TEST(PluginProcessor, WithoutAPluginBlocksAreSilentAndNotesDropped)
{
    PluginProcessor processor;
    processor.prepare(44100.0, 128, 2);
    // Without a plugin, events still queue: the noteOff at -1 lands on sample 0 and sorts before
    // the noteOn at 3, giving {0, 3}.
    processor.noteOn(1, 60, 1.0f, 3);
    processor.noteOff(1, 60, -1);
    EXPECT_EQ(queuedPositions(processor.midi), (std::vector<int>{0, 3}));

    juce::AudioBuffer<float> buffer(2, 128);
    // A gain of 0 clears each side, then a single 0.7 sample makes the buffer non-silent, so a
    // zero peak afterwards shows that process() cleared it.
    for (int ch = 0; ch < 2; ++ch)
        buffer.applyGain(ch, 0, 128, 0.0f), buffer.setSample(ch, 10, 0.7f);
    EXPECT_FALSE(processor.process(buffer));
    EXPECT_EQ(peak(buffer), 0.0f);
    EXPECT_TRUE(processor.midi.isEmpty());

    // Preparing again and releasing while no plugin was ever loaded must leave plugin null and
    // must not fail.
    processor.prepare(44100.0, 128, 2);
    processor.release();
    EXPECT_EQ(processor.plugin, nullptr);
}

TEST(PluginProcessor, PlaysAtThePreparedRateAndSplitsLongerBlocks)
{
    struct Case
    {
        double rate;
        int prepared, given;
    };
    for (const auto& c : std::vector<Case>{{48000.0, 256, 256}, {96000.0, 512, 512}, {44100.0, 128, 1024}})
    {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.prepared << " / " << c.given);
        PluginProcessor processor;
        // Loaded at 44.1 kHz with 512 samples, then prepared at the case's values, so every case
        // re-prepares a plugin that is already loaded.
        processor.prepare(44100.0, 512, 2); // loaded at one rate ...
        ASSERT_TRUE(processor.loadPlugin(juce::File(OLVAR_FIXTURE_OLVARTESTSYNTH))) << processor.lastError;
        processor.prepare(c.rate, c.prepared, 2); // ... and moved to another, as when the device changes
        ASSERT_TRUE(processor.lastError.empty());

        processor.noteOn(1, 69, 1.0f, 0);
        std::vector<float> heard;
        juce::AudioBuffer<float> buffer(2, c.given);
        // Half a second plus one block: at 44.1 kHz with 1024-sample blocks that is 21 + 1 = 22
        // blocks, each of which reaches a plugin prepared for 128 in 8 parts.
        for (int b = 0; b < static_cast<int>(c.rate / 2 / c.given) + 1; ++b)
        {
            buffer.clear();
            processor.process(buffer);
            heard.insert(heard.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + c.given);
        }
        EXPECT_TRUE(olvar::testing::allFinite(heard)) << "the plugin never saw more than it was prepared for";
        EXPECT_NEAR(olvar::testing::peakOf(heard), 0.5f, 0.01f);
        // A plugin still at 44.1 kHz would put 440 cycles in every 44100 samples, which reads as
        // about 958 Hz at 96 kHz, so 440 Hz here shows the new rate took hold.
        EXPECT_NEAR(olvar::testing::estimateFrequency(heard, c.rate), 440.0, 0.5);
    }
}
