// Olvar Bloom, the example instrument, as the app hosts it: its real bundle in a voice slot of the real
// plugin host, played block by block.

#include "AudioChecks.h"
#include "BloomParameters.h"
#include "ExamplePluginHarness.h"

#include <gtest/gtest.h>

#include <map>

using namespace olvar::testing;
namespace bloom = olvar::bloom;
namespace param = olvar::bloom::param;
namespace wave = olvar::bloom::wave;
namespace examples = olvar::examples;
using olvar::examples::ParameterDefinition;
using olvar::examples::Unit;

namespace
{
constexpr vren::core::SlotSelection voiceSlot{vren::core::SlotKind::Voice, 0};

const ParameterDefinition& definition(param::Index index)
{
    return bloom::parameterDefinitions[static_cast<std::size_t>(index)];
}

juce::MidiMessage on(int note, float velocity = 0.8f)
{
    return juce::MidiMessage::noteOn(1, note, velocity);
}

juce::MidiMessage off(int note)
{
    return juce::MidiMessage::noteOff(1, note);
}

std::unique_ptr<HostedExample> loadBloom(PlayConfig config)
{
    auto synth = std::make_unique<HostedExample>(OLVAR_PLUGIN_OLVARBLOOM, voiceSlot, config);
    EXPECT_TRUE(synth->loaded()) << "Olvar Bloom did not load at " << describe(config);
    return synth;
}

// One sine per voice at the shortest envelopes, from the second oscillator (which starts a quarter turn in,
// at its peak: a voice starting without its attack ramp would step straight to full level). The waveform
// has no steps of its own, so any step in the output is a click.
void playPureSines(HostedExample& synth)
{
    const std::vector<std::pair<param::Index, float>> settings{
        {param::osc1Wave, wave::sine}, {param::osc2Wave, wave::sine},
        {param::osc2Semitones, 0},     {param::osc2Detune, 0},
        {param::osc2Level, 100},       {param::cutoff, 20000},
        {param::resonance, 0},         {param::envelopeAmount, 0},
        {param::keyTracking, 0},       {param::ampAttack, 1},
        {param::ampDecay, 5},          {param::ampSustain, 100},
        {param::ampRelease, 5},        {param::velocitySensitivity, 0},
        {param::stereoSpread, 50},     {param::glide, 0},
        {param::outputGain, 0}};
    for (const auto& [index, value] : settings)
        synth.set(definition(index), value);
    synth.render(synth.samples(0.05)); // the smoothed controls settle
}

struct ClickScenario
{
    const char* name;
    std::vector<std::pair<double, juce::MidiMessage>> events;  // at seconds
    std::vector<std::pair<double, double>> steady;             // windows with a constant set of notes
    double length;                                             // seconds; the last 50 ms must be silent
    std::vector<std::pair<param::Index, float>> settings = {}; // over the pure sines
};

const std::vector<ClickScenario>& clickScenarios()
{
    static const std::vector<ClickScenario> scenarios = []
    {
        std::vector<ClickScenario> list;
        list.push_back({"one note", {{0.05, on(69)}, {0.30, off(69)}}, {{0.10, 0.29}}, 0.45});
        list.push_back({"a note repeated while it sounds",
                        {{0.05, on(72)}, {0.15, on(72, 0.5f)}, {0.30, off(72)}},
                        {{0.08, 0.14}, {0.18, 0.29}},
                        0.45});
        // Low notes, so the twelve sines together still step little from sample to sample and the voice
        // that is taken over stands out if it jumps.
        ClickScenario stealing{"more notes than voices", {}, {}, 0.60};
        std::vector<int> sounding;
        for (int k = 0; k < bloom::voiceCount; ++k)
        {
            sounding.push_back(36 + 2 * k);
            stealing.events.push_back({0.05 + 0.01 * k, on(sounding.back())});
        }
        stealing.events.push_back({0.30, on(35)}); // takes over the oldest voice (note 36)
        stealing.events.push_back({0.35, on(37)}); // and the next oldest (note 38)
        sounding[0] = 35;
        sounding[1] = 37;
        for (int note : sounding)
            stealing.events.push_back({0.45, off(note)});
        stealing.steady = {{0.20, 0.29}, {0.38, 0.44}};
        list.push_back(stealing);
        list.push_back({"a chord released at once",
                        {{0.05, on(69)},
                         {0.05, on(73)},
                         {0.05, on(76)},
                         {0.25, off(69)},
                         {0.25, off(73)},
                         {0.25, off(76)}},
                        {{0.10, 0.24}},
                        0.40});
        list.push_back({"released halfway up a slow attack",
                        {{0.05, on(69)}, {0.15, off(69)}},
                        {{0.13, 0.149}},
                        0.30,
                        {{param::ampAttack, 200}}});
        return list;
    }();
    return scenarios;
}
} // namespace

