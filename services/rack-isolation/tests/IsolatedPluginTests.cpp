// A plugin in vren-plugin-host, as the rest of the app sees it (an AudioPluginInstance): the same sound,
// parameters, programs and state as in this process; and what happens when its process crashes, hangs or
// aborts: the caller never waits past its budget, the plugin comes back with its last known state, and a
// plugin that keeps crashing stays stopped until it is restarted.

#include "IsolatedPlugin.h"
#include "MessagePump.h"
#include "StereoInstantiation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <thread>

using namespace olvar::rack::isolation;
using namespace std::chrono_literals;
using Health = IsolatedPlugin::Health;

namespace
{
const std::string hostProgram = OLVAR_PLUGIN_HOST;
constexpr double rate = 48000.0;
constexpr int block = 256;
// The test synth's last parameter, "Fault": its choices, as normalised values.
constexpr int faultParameter = 24;
float fault(int choice)
{
    return static_cast<float>(choice) / 7.0f;
}
constexpr int crashOnNote = 5, spinOnNote = 6, abortOnSetState = 7;

std::unique_ptr<IsolatedPlugin> isolate(const std::string& file, IsolatedPlugin::Role role)
{
    std::string error;
    auto plugin = IsolatedPlugin::create(hostProgram, file, rate, block, role, error);
    EXPECT_NE(plugin, nullptr) << file << ": " << error;
    return plugin;
}

// A deterministic input: a different sine on each side.
void fillInput(juce::AudioBuffer<float>& buffer, int blockIndex)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(c, i, 0.5f * static_cast<float>(std::sin(0.013 * (blockIndex * block + i) + c)));
}

// Blocks with notes starting and ending inside them, the same for both instances.
juce::MidiBuffer notesFor(int blockIndex)
{
    juce::MidiBuffer midi;
    if (blockIndex % 20 == 1)
        midi.addEvent(juce::MidiMessage::noteOn(1, 57 + blockIndex % 12, 0.8f), 37);
    if (blockIndex % 20 == 11)
        midi.addEvent(juce::MidiMessage::noteOff(1, 57 + (blockIndex - 10) % 12), 101);
    return midi;
}

float peak(const juce::AudioBuffer<float>& buffer)
{
    return std::max(buffer.getMagnitude(0, 0, buffer.getNumSamples()),
                    buffer.getMagnitude(1, 0, buffer.getNumSamples()));
}

juce::AudioBuffer<float> playNote(IsolatedPlugin& plugin, int note, int blocks = 4)
{
    juce::AudioBuffer<float> buffer(2, block);
    juce::AudioBuffer<float> heard(2, block);
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, note, 1.0f), 0);
        buffer.clear();
        plugin.processBlock(buffer, midi);
        heard.makeCopyOf(buffer);
    }
    return heard;
}

// Whether the process has come to a stop (a signal is delivered after kill() returns).
bool stopped(pid_t pid)
{
    for (int i = 0; i < 1000; ++i)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto state = text.find(") ");
        if (state != std::string::npos && text[state + 2] == 'T')
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

bool waitForHealth(IsolatedPlugin& plugin, Health wanted, std::chrono::milliseconds patience = 10s)
{
    return olvar::testing::pumpUntil([&] { return plugin.health() == wanted; }, patience);
}
} // namespace

