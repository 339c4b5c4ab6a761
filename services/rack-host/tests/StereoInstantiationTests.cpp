#include "StereoInstantiation.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace olvar::rack::host;

namespace
{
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

    const auto side = load(OLVAR_FIXTURE_OLVARSIDEFX);
    ASSERT_EQ(side.instance->getBusCount(true), 2);
    EXPECT_FALSE(side.instance->getBus(true, 1)->isEnabled());
    EXPECT_FALSE(side.instance->getBus(false, 1)->isEnabled());
}

TEST_F(Instantiation, FailuresCarryTheirExactTexts)
{
    olvar::testing::TempFolder temp;
    const auto fake = temp.path / "Nothing.vst3";
    olvar::testing::writeText(fake, "not a plugin");
    const auto missing = load(fake.c_str());
    EXPECT_EQ(missing.instance, nullptr);
    EXPECT_EQ(missing.error, "no VST3 types in " + fake.string());
    EXPECT_TRUE(missing.name.empty());

    const auto six = load(OLVAR_FIXTURE_OLVARSIXOUT);
    EXPECT_EQ(six.instance, nullptr);
    EXPECT_EQ(six.error,
              "refused OlvarSixOut \u2014 needs 0 in / 6 out after forcing stereo; the chain is 2-channel");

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
    const auto result = instantiateStereoVst3(formats, juce::File(OLVAR_FIXTURE_OLVARSIDEFX), 12345.0, 512);
    EXPECT_EQ(result.instance, nullptr);
    EXPECT_EQ(result.error.rfind("VST3 load failed: ", 0), 0u) << result.error;
    EXPECT_NE(result.error.find("12345"), std::string::npos) << result.error;
    EXPECT_TRUE(result.name.empty());
}