TEST(OlvarBloom, LoadsWithNamedParametersUnitsAndPrograms)
{
    auto synth = loadBloom({48000.0, 512});
    ASSERT_TRUE(synth->loaded());
    EXPECT_EQ(synth->name, "Olvar Bloom");
    auto& plugin = synth->plugin();
    EXPECT_TRUE(plugin.acceptsMidi());
    EXPECT_EQ(plugin.getTotalNumOutputChannels(), 2);

    EXPECT_GE(plugin.getParameters().size(), 16);
    const std::map<Unit, juce::String> labels{
        {Unit::none, ""},       {Unit::hertz, "Hz"},     {Unit::milliseconds, "ms"}, {Unit::percent, "%"},
        {Unit::decibels, "dB"}, {Unit::semitones, "st"}, {Unit::cents, "ct"}};
    for (const auto& s : bloom::parameterDefinitions)
    {
        SCOPED_TRACE(std::string(s.name));
        auto* p = synth->parameter(s);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_EQ(p->getLabel(), labels.at(s.unit));
        EXPECT_NEAR(p->getValue(), HostedExample::normalised(s, s.defaultValue), 1.0e-4f);
        EXPECT_NEAR(p->getDefaultValue(), HostedExample::normalised(s, s.defaultValue), 1.0e-4f);
    }

    // What a host shows for a value comes from the plugin: numbers in the parameter's unit, names for
    // choices.
    const std::vector<std::tuple<param::Index, float, const char*>> texts{
        {param::cutoff, 1000, "1000"},
        {param::cutoff, 55, "55.0"},
        {param::ampAttack, 5, "5.00"},
        {param::ampRelease, 250, "250"},
        {param::osc2Semitones, 7, "+7"},
        {param::osc2Semitones, -12, "-12"},
        {param::osc2Detune, -12, "-12"},
        {param::outputGain, -6, "-6.0"},
        {param::outputGain, 0, "0.0"},
        {param::resonance, 20, "20"},
        {param::osc1Wave, wave::square, "Square"},
        {param::osc2Wave, wave::sine, "Sine"}};
    for (const auto& [index, plain, text] : texts)
    {
        SCOPED_TRACE(std::string(definition(index).name) + " at " + std::to_string(plain));
        EXPECT_EQ(synth->parameter(definition(index))
                      ->getText(HostedExample::normalised(definition(index), plain), 64),
                  text);
    }

    ASSERT_GE(plugin.getNumPrograms(), 8);
    ASSERT_EQ(plugin.getNumPrograms(), static_cast<int>(bloom::factoryPrograms.size()));
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        EXPECT_EQ(plugin.getProgramName(i).toStdString(),
                  bloom::factoryPrograms[static_cast<std::size_t>(i)].name);
}