// Every plugin the tests host, in its own process and here, block for block with the same input and
// notes: the same output to the last bit. Plugins that cannot play in a stereo chain are refused by both.
TEST(IsolatedPlugin, EveryPluginSoundsAsInThisProcessSampleForSample)
{
    struct Case
    {
        const char* file;
        IsolatedPlugin::Role role;
        bool plays;
    };
    const Case cases[] = {
        {OLVAR_FIXTURE_OLVARTESTSYNTH, IsolatedPlugin::Role::voice, true},
        {OLVAR_FIXTURE_OLVARMONOSYNTH, IsolatedPlugin::Role::voice, true},
        {OLVAR_FIXTURE_OLVARSIDEFX, IsolatedPlugin::Role::effect, true},
        {OLVAR_FIXTURE_OLVARGAINFX, IsolatedPlugin::Role::effect, true},
        {OLVAR_PLUGIN_OLVARBLOOM, IsolatedPlugin::Role::voice, true},
        {OLVAR_PLUGIN_OLVARDRIFT, IsolatedPlugin::Role::effect, true},
        {OLVAR_FIXTURE_OLVARSIXOUT, IsolatedPlugin::Role::voice, false},
        {OLVAR_FIXTURE_OLVARQUADFX, IsolatedPlugin::Role::effect, false},
    };
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        auto local = olvar::rack::host::instantiateStereoVst3(formats, juce::File(c.file), rate, block);
        std::string error;
        auto isolated = IsolatedPlugin::create(hostProgram, c.file, rate, block, c.role, error);
        if (!c.plays)
        {
            EXPECT_EQ(local.instance, nullptr);
            EXPECT_EQ(isolated, nullptr);
            EXPECT_EQ(error, local.error) << "the process says why, as a load here would";
            continue;
        }
        ASSERT_NE(local.instance, nullptr) << local.error;
        ASSERT_NE(isolated, nullptr) << error;
        EXPECT_EQ(isolated->getName(), local.instance->getName());
        EXPECT_EQ(isolated->getParameters().size(), local.instance->getParameters().size());
        EXPECT_EQ(isolated->getLatencySamples(), local.instance->getLatencySamples());

        juce::AudioBuffer<float> here(2, block), there(2, block);
        float loudest = 0.0f;
        for (int b = 0; b < 120; ++b)
        {
            fillInput(here, b);
            fillInput(there, b);
            if (c.role == IsolatedPlugin::Role::voice)
            {
                here.clear();
                there.clear();
            }
            auto midiHere = notesFor(b), midiThere = notesFor(b);
            olvar::rack::host::processStereoBlock(*local.instance, here, midiHere);
            olvar::rack::host::processStereoBlock(*isolated, there, midiThere);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    ASSERT_EQ(there.getSample(ch, i), here.getSample(ch, i))
                        << "block " << b << ", channel " << ch << ", sample " << i;
            loudest = std::max(loudest, peak(here));
        }
        EXPECT_GT(loudest, 0.05f) << "it made a sound to compare";
        EXPECT_EQ(isolated->missedBlocks(), 0u);
    }
}

// Parameters written here reach the plugin before its next block and read back at once; what the plugin
// changes itself (a program) comes back; programs are named; a state taken from the process restores the
// same sound in a plugin of this process, and the other way round.
TEST(IsolatedPlugin, ParametersProgramsAndStateGoThroughTheProcess)
{
    auto synth = isolate(OLVAR_FIXTURE_OLVARTESTSYNTH, IsolatedPlugin::Role::voice);
    ASSERT_NE(synth, nullptr);
    auto* gain = synth->getParameters()[0];
    const float loud = peak(playNote(*synth, 69));
    EXPECT_NEAR(loud, 0.5f, 0.01f) << "the synth's default gain";

    gain->setValue(0.2f);
    EXPECT_FLOAT_EQ(gain->getValue(), 0.2f) << "read back before the process has seen it";
    EXPECT_NEAR(peak(playNote(*synth, 69)), 0.2f, 0.01f) << "in force from the next block";
    EXPECT_FLOAT_EQ(gain->getValue(), 0.2f);
    EXPECT_TRUE(gain->getText(0.2f, 32).isNotEmpty());

    // A program change, here and there: the same program, sound and values.
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    auto local = olvar::rack::host::instantiateStereoVst3(formats, juce::File(OLVAR_FIXTURE_OLVARTESTSYNTH),
                                                          rate, block);
    ASSERT_NE(local.instance, nullptr);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer none;
    local.instance->getParameters()[0]->setValue(0.2f);
    local.instance->processBlock(buffer, none);
    ASSERT_EQ(synth->getNumPrograms(), 3);
    EXPECT_EQ(synth->getProgramName(1), "Bright");
    synth->setCurrentProgram(1);
    local.instance->setCurrentProgram(1);
    EXPECT_EQ(synth->getCurrentProgram(), 1);
    EXPECT_EQ(local.instance->getCurrentProgram(), 1);
    // A VST3 plugin hears of a program change with its next block.
    EXPECT_NEAR(peak(playNote(*synth, 69)), 0.8f, 0.01f);
    local.instance->processBlock(buffer, none);
    olvar::testing::pumpUntil([] { return false; }, 300ms);
    EXPECT_FLOAT_EQ(gain->getValue(), local.instance->getParameters()[0]->getValue());

    juce::MemoryBlock state;
    synth->getStateInformation(state);
    local.instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_FLOAT_EQ(local.instance->getParameters()[0]->getValue(), 0.8f);

    local.instance->getParameters()[0]->setValue(0.3f);
    juce::MemoryBlock localState;
    local.instance->getStateInformation(localState);
    synth->setStateInformation(localState.getData(), static_cast<int>(localState.getSize()));
    EXPECT_FLOAT_EQ(gain->getValue(), 0.3f);
    EXPECT_NEAR(peak(playNote(*synth, 69)), 0.3f, 0.01f);
    juce::MemoryBlock back;
    synth->getStateInformation(back);
    EXPECT_EQ(back, localState) << "the plugin's own bytes, untouched on the way";
}

