/*
 * Tests instantiateStereoVst3, preparePlugin and processStereoBlock against fixture VST3 bundles.
 * It checks which plugins come back prepared and named, the exact refusal and failure texts, bus
 * forcing for mono layouts, how mono sides spread during processing, and that preparing again
 * changes the rate. The Instantiation fixture registers the default formats and loads every bundle
 * at 44.1 kHz with 512 samples. Some tests switch a fixture's bus layout for one scope with
 * ScopedFixtureLayout. renderNote drives processStereoBlock block by block with a note-on in the
 * first block.
 */
#include "AudioChecks.h"
#include "FixtureLayout.h"
#include "StereoInstantiation.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace olvar::rack::host;

namespace
{
// SetUp registers the default formats, so the manager can create what the VST3 scan finds; the
// test with an empty manager relies on the contrast.
struct Instantiation : ::testing::Test
{
    juce::AudioPluginFormatManager formats;
    void SetUp() override { formats.addDefaultFormats(); }

    InstantiateResult load(const char* bundle)
    {
        return instantiateStereoVst3(formats, juce::File(bundle), 44100.0, 512);
    }
};
} // namespace

TEST_F(Instantiation, StereoPluginsComeBackPreparedAndNamed)
{
    struct Case
    {
        const char* bundle;
        const char* name;
        // Expected total inputs: 0 for the synths, 2 for the effects once their main input is
        // stereo.
        int ins;
    };
    const std::vector<Case> cases{
        {OLVAR_FIXTURE_OLVARTESTSYNTH, "OlvarTestSynth", 0},
        {OLVAR_FIXTURE_OLVARMONOSYNTH, "OlvarMonoSynth", 0}, // mono main output forced to stereo
        {OLVAR_FIXTURE_OLVARSIDEFX, "OlvarSideFx", 2},       // side-chain and aux buses switched off
        {OLVAR_FIXTURE_OLVARGAINFX, "OlvarGainFx", 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = load(c.bundle);
        ASSERT_NE(result.instance, nullptr) << result.error;
        EXPECT_TRUE(result.error.empty());
        EXPECT_EQ(result.name, c.name);
        EXPECT_EQ(result.instance->getTotalNumOutputChannels(), 2);
        EXPECT_EQ(result.instance->getTotalNumInputChannels(), c.ins);
        EXPECT_EQ(result.instance->getMainBusNumOutputChannels(), 2);
    }

    // Loaded again to look at the buses themselves: the side-chain input and the aux output still
    // exist as bus 1, but they are disabled.
    const auto side = load(OLVAR_FIXTURE_OLVARSIDEFX);
    ASSERT_EQ(side.instance->getBusCount(true), 2);
    EXPECT_FALSE(side.instance->getBus(true, 1)->isEnabled());
    EXPECT_FALSE(side.instance->getBus(false, 1)->isEnabled());
}

TEST_F(Instantiation, FailuresCarryTheirExactTexts)
{
    // A file named like a bundle that holds only text: the scan finds no types, so the error is
    // the no-types text with the full path.
    olvar::testing::TempFolder temp;
    const auto fake = temp.path / "Nothing.vst3";
    olvar::testing::writeText(fake, "not a plugin");
    const auto missing = load(fake.c_str());
    EXPECT_EQ(missing.instance, nullptr);
    EXPECT_EQ(missing.error, "no VST3 types in " + fake.string());
    EXPECT_TRUE(missing.name.empty());

    // Asking for stereo on the main bus leaves six outputs, so the refusal reports 0 in / 6 out.
    const auto six = load(OLVAR_FIXTURE_OLVARSIXOUT);
    EXPECT_EQ(six.instance, nullptr);
    EXPECT_EQ(six.error,
              "refused OlvarSixOut \u2014 needs 0 in / 6 out after forcing stereo; the chain is 2-channel");

    // Four inputs remain after forcing, and two good outputs do not save it: more than two on
    // either side is refused.
    const auto quad = load(OLVAR_FIXTURE_OLVARQUADFX);
    EXPECT_EQ(quad.instance, nullptr);
    EXPECT_EQ(quad.error,
              "refused OlvarQuadFx \u2014 needs 4 in / 2 out after forcing stereo; the chain is 2-channel");

    // A manager that knows no format cannot create what the file's own VST3 scan found.
    juce::AudioPluginFormatManager empty;
    const auto noFormat =
        instantiateStereoVst3(empty, juce::File(OLVAR_FIXTURE_OLVARTESTSYNTH), 44100.0, 512);
    EXPECT_EQ(noFormat.instance, nullptr);
    EXPECT_EQ(noFormat.error.rfind("VST3 load failed: ", 0), 0u) << noFormat.error;
    EXPECT_GT(noFormat.error.size(), std::string("VST3 load failed: ").size())
        << "the manager's reason follows";
}

TEST_F(Instantiation, APluginThatThrowsIsAFailedLoad)
{
    // At 12345 Hz this fixture throws while preparing; finding 12345 in error shows that the
    // plugin's own failure text is passed through after the prefix.
    const auto result = instantiateStereoVst3(formats, juce::File(OLVAR_FIXTURE_OLVARSIDEFX), 12345.0, 512);
    EXPECT_EQ(result.instance, nullptr);
    EXPECT_EQ(result.error.rfind("VST3 load failed: ", 0), 0u) << result.error;
    EXPECT_NE(result.error.find("12345"), std::string::npos) << result.error;
    EXPECT_TRUE(result.name.empty());
}

TEST_F(Instantiation, MonoBusesAreWidenedWhereAcceptedAndPluginsWithoutOutputRefused)
{
    struct Case
    {
        const char* layout;
        const char* bundle;
        int ins, outs;
        const char* error;
    };
    // ins and outs are totals after forcing: mono-only keeps its one-channel output, mono-in
    // widens to 2 inputs, and mono-in-only stays at 1.
    const std::vector<Case> cases{
        {"mono-only", OLVAR_FIXTURE_OLVARMONOSYNTH, 0, 1, ""}, // kept mono: heard on both sides in a chain
        {"mono-in", OLVAR_FIXTURE_OLVARGAINFX, 2, 2, ""},      // its mono input accepts stereo
        {"mono-in-only", OLVAR_FIXTURE_OLVARGAINFX, 1, 2, ""},
        {"no-audio", OLVAR_FIXTURE_OLVARGAINFX, 0, 0,
         "refused OlvarGainFx \u2014 has no audio output; the chain is 2-channel"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.layout);
        olvar::testing::ScopedFixtureLayout layout(c.layout);
        const auto result = load(c.bundle);
        EXPECT_EQ(result.error, c.error);
        // An empty expected error means the load must succeed; otherwise the instance must be
        // null, and the channel checks are skipped.
        if (*c.error != 0)
        {
            EXPECT_EQ(result.instance, nullptr);
            continue;
        }
        ASSERT_NE(result.instance, nullptr);
        EXPECT_EQ(result.instance->getTotalNumInputChannels(), c.ins);
        EXPECT_EQ(result.instance->getTotalNumOutputChannels(), c.outs);
    }
}

namespace
{
// Renders note 69 through a plugin block by block with processStereoBlock; returns both sides.
std::vector<std::vector<float>> renderNote(juce::AudioPluginInstance& plugin, int blocks, int block,
                                           float inLeft = 0.0f, float inRight = 0.0f)
{
    std::vector<std::vector<float>> sides(2);
    // One buffer is reused for every block and refilled with the constant inputs first, since the
    // plugin writes its output over it.
    juce::AudioBuffer<float> buffer(2, block);
    for (int b = 0; b < blocks; ++b)
    {
        for (int s = 0; s < block; ++s)
            buffer.setSample(0, s, inLeft), buffer.setSample(1, s, inRight);
        juce::MidiBuffer midi;
        // Only the first block carries the note-on, at sample 0; later blocks get an empty MIDI
        // buffer, so the note keeps sounding.
        if (b == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 69, 1.0f), 0);
        processStereoBlock(plugin, buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            sides[static_cast<std::size_t>(ch)].insert(sides[static_cast<std::size_t>(ch)].end(),
                                                       buffer.getReadPointer(ch),
                                                       buffer.getReadPointer(ch) + block);
    }
    return sides;
}
} // namespace

TEST_F(Instantiation, MonoSidesAreHeardOnBothSides)
{
    {
        olvar::testing::ScopedFixtureLayout layout("mono-only");
        auto synth = load(OLVAR_FIXTURE_OLVARMONOSYNTH);
        ASSERT_NE(synth.instance, nullptr) << synth.error;
        const auto sides = renderNote(*synth.instance, 4, 512);
        EXPECT_NEAR(olvar::testing::peakOf(sides[0]), 0.5f, 0.01f);
        // The mono output is copied to channel 1 after processing, so the sides must match sample
        // for sample, not just in level.
        EXPECT_EQ(sides[1], sides[0]) << "the mono output reaches the right side too";
    }
    {
        olvar::testing::ScopedFixtureLayout layout("mono-in-only");
        auto effect = load(OLVAR_FIXTURE_OLVARGAINFX);
        ASSERT_NE(effect.instance, nullptr) << effect.error;
        // Left 0.2 and right 0.6 average to 0.4; the fixture's gain of 0.5 makes that 0.2, and the
        // mono output is then copied to the right side.
        const auto sides = renderNote(*effect.instance, 2, 512, 0.2f, 0.6f);
        EXPECT_NEAR(olvar::testing::peakOf(sides[0]), 0.2f, 1e-5f)
            << "the average of both sides, at gain 0.5";
        EXPECT_NEAR(olvar::testing::peakOf(sides[1]), 0.2f, 1e-5f) << "the right side is not lost";
    }
}

TEST_F(Instantiation, PreparingAgainReallyChangesTheRate)
{
    // Created at 44.1 kHz like every load, then brought to the device: the note must keep its pitch.
    for (const double rate : {48000.0, 96000.0, 44100.0})
    {
        SCOPED_TRACE(rate);
        auto synth = load(OLVAR_FIXTURE_OLVARTESTSYNTH);
        ASSERT_NE(synth.instance, nullptr);
        ASSERT_EQ(preparePlugin(*synth.instance, rate, 256), "");
        // rate / 256 blocks make nearly one second: at 48 kHz that is 187 blocks, or 47872
        // samples.
        const auto sides = renderNote(*synth.instance, static_cast<int>(rate / 256), 256);
        EXPECT_NEAR(olvar::testing::estimateFrequency(sides[0], rate), 440.0, 0.5);
    }

    auto throwing = load(OLVAR_FIXTURE_OLVARGAINFX);
    ASSERT_NE(throwing.instance, nullptr);
    // The same effect that loads at 44.1 kHz throws when brought to 12345 Hz, and preparePlugin
    // returns the thrown text instead of letting it escape.
    EXPECT_EQ(preparePlugin(*throwing.instance, 12345.0, 256), "fixture refuses to prepare at 12345 Hz");
}
