// Olvar Drift, the example effect, as the app hosts it: its real bundle in an effect slot of the real
// plugin host, processing test signals block by block.

#include "DriftParameters.h"
#include "ExamplePluginHarness.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <numbers>
#include <random>

using namespace olvar::testing;
namespace drift = olvar::drift;
namespace param = olvar::drift::param;
using olvar::examples::ParameterDefinition;
using olvar::examples::Unit;

namespace
{
// Every Drift test loads the plugin into the first effect slot of the host.
constexpr vren::core::SlotSelection fxSlot{vren::core::SlotKind::Fx, 0};

// The enum value is used directly as a position in the definition table, so a definition is found
// only if the table lists parameters in param::Index order.
const ParameterDefinition& definition(param::Index index)
{
    return drift::parameterDefinitions[static_cast<std::size_t>(index)];
}

// The plugin is returned even when it failed to load: the EXPECT records which configuration
// failed, and each caller then ASSERTs loaded() before touching the plugin.
std::unique_ptr<HostedExample> loadDrift(PlayConfig config)
{
    auto effect = std::make_unique<HostedExample>(OLVAR_PLUGIN_OLVARDRIFT, fxSlot, config);
    EXPECT_TRUE(effect->loaded()) << "Olvar Drift did not load at " << describe(config);
    return effect;
}

// Settings are applied in the order given, so a later entry for the same parameter overrides an
// earlier one.
void setAll(HostedExample& effect, const std::vector<std::pair<param::Index, float>>& settings)
{
    for (const auto& [index, value] : settings)
        effect.set(definition(index), value);
}

/** A sine that starts and stops without a step: Hann-shaped, centred at start + length / 2. */
InputSignal burst(double sampleRate, double startSeconds, double lengthSeconds, double frequency, float level)
{
    // The channel argument is ignored, so both inputs get the same signal. Time counts from
    // startSeconds; outside [0, length] the burst is zero. The Hann shape is 0 at both ends and 1
    // at the centre: for a 4 ms burst at t = 2 ms, 0.5 - 0.5·cos(π) = 1.
    return [=](long sample, int)
    {
        const double t = static_cast<double>(sample) / sampleRate - startSeconds;
        if (t < 0.0 || t > lengthSeconds)
            return 0.0f;
        const double shape = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / lengthSeconds);
        return level * static_cast<float>(shape * std::sin(2.0 * std::numbers::pi * frequency * t));
    };
}

/** A steady sine, continuing across render calls from the given sample on. */
InputSignal sine(double sampleRate, double frequency, float level, long firstSample)
{
    // firstSample is added to each sample index, so passing the number of samples already rendered
    // keeps the phase continuous into the next render call.
    return [=](long sample, int)
    {
        const double t = static_cast<double>(sample + firstSample) / sampleRate;
        return level * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * t));
    };
}

// Only the echo, once, unfiltered: the delay's timing on its own.
const std::vector<std::pair<param::Index, float>> plainEcho{
    {param::feedback, 0},     {param::tone, 20000},    {param::driftDepth, 0}, {param::pingPong, 0},
    {param::delayLevel, 100}, {param::reverbLevel, 0}, {param::mix, 100},      {param::output, 0}};
} // namespace

// Checks the layout the host sees: stereo in and out, and a tail longer than a second. Then each
// parameter's label and default, the text shown for sample values, and that the program names
// match the factory table one for one.
TEST(OlvarDrift, LoadsWithNamedParametersUnitsAndPrograms)
{
    auto effect = loadDrift({48000.0, 512});
    ASSERT_TRUE(effect->loaded());
    EXPECT_EQ(effect->name, "Olvar Drift");
    auto& plugin = effect->plugin();
    EXPECT_EQ(plugin.getTotalNumInputChannels(), 2);
    EXPECT_EQ(plugin.getTotalNumOutputChannels(), 2);
    // A tail above one second means the host must keep processing after the input stops, or echoes
    // and reverb would be cut off.
    EXPECT_GT(plugin.getTailLengthSeconds(), 1.0);

    EXPECT_GE(plugin.getParameters().size(), 8);
    // labels.at throws if a definition uses a unit missing from this map, which fails the test
    // instead of passing it silently.
    const std::map<Unit, juce::String> labels{{Unit::none, ""},
                                              {Unit::hertz, "Hz"},
                                              {Unit::milliseconds, "ms"},
                                              {Unit::percent, "%"},
                                              {Unit::decibels, "dB"}};
    for (const auto& s : drift::parameterDefinitions)
    {
        SCOPED_TRACE(std::string(s.name));
        auto* p = effect->parameter(s);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_EQ(p->getLabel(), labels.at(s.unit));
        EXPECT_NEAR(p->getValue(), HostedExample::normalised(s, s.defaultValue), 1.0e-4f);
    }
    // Each entry is a plain value and the exact text the plugin shows for it. Output shows a sign
    // for positive values (+6.0) as well as for negative ones (-3.5).
    const std::vector<std::tuple<param::Index, float, const char*>> texts{
        {param::time, 350, "350"},        {param::time, 1500, "1500"}, {param::driftDepth, 1.5f, "1.50"},
        {param::driftRate, 0.4f, "0.40"}, {param::tone, 5000, "5000"}, {param::mix, 35, "35"},
        {param::output, -3.5f, "-3.5"},   {param::output, 6, "+6.0"}};
    for (const auto& [index, plain, text] : texts)
    {
        SCOPED_TRACE(std::string(definition(index).name) + " at " + std::to_string(plain));
        EXPECT_EQ(effect->parameter(definition(index))
                      ->getText(HostedExample::normalised(definition(index), plain), 64),
                  text);
    }

    // There are at least five programs, exactly one per factory table entry, and they are named in
    // table order.
    ASSERT_GE(plugin.getNumPrograms(), 5);
    ASSERT_EQ(plugin.getNumPrograms(), static_cast<int>(drift::factoryPrograms.size()));
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        EXPECT_EQ(plugin.getProgramName(i).toStdString(),
                  drift::factoryPrograms[static_cast<std::size_t>(i)].name);
}