// A crash on a note: the block that crashed it comes back within its budget, silent; the process is
// restarted with the plugin's last known state (its gain kept, the fault it crashed of not) and plays
// again. Three crashes within a minute leave it stopped; restart() brings it back.
TEST(IsolatedPlugin, ACrashIsSurvivedAndTheThirdInAMinuteStopsThePlugin)
{
    auto synth = isolate(OLVAR_FIXTURE_OLVARTESTSYNTH, IsolatedPlugin::Role::voice);
    ASSERT_NE(synth, nullptr);
    std::vector<std::pair<Health, std::string>> told;
    synth->onHealthChanged = [&](IsolatedPlugin&, Health health, const std::string& sentence)
    { told.emplace_back(health, sentence); };
    synth->getParameters()[0]->setValue(0.3f);
    playNote(*synth, 69,
             1); // a plugin takes a value with its next block, and only then keeps it in its state
    ASSERT_TRUE(synth->refreshLastState());

    for (int crash = 1; crash <= 3; ++crash)
    {
        SCOPED_TRACE("crash " + std::to_string(crash));
        const auto before = synth->processId();
        synth->getParameters()[faultParameter]->setValue(fault(crashOnNote));
        setBlockDeadline(std::chrono::steady_clock::now() + 5ms);
        const auto started = std::chrono::steady_clock::now();
        const auto heard = playNote(*synth, 60, 3);
        const auto waited = std::chrono::steady_clock::now() - started;
        clearBlockDeadline();
        EXPECT_EQ(peak(heard), 0.0f) << "a voice whose process is gone is silent";
        EXPECT_LT(waited, 100ms) << "three blocks cost at most the budget of the first (5 ms), not more";
        EXPECT_GT(synth->missedBlocks(), 0u);

        if (crash < 3)
        {
            ASSERT_TRUE(olvar::testing::pumpUntil(
                [&] { return synth->processId() != before && synth->health() == Health::running; }));
            EXPECT_FLOAT_EQ(synth->getParameters()[faultParameter]->getValue(), 0.0f)
                << "the last state had no fault";
            EXPECT_NEAR(peak(playNote(*synth, 69)), 0.3f, 0.01f) << "its sound is back, with its gain";
        }
    }
    ASSERT_TRUE(waitForHealth(*synth, Health::stopped));
    EXPECT_EQ(synth->processId(), -1);
    EXPECT_EQ(peak(playNote(*synth, 69)), 0.0f);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0].first, Health::crashed);
    EXPECT_EQ(told[0].second, "OlvarTestSynth crashed; it was restarted with its last state");
    EXPECT_EQ(told[2].first, Health::stopped);
    EXPECT_EQ(told[2].second,
              "OlvarTestSynth crashed 3 times in a minute and stays stopped until it is restarted");

    std::string error;
    ASSERT_TRUE(synth->restart(error)) << error;
    EXPECT_EQ(synth->health(), Health::running);
    EXPECT_NEAR(peak(playNote(*synth, 69)), 0.3f, 0.01f);
}