TEST(OlvarBloom, EveryProgramSetsItsParametersAndPlaysItsOwnSound)
{
    auto synth = loadBloom({48000.0, 256});
    ASSERT_TRUE(synth->loaded());
    auto& plugin = synth->plugin();
    std::vector<Recording> sounds;
    // Backwards, so each program follows one that set other values.
    for (int i = plugin.getNumPrograms() - 1; i >= 0; --i)
    {
        const auto& program = bloom::factoryPrograms[static_cast<std::size_t>(i)];
        SCOPED_TRACE(std::string(program.name));
        plugin.setCurrentProgram(i);
        synth->takePluginChanges();
        EXPECT_EQ(plugin.getCurrentProgram(), i);
        expectProgramValues(*synth, bloom::parameterDefinitions, program);

        auto sound = synth->render(synth->samples(0.6), {{0, on(60)}, {0, on(64)}, {0, on(67)}});
        sound.append(synth->render(synth->samples(0.4), {{0, off(60)}, {0, off(64)}, {0, off(67)}}));
        EXPECT_TRUE(isFinite(sound));
        EXPECT_EQ(subnormalCount(sound), 0u);
        EXPECT_GT(peak(sound, 0, at(0.6, 48000.0)), 0.02f) << "audible while the chord is held";
        EXPECT_LT(peak(sound, 0, sound.size()), 2.0f);
        EXPECT_GT(rms(sound.left, 0, sound.size()), 0.0f);
        EXPECT_GT(rms(sound.right, 0, sound.size()), 0.0f);
        sounds.push_back(std::move(sound));
        synth->render(synth->samples(3.0)); // every release over before the next program
    }
    for (std::size_t a = 0; a < sounds.size(); ++a)
        for (std::size_t b = a + 1; b < sounds.size(); ++b)
        {
            float difference = 0.0f;
            for (std::size_t i = 0; i < sounds[a].size(); ++i)
                difference = std::max(difference, std::abs(sounds[a].left[i] - sounds[b].left[i]));
            EXPECT_GT(difference, 0.01f)
                << "programs " << a << " and " << b << " (counted backwards) sound alike";
        }
}

TEST(OlvarBloom, NotesStartTakeOverAndEndWithoutClicks)
{
    for (const auto& config : playConfigs())
        for (const auto& scenario : clickScenarios())
        {
            SCOPED_TRACE(std::string(scenario.name) + " at " + describe(config));
            auto synth = loadBloom(config);
            ASSERT_TRUE(synth->loaded());
            playPureSines(*synth);
            for (const auto& [index, value] : scenario.settings)
                synth->set(definition(index), value);
            std::vector<TimedMidi> events;
            for (const auto& [seconds, message] : scenario.events)
                events.push_back({synth->samples(seconds), message});
            const auto sound = synth->render(synth->samples(scenario.length), events);
            const double rate = config.sampleRate;

            ASSERT_TRUE(isFinite(sound));
            EXPECT_EQ(subnormalCount(sound), 0u);
            float steadyStep = 0.0f;
            for (const auto& [from, to] : scenario.steady)
            {
                EXPECT_GT(peak(sound, at(from, rate), at(to, rate)), 0.05f)
                    << "audible from " << from << " s";
                steadyStep = std::max(steadyStep, largestStep(sound, at(from, rate), at(to, rate)));
            }
            // A note starting, taken over or ending at full level without a ramp steps by up to the
            // voice's amplitude: ten to thirty times a sine's own largest step at these pitches. The
            // shortest ramps (1 ms attack, 5 ms release) stay within twice it.
            EXPECT_LE(largestStep(sound, 0, sound.size()), 2.5f * steadyStep);
            EXPECT_EQ(peak(sound, sound.size() - at(0.05, rate), sound.size()), 0.0f)
                << "every voice has ended: silence, exactly";
        }
}

TEST(OlvarBloom, TwelveVoicesSoundTogetherAndANewNoteTakesTheOldest)
{
    const PlayConfig config{48000.0, 512};
    auto synth = loadBloom(config);
    ASSERT_TRUE(synth->loaded());
    playPureSines(*synth);
    synth->set(definition(param::stereoSpread), 0);
    std::vector<TimedMidi> chord;
    std::vector<int> notes;
    for (int k = 0; k < bloom::voiceCount; ++k)
    {
        notes.push_back(57 + 3 * k); // minor thirds: each tone well clear of the others
        chord.push_back({synth->samples(0.01 * k), on(notes.back())});
    }
    const auto held = synth->render(synth->samples(0.4), chord);
    const int newNote = 95; // far above the chord, so its tone stays clear of theirs
    const auto after = synth->render(synth->samples(0.3), {{0, on(newNote)}}); // a thirteenth note
    const auto window = [&](const Recording& r) { return std::pair{r.size() - at(0.1, 48000.0), r.size()}; };

    const auto amplitude = [&](const Recording& r, int note)
    {
        const auto [from, to] = window(r);
        return amplitudeAt(r.left, from, to, noteFrequency(note), config.sampleRate);
    };
    // Each voice adds 0.3 of full scale, at the centre (0.707 on each side).
    const float voiceAmplitude = 0.3f * 0.7071f;
    for (int note : notes)
    {
        SCOPED_TRACE(note);
        EXPECT_NEAR(amplitude(held, note), voiceAmplitude, 0.15f * voiceAmplitude) << "all twelve sound";
        if (note == notes.front())
            EXPECT_LT(amplitude(after, note), 0.02f * voiceAmplitude) << "the oldest gave its voice away";
        else
            EXPECT_NEAR(amplitude(after, note), voiceAmplitude, 0.15f * voiceAmplitude)
                << "the others play on";
    }
    EXPECT_NEAR(amplitude(after, newNote), voiceAmplitude, 0.15f * voiceAmplitude) << "the new note sounds";
}