// Programs are applied from last to first, so each follows one that set other values. After its
// values are checked, each program is fed a 50 ms, 440 Hz burst at level 0.5. The recording must
// be finite, free of subnormals, pass the burst and still sound after it. reset() then clears the
// tail so the next program starts from silence.
TEST(OlvarDrift, EveryProgramSetsItsParametersAndLeavesATail)
{
    const PlayConfig config{48000.0, 256};
    auto effect = loadDrift(config);
    ASSERT_TRUE(effect->loaded());
    auto& plugin = effect->plugin();
    std::vector<Recording> sounds;
    for (int i = plugin.getNumPrograms() - 1; i >= 0; --i)
    {
        const auto& program = drift::factoryPrograms[static_cast<std::size_t>(i)];
        SCOPED_TRACE(std::string(program.name));
        plugin.setCurrentProgram(i);
        effect->takePluginChanges();
        EXPECT_EQ(plugin.getCurrentProgram(), i);
        expectProgramValues(*effect, drift::parameterDefinitions, program);
        effect->render(effect->samples(0.3)); // the delay time glides to the program's

        // The burst occupies the first 50 ms of the 1.5 s recording.
        const auto sound =
            effect->render(effect->samples(1.5), {}, burst(config.sampleRate, 0.0, 0.05, 440.0, 0.5f));
        EXPECT_TRUE(isFinite(sound));
        EXPECT_EQ(subnormalCount(sound), 0u);
        EXPECT_GT(peak(sound, 0, at(0.05, config.sampleRate)), 0.1f) << "the dry burst comes through";
        // The burst has ended by 0.05 s, so anything above 0.005 from 0.1 s onward can only be
        // delayed or reverberated signal.
        EXPECT_GT(peak(sound, at(0.1, config.sampleRate), sound.size()), 0.005f)
            << "echoes or reverb go on after the burst has ended";
        sounds.push_back(sound);
        plugin.reset(); // each program is heard from silence
    }
    // All recordings have the same length, since every program renders the same sample counts.
    // Each pair must differ by more than 0.01 on at least one left-channel sample. Index 0 is the
    // last program.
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

// With the plain echo set, a 4 ms, 2 kHz burst peaking at 12 ms must return at its peak one delay
// time later. For 350 ms that is 0.362 s, within 1 ms (48 samples at 48 kHz).
TEST(OlvarDrift, TheEchoArrivesAfterTheDelayTime)
{
    for (const auto& config : playConfigs())
        for (const float timeMs : {50.0f, 350.0f, 1200.0f})
        {
            SCOPED_TRACE(std::to_string(timeMs) + " ms at " + describe(config));
            auto effect = loadDrift(config);
            ASSERT_TRUE(effect->loaded());
            setAll(*effect, plainEcho);
            effect->set(definition(param::time), timeMs);
            effect->render(effect->samples(0.5)); // the time glides to its new value
            const double rate = config.sampleRate;
            const double start = 0.01, length = 0.004; // a click-free 4 ms burst peaking at 12 ms
            const auto sound =
                effect->render(effect->samples(1.4), {}, burst(rate, start, length, 2000.0, 0.8f));

            ASSERT_TRUE(isFinite(sound));
            // The search uses the left channel only, and the strict comparison keeps the first of
            // equal maxima.
            std::size_t loudest = 0;
            for (std::size_t i = 0; i < sound.size(); ++i)
                if (std::abs(sound.left[i]) > std::abs(sound.left[loudest]))
                    loudest = i;
            const double expected = start + length / 2.0 + timeMs / 1000.0;
            EXPECT_NEAR(static_cast<double>(loudest) / rate, expected, 0.001);
            EXPECT_GT(std::abs(sound.left[loudest]), 0.6f) << "the echo keeps the burst's level";
            // The echo starts at start + time, 2 ms before expected, so this window ends 2 ms
            // before any echo. At 350 ms it covers 0 to 0.358 s, and any sound there would be the
            // dry burst leaking through.
            EXPECT_LT(peak(sound, 0, at(expected - 0.004, rate)), 1.0e-4f)
                << "nothing but the echo (mix 100 %)";
            // plainEcho sets ping-pong to 0, so both channels must carry the same echo.
            EXPECT_NEAR(sound.right[loudest], sound.left[loudest], 1.0e-4f) << "both sides echo alike";
        }
}

// Each case sets the parameter to its start value, lets a 300 Hz tone settle for a second (plus a
// phase offset), then moves it. The largest sample-to-sample step while it moves must stay within
// 1.5 times the tone's steady steps before or after.
TEST(OlvarDrift, MovingAParameterDoesNotClick)
{
    using Settings = std::vector<std::pair<param::Index, float>>;
    // Each move on settings where it changes the sound at once if it is not smoothed: the wet signal
    // switched on or off, the echo's read position or routing moved.
    const Settings echoOnly{{param::mix, 100}, {param::delayLevel, 100}, {param::reverbLevel, 0}};
    // The moved parameter, its start and end values, and the settings that make the move audible.
    struct Case
    {
        param::Index parameter;
        float from, to;
        Settings settings;
    };
    // For time, 5 ms is 1.5 periods of 300 Hz (3.33 ms each), so the echo's phase flips by half a
    // period.
    const std::vector<Case> cases{
        {param::output, -24, 12, {{param::mix, 0}}},
        {param::mix, 0, 100, {{param::delayLevel, 0}, {param::reverbLevel, 0}}},
        {param::delayLevel, 0, 100, echoOnly},
        {param::reverbLevel, 0, 100, {{param::mix, 100}, {param::delayLevel, 0}}},
        {param::time, 350, 345, echoOnly}, // half a period of the test tone: the echo turns over
        {param::feedback, 0, 95, echoOnly},
        {param::tone, 500, 20000, echoOnly},
        {param::pingPong, 0, 100, echoOnly},
        {param::driftDepth, 0, 8, echoOnly},
        {param::width,
         0,
         100,
         {{param::mix, 100}, {param::delayLevel, 100}, {param::reverbLevel, 0}, {param::driftDepth, 4}}},
    };
    const PlayConfig config{44100.0, 256};
    const double tone = 300.0, rate = config.sampleRate;
    for (const auto& c : cases)
        for (const double phase : {0.0, 0.25}) // where in the tone's period the move lands
        {
            SCOPED_TRACE(std::string(definition(c.parameter).name) + " from " + std::to_string(c.from) +
                         " to " + std::to_string(c.to) + ", a move " + std::to_string(phase) + " period in");
            auto effect = loadDrift(config);
            ASSERT_TRUE(effect->loaded());
            // Drift is zeroed except when the case moves drift or width. The width case then sets
            // its own drift depth of 4 through its settings.
            if (c.parameter != param::driftDepth && c.parameter != param::width)
                effect->set(definition(param::driftDepth), 0); // the drift bends the echoes' pitch on its own
            setAll(*effect, c.settings);
            effect->set(definition(c.parameter), c.from);
            // Example: phase 0.25 at 44.1 kHz is 0.25 × 147 = 36.75, rounded to 37 samples past
            // the one-second settle.
            const int settle = effect->samples(1.0) + static_cast<int>(std::lround(phase * rate / tone));
            auto sound = effect->render(settle, {}, sine(rate, tone, 0.5f, 0));
            effect->set(definition(c.parameter),
                        c.to); // heard from the next block, the first sample after settle
            sound.append(effect->render(effect->samples(1.0), {}, sine(rate, tone, 0.5f, settle)));

            // A change inside the lines (routing, read position, feedback) is heard again one delay time
            // later: the moving stretch lasts longer than the longest delay here (350 ms). Its first step is
            // the one from the last sample before the move.
            ASSERT_TRUE(isFinite(sound));
            // The windows around the move: 0.2 s before it; 0.8 s from it, longer than the 350 ms
            // echo, so the echoed change falls inside; and the remaining 0.2 s after that.
            const auto moved = static_cast<std::size_t>(settle);
            const float steadyBefore = largestStep(sound, moved - at(0.2, rate), moved);
            const float steadyAfter = largestStep(sound, moved + at(0.8, rate), sound.size());
            const float moving = largestStep(sound, moved, moved + at(0.8, rate));
            // Without an audible tone the steady steps would be near zero, and the comparison
            // below would mean nothing.
            EXPECT_GT(std::max(steadyBefore, steadyAfter), 0.01f) << "the tone is heard";
            // Without smoothing, such a move steps by a good share of the signal's level at once: many
            // times a 300 Hz sine's own largest step.
            EXPECT_LE(moving, 1.5f * std::max(steadyBefore, steadyAfter));
        }
}

// Extreme settings (40 ms time, 95% feedback, full drift, reverb and gain) are fed 3 s of
// full-scale noise, then one NaN block, then a sine, then silence with feedback and reverb cut.
TEST(OlvarDrift, OutputStaysFiniteWhateverItHears)
{
    const PlayConfig config{48000.0, 128};
    auto effect = loadDrift(config);
    ASSERT_TRUE(effect->loaded());
    setAll(*effect, {{param::time, 40},
                     {param::feedback, 95},
                     {param::tone, 20000},
                     {param::driftDepth, 8},
                     {param::driftRate, 5},
                     {param::pingPong, 100},
                     {param::delayLevel, 100},
                     {param::reverbSize, 100},
                     {param::reverbDamping, 0},
                     {param::reverbLevel, 100},
                     {param::mix, 100},
                     {param::output, 12}});
    // The fixed seed makes the noise repeat across runs. The lambda captures the generator by
    // reference, so each sample advances it.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> full(-1.0f, 1.0f);
    const auto noise = [&](long, int) { return full(random); };
    const auto loud = effect->render(effect->samples(3.0), {}, noise);
    EXPECT_TRUE(isFinite(loud));
    EXPECT_EQ(subnormalCount(loud), 0u);

    // A block of input that is not a number: that block is silenced, the next ones play again.
    const auto broken = [](long, int) { return std::numeric_limits<float>::quiet_NaN(); };
    // Exactly one block (128 samples) of NaN input.
    const auto poisoned = effect->render(config.blockSize, {}, broken);
    EXPECT_TRUE(isFinite(poisoned));
    // A 0.5 sine must come back above 0.1, so the NaN block left no lasting silence or stuck
    // state.
    const auto recovered = effect->render(effect->samples(0.5), {}, sine(config.sampleRate, 440.0, 0.5f, 0));
    EXPECT_TRUE(isFinite(recovered));
    EXPECT_GT(peak(recovered, 0, recovered.size()), 0.1f);

    // Silence after all that decays, far into the range of subnormal numbers, without producing one.
    setAll(*effect, {{param::feedback, 0}, {param::reverbSize, 0}, {param::reverbDamping, 100}});
    // Ten seconds of silence, whose last half second must be below 1e-6.
    const auto tail = effect->render(effect->samples(10.0));
    EXPECT_TRUE(isFinite(tail));
    EXPECT_EQ(subnormalCount(tail), 0u);
    EXPECT_LT(peak(tail, tail.size() - at(0.5, config.sampleRate), tail.size()), 1.0e-6f);
}

// Each round moves the delay time, reverb size and ping-pong from the message thread, then renders
// 0.12 s of a continuing 220 Hz sine. Allocations are counted only while the plugin processes.
TEST(OlvarDrift, ProcessingAllocatesNothingInThePlugin)
{
    if (!allocationsAreCounted)
        GTEST_SKIP() << "the sanitizer runtime owns malloc in this build";
    for (const auto& config : playConfigs())
    {
        SCOPED_TRACE(describe(config));
        auto effect = loadDrift(config);
        ASSERT_TRUE(effect->loaded());
        effect->plugin().setCurrentProgram(5);
        effect->takePluginChanges();
        long played = 0;
        // The warm-up comes before resetCountedAllocations, so anything the plugin allocates on
        // first use is not counted.
        effect->render(effect->samples(0.2), {}, sine(config.sampleRate, 220.0, 0.5f, played)); // warm-up
        played += effect->samples(0.2);

        resetCountedAllocations();
        for (int round = 0; round < 8; ++round)
        {
            // The rounds step the delay time through 20, 170, … 1070 ms, and ping-pong alternates
            // between 0 and 100.
            effect->set(definition(param::time), 20.0f + 150.0f * static_cast<float>(round));
            effect->set(definition(param::reverbSize), static_cast<float>(round * 12));
            effect->set(definition(param::pingPong), static_cast<float>(round % 2) * 100.0f);
            const auto sound =
                effect->render(effect->samples(0.12), {}, sine(config.sampleRate, 220.0, 0.5f, played),
                               CountAllocationsWhile::processing);
            played += effect->samples(0.12);
            ASSERT_TRUE(isFinite(sound));
        }
        // Host allocations are only recorded. Just the plugin's allocations and frees must be
        // zero.
        RecordProperty("hostAllocations", hostAllocations());
        EXPECT_EQ(pluginAllocations(), 0);
        EXPECT_EQ(pluginFrees(), 0);
    }
}