// A plugin that never returns from a block: each block waits no longer than its budget, later ones not
// at all while it is stuck; an effect passes its input through meanwhile. It is marked not responding,
// then its process is ended and started again with its last state.
TEST(IsolatedPlugin, APluginStuckInItsBlockCostsNoMoreThanItsBudgetAndIsRestarted)
{
    auto synth = isolate(OLVAR_FIXTURE_OLVARTESTSYNTH, IsolatedPlugin::Role::voice);
    auto effect = isolate(OLVAR_FIXTURE_OLVARGAINFX, IsolatedPlugin::Role::effect);
    ASSERT_NE(synth, nullptr);
    ASSERT_NE(effect, nullptr);
    synth->getParameters()[faultParameter]->setValue(fault(spinOnNote));

    juce::AudioBuffer<float> buffer(2, block);
    std::chrono::nanoseconds longest{0};
    int longestBlock = -1;
    for (int b = 0; b < 100; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, 1.0f), 0);
        buffer.clear();
        const auto started = std::chrono::steady_clock::now();
        setBlockDeadline(started + 2ms);
        synth->processBlock(buffer, midi);
        clearBlockDeadline();
        const auto took = std::chrono::steady_clock::now() - started;
        if (took > longest)
            longest = took, longestBlock = b;
        ASSERT_EQ(peak(buffer), 0.0f) << "block " << b;
        olvar::testing::pumpMessages();
        std::this_thread::sleep_for(5ms); // the device's period
    }
    // Bounded by the budget, not by the plugin (which never returns): a loaded machine may add a wake-up.
    EXPECT_LT(longest, 250ms) << "block " << longestBlock;
    EXPECT_EQ(synth->missedBlocks(), 100u);
    EXPECT_EQ(synth->health(), Health::notResponding);

    // An effect in the same state passes what it hears.
    ::kill(effect->processId(), SIGSTOP);
    ASSERT_TRUE(stopped(effect->processId()));
    juce::AudioBuffer<float> input(2, block);
    fillInput(input, 3);
    buffer.makeCopyOf(input);
    juce::MidiBuffer none;
    setBlockDeadline(std::chrono::steady_clock::now() + 1ms);
    effect->processBlock(buffer, none);
    clearBlockDeadline();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            ASSERT_EQ(buffer.getSample(ch, i), input.getSample(ch, i));
    ::kill(effect->processId(), SIGCONT);

    // The stuck process is ended after seconds of missed blocks, and the plugin comes back.
    const auto stuck = synth->processId();
    ASSERT_TRUE(olvar::testing::pumpUntil(
        [&]
        {
            juce::AudioBuffer<float> b(2, block);
            juce::MidiBuffer m;
            synth->processBlock(b, m);
            return synth->processId() != stuck && synth->health() == Health::running;
        },
        15s));
    EXPECT_NEAR(peak(playNote(*synth, 69)), 0.5f, 0.01f);
}

// A state that aborts the plugin while it is set: the caller hears of it as a failure, the plugin comes
// back with the state it had before, and that state is still the last known one.
TEST(IsolatedPlugin, AStateThatKillsThePluginIsRefusedAndTheLastStateStays)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    auto local = olvar::rack::host::instantiateStereoVst3(formats, juce::File(OLVAR_FIXTURE_OLVARTESTSYNTH),
                                                          rate, block);
    ASSERT_NE(local.instance, nullptr);
    local.instance->getParameters()[faultParameter]->setValue(fault(abortOnSetState));
    juce::MemoryBlock poison;
    local.instance->getStateInformation(poison);

    auto synth = isolate(OLVAR_FIXTURE_OLVARTESTSYNTH, IsolatedPlugin::Role::voice);
    ASSERT_NE(synth, nullptr);
    synth->getParameters()[0]->setValue(0.25f);
    playNote(*synth, 69, 1);
    juce::MemoryBlock good;
    synth->getStateInformation(good);
    const auto before = synth->processId();
    EXPECT_THROW(synth->setStateInformation(poison.getData(), static_cast<int>(poison.getSize())),
                 std::runtime_error);
    ASSERT_TRUE(olvar::testing::pumpUntil(
        [&] { return synth->health() == Health::running && synth->processId() != before; }));
    EXPECT_NEAR(peak(playNote(*synth, 69)), 0.25f, 0.01f);
    juce::MemoryBlock now;
    synth->getStateInformation(now);
    EXPECT_EQ(now, good);
}

// The host program or the plugin missing: a value that says why, never a handle that plays nothing.
TEST(IsolatedPlugin, WhatCannotStartSaysWhy)
{
    std::string error;
    EXPECT_EQ(IsolatedPlugin::create("/nowhere/vren-plugin-host", OLVAR_FIXTURE_OLVARGAINFX, rate, block,
                                     IsolatedPlugin::Role::effect, error),
              nullptr);
    EXPECT_EQ(error, "the plugin's process could not be started");
    EXPECT_EQ(IsolatedPlugin::create(hostProgram, "/nowhere/Missing.vst3", rate, block,
                                     IsolatedPlugin::Role::effect, error),
              nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(IsolatedPlugin::create(hostProgram, OLVAR_FIXTURE_OLVARGAINFX, rate, maxBlockSamples + 1,
                                     IsolatedPlugin::Role::effect, error),
              nullptr);
}