TEST(OlvarBloom, StateKeepsParametersAndProgram)
{
    auto synth = loadBloom({48000.0, 512});
    ASSERT_TRUE(synth->loaded());
    synth->plugin().setCurrentProgram(3);
    synth->takePluginChanges();
    synth->set(definition(param::cutoff), 2345);
    synth->set(definition(param::osc2Wave), wave::triangle);
    synth->takePluginChanges(); // the host's moves reach the plugin with a block
    const auto values = synth->pluginParameterValues();
    ASSERT_EQ(values.size(), bloom::parameterDefinitions.size());
    EXPECT_NEAR(values.at("cutoff"), 2345.0f, 0.1f);
    EXPECT_EQ(values.at("osc2Wave"), static_cast<float>(wave::triangle));
    EXPECT_EQ(values.at("osc1Wave"),
              examples::programValue(bloom::factoryPrograms[3], definition(param::osc1Wave)));
    juce::MemoryBlock state;
    synth->plugin().getStateInformation(state);

    auto restored = loadBloom({48000.0, 512});
    ASSERT_TRUE(restored->loaded());
    restored->plugin().setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(restored->plugin().getCurrentProgram(), 3);
    EXPECT_EQ(restored->pluginParameterValues(), values);
    for (const auto& s : bloom::parameterDefinitions)
    {
        SCOPED_TRACE(std::string(s.name));
        // Restoring a state tells the host of every value at once: its parameter objects follow.
        EXPECT_NEAR(restored->parameter(s)->getValue(),
                    HostedExample::normalised(s, values.at(std::string(s.id))), 1.0e-4f);
    }
}

TEST(OlvarBloom, PlayingAllocatesNothingInThePlugin)
{
    if (!allocationsAreCounted)
        GTEST_SKIP() << "the sanitizer runtime owns malloc in this build";
    for (const auto& config : playConfigs())
    {
        SCOPED_TRACE(describe(config));
        auto synth = loadBloom(config);
        ASSERT_TRUE(synth->loaded());
        synth->plugin().setCurrentProgram(1);
        synth->takePluginChanges();
        synth->render(synth->samples(0.2), {{0, on(60)}, {10, off(60)}}); // warm-up

        resetCountedAllocations();
        const auto counted = CountAllocationsWhile::processing;
        int notesPlayed = 0;
        for (int round = 0; round < 8; ++round)
        {
            // Parameter moves come from the message thread between blocks, as automation does.
            synth->set(definition(param::cutoff), 300.0f + 1000.0f * static_cast<float>(round));
            synth->set(definition(param::osc1Wave), static_cast<float>(round % 4));
            synth->set(definition(param::stereoSpread), static_cast<float>(round * 12));
            std::vector<TimedMidi> events;
            for (int k = 0; k < 16; ++k) // more notes than voices: voices are taken over
                events.push_back({synth->samples(0.005 * k),
                                  on(48 + (round * 5 + k * 7) % 40, 0.3f + 0.04f * static_cast<float>(k))});
            for (int k = 0; k < 16; ++k)
                events.push_back({synth->samples(0.06 + 0.001 * k), off(48 + (round * 5 + k * 7) % 40)});
            notesPlayed += 16;
            const auto sound = synth->render(synth->samples(0.12), events, silence, counted);
            ASSERT_TRUE(isFinite(sound));
        }
        RecordProperty("hostAllocations", hostAllocations());
        EXPECT_EQ(pluginAllocations(), 0) << "after " << notesPlayed << " notes";
        EXPECT_EQ(pluginFrees(), 0);
    }
}
