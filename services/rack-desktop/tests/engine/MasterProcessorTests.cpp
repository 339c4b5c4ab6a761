#include "../hosting/HostTestSupport.h"
#include "AllocationCounter.h"
#include "AudioChecks.h"
#include "FixtureLayout.h"
#include "JuceAudioEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace olvar::testing;
using namespace vren;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

float peak(const juce::AudioBuffer<float>& b, int channel)
{
    return b.getMagnitude(channel, 0, b.getNumSamples());
}

double now()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// An engine without a device: the test renders the master block by block, as the device would.
struct Rendering : ::testing::Test
{
    CapturingLogger log;
    JucePluginHost host;
    core::Rack rack;
    JuceAudioEngine engine;
    juce::AudioBuffer<float> device{2, block};

    void SetUp() override { engine.startWithoutDevice(rate, block); }

    host::MasterProcessor& master() { return *engine.master(); }

    void voice(int track, const char* bundle = OLVAR_FIXTURE_OLVARTESTSYNTH)
    {
        rack.track(track).voice.emplace().targetType = core::TargetType::VstInstrument;
        load(host, track, voiceSlot, bundle);
    }

    void effect(int track, bool bypassed = false, const char* bundle = OLVAR_FIXTURE_OLVARSIDEFX)
    {
        auto& fx = rack.track(track).fx.emplace_back();
        fx.kind = core::SlotKind::Fx;
        fx.targetType = core::TargetType::VstFx;
        fx.bypassed = bypassed;
        load(host, track, fxSlot(static_cast<int>(rack.track(track).fx.size()) - 1), bundle);
    }

    void liveInput(int track, int base)
    {
        auto& live = rack.track(track).voice.emplace();
        live.targetType = core::TargetType::AudioInput;
        live.inputChannelBase = base;
    }

    void setParameter(int track, const core::SlotSelection& slot, int index, float value)
    {
        host.setParameterValue(track, slot, "p" + std::to_string(index), value);
    }
    void setGain(int track, const core::SlotSelection& slot, float gain)
    {
        setParameter(track, slot, 0, gain);
    }
    // The test synth's "Fault" choice (its last parameter): 0 none, 1 NaN right, 2 infinity right,
    // 3 emit MIDI, 4 throw on prepare (5 to 7 end or hang its process).
    void setFault(int track, const core::SlotSelection& slot, int fault)
    {
        setParameter(track, slot, 24, static_cast<float>(fault) / 7.0f);
    }

    void publish() { engine.rebuildGraph(host, rack); }

    void play(int channel, int note)
    {
        master().sequencerInput().push(juce::MidiMessage::noteOn(channel, note, 1.0f).withTimeStamp(now()));
    }
    void release(int channel, int note)
    {
        master().sequencerInput().push(juce::MidiMessage::noteOff(channel, note).withTimeStamp(now()));
    }
    void key(const juce::MidiMessage& m) { master().keyboardInput().push(m.withTimeStamp(now())); }

    // Renders one block with a device that has the given input channels, each holding its own level.
    void render(int inputs = 2)
    {
        device.setSize(std::max(2, inputs), block, false, false, true);
        for (int ch = 0; ch < device.getNumChannels(); ++ch)
            for (int s = 0; s < block; ++s)
                device.setSample(ch, s, ch < inputs ? 0.1f * static_cast<float>(ch + 1) : 0.0f);
        master().renderBuffer(device);
    }

    void renderBlocks(int count)
    {
        for (int i = 0; i < count; ++i)
            render();
    }

    // Renders blocks from a device with these inputs and returns both output sides.
    std::vector<std::vector<float>> renderDevice(int blocks, const std::vector<float>& inputs,
                                                 int length = block)
    {
        std::vector<std::vector<float>> sides(2);
        std::vector<std::vector<float>> in(inputs.size());
        std::vector<const float*> inPointers;
        for (std::size_t ch = 0; ch < inputs.size(); ++ch)
        {
            in[ch].assign(static_cast<std::size_t>(length), inputs[ch]);
            inPointers.push_back(in[ch].data());
        }
        std::vector<float> left(static_cast<std::size_t>(length)), right(static_cast<std::size_t>(length));
        float* outPointers[2]{left.data(), right.data()};
        for (int b = 0; b < blocks; ++b)
        {
            master().renderDevice(inPointers.data(), static_cast<int>(inputs.size()), outPointers, 2, length);
            sides[0].insert(sides[0].end(), left.begin(), left.end());
            sides[1].insert(sides[1].end(), right.begin(), right.end());
        }
        return sides;
    }

    bool logged(const std::string& line) const
    {
        return std::count(log.lines.begin(), log.lines.end(), line) > 0;
    }
};

} // namespace

TEST_F(Rendering, BeforeTheFirstGraphTheOutputIsSilentAndMidiDrains)
{
    key(juce::MidiMessage::noteOn(1, 60, 1.0f));
    master().requestPanic();
    render(4);
    EXPECT_EQ(peak(device, 0), 0.0f);
    EXPECT_EQ(peak(device, 1), 0.0f);
    EXPECT_EQ(master().blocksStarted(), 1u);
    EXPECT_TRUE(master().panicPending()) << "kept for the first block that plays something";

    voice(0);
    publish();
    master().setKeyboardTarget(0);
    renderBlocks(2);
    EXPECT_EQ(peak(device, 0), 0.0f) << "the key pressed before any graph was drained, not kept for later";
    EXPECT_FALSE(master().panicPending());
}

TEST_F(Rendering, VoiceThenUnbypassedEffectsAndNothingWithoutAVoice)
{
    voice(0);
    effect(0);                   // gain 0.5
    effect(0, true);             // bypassed: would halve again
    setGain(0, fxSlot(1), 0.0f); // and would silence, if it ran
    effect(3);                   // effects without a voice: never run
    publish();
    EXPECT_EQ(engine.currentGraph()->tracks[0].chain.size(), 3u) << "the bypassed effect stays, flagged";
    EXPECT_EQ(engine.currentGraph()->tracks[0].bypassed, 0b100u);
    EXPECT_TRUE(engine.currentGraph()->tracks[3].silent());

    master().setKeyboardTarget(0);
    key(juce::MidiMessage::noteOn(1, 69, 1.0f));
    renderBlocks(2);
    EXPECT_NEAR(peak(device, 0), 0.25f, 0.01f) << "sine 0.5 through one effect at 0.5";
    EXPECT_NEAR(peak(device, 1), 0.25f, 0.01f);
}

TEST_F(Rendering, MuteSoloAndMidiRouting)
{
    // Each track's instrument has its own gain, so the output level tells which tracks sounded.
    const std::vector<std::pair<int, float>> gains{{1, 0.1f}, {2, 0.2f}, {4, 0.4f}, {5, 0.6f}};
    for (const auto& [track, gain] : gains)
    {
        voice(track);
        setGain(track, voiceSlot, gain);
    }
    publish();

    struct Case
    {
        const char* what;
        std::function<void(Rendering&)> act;
        float expected;
    };
    const std::vector<Case> cases{
        {"sequencer channel 3 plays track index 2 whatever the keyboard target",
         [](auto& r)
         {
             r.master().setKeyboardTarget(5);
             r.play(3, 69);
         },
         0.2f},
        {"keyboard MIDI on channel 3 plays the keyboard target",
         [](auto& r)
         {
             r.master().setKeyboardTarget(4);
             r.key(juce::MidiMessage::noteOn(3, 69, 1.0f));
         },
         0.4f},
        {"keyboard target -1 sends keyboard MIDI nowhere",
         [](auto& r)
         {
             r.master().setKeyboardTarget(-1);
             r.key(juce::MidiMessage::noteOn(1, 69, 1.0f));
         },
         0.0f},
        {"solo 2 and 5 with 5 muted: only 2 is heard",
         [](auto& r)
         {
             r.play(3, 69);
             r.play(6, 69);
             r.play(2, 69);
             r.master().setMuteSolo(1u << 5, (1u << 2) | (1u << 5));
         },
         0.2f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.act(*this);
        renderBlocks(3); // level changes ramp over the first of them
        EXPECT_NEAR(peak(device, 0), c.expected, 0.01f);

        master().setMuteSolo(0, 0); // back to silence: every note released
        for (int channel = 1; channel <= 16; ++channel)
        {
            release(channel, 69);
            key(juce::MidiMessage::noteOff(channel, 69));
        }
        for (int track : {1, 2, 4, 5})
        {
            master().setKeyboardTarget(track);
            render();
        }
        renderBlocks(2);
        ASSERT_EQ(peak(device, 0), 0.0f);
    }
}

TEST_F(Rendering, MuteAndSoloRampInsteadOfClicking)
{
    liveInput(6, 0);
    liveInput(7, 0);
    publish();
    const auto ramp = static_cast<std::size_t>(host::MasterProcessor::gainRampSeconds * rate);
    const float level = 0.1f;
    const float smooth = 1.01f * 2.0f * level / static_cast<float>(ramp); // one ramp step, with room

    auto steady = renderDevice(1, {level, level});
    ASSERT_NEAR(steady[0].back(), 2 * level, 1e-6f);

    struct Case
    {
        const char* what;
        std::uint32_t mute, solo;
        float after;
    };
    const std::vector<Case> cases{
        {"muting one track", 1u << 6, 0, level},         {"unmuting it", 0, 0, 2 * level},
        {"soloing the other one", 0, 1u << 6, level},    {"soloing nothing again", 0, 0, 2 * level},
        {"muting both", (1u << 6) | (1u << 7), 0, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        master().setMuteSolo(c.mute, c.solo);
        const auto heard = renderDevice(2, {level, level});
        EXPECT_LE(largestStep(heard[0], 0, heard[0].size()), smooth) << "no jump: the level ramps";
        EXPECT_GT(std::abs(heard[0][0] - heard[0][ramp]), 0.5f * level) << "it does move, within the ramp";
        EXPECT_NEAR(heard[0][ramp + 1], c.after, 1e-6f);
        EXPECT_NEAR(heard[0].back(), c.after, 1e-6f);
    }
}

TEST_F(Rendering, PanicReleasesEveryHeldNoteThenHoldsSilenceBriefly)
{
    voice(1);
    voice(15);
    liveInput(6, 0);
    publish();
    master().setKeyboardTarget(1);
    key(juce::MidiMessage::noteOn(1, 69, 1.0f));
    play(16, 127); // the very last note of the MIDI range, on the last channel
    auto before = renderDevice(2, {0.0f, 0.0f});
    ASSERT_NEAR(peakBetween(before[0], static_cast<std::size_t>(block), before[0].size()), 1.0f, 0.02f)
        << "both notes sound";

    master().requestPanic();
    const auto holdBlocks = static_cast<int>(host::MasterProcessor::panicHoldSeconds * rate / block);
    auto during = renderDevice(holdBlocks - 1, {0.0f, 0.0f});
    const auto ramp = static_cast<std::size_t>(host::MasterProcessor::gainRampSeconds * rate);
    EXPECT_EQ(peakBetween(during[0], ramp, during[0].size()), 0.0f)
        << "every held note was released once the tracks had faded out";
    EXPECT_FALSE(master().panicPending());

    // After the hold the notes stay off: they were released, not only faded.
    auto after = renderDevice(8, {0.0f, 0.0f});
    EXPECT_EQ(peakOf(after[0]), 0.0f);
    key(juce::MidiMessage::noteOn(1, 69, 1.0f));
    after = renderDevice(3, {0.0f, 0.0f});
    EXPECT_NEAR(peakOf(after[0]), 0.5f, 0.01f) << "and new notes play again";
}

TEST_F(Rendering, ATrackReleaseLetsThatTracksNotesGoAndNoOtherTrackHearsIt)
{
    voice(1);
    voice(15);
    setGain(15, voiceSlot, 0.25f);
    publish();
    master().setKeyboardTarget(1);
    key(juce::MidiMessage::noteOn(1, 69, 1.0f));
    play(16, 127);
    auto before = renderDevice(2, {0.0f, 0.0f});
    ASSERT_GT(peakBetween(before[0], static_cast<std::size_t>(block), before[0].size()), 0.6f)
        << "both notes sound";

    master().requestTrackRelease(15);
    const auto heard = renderDevice(4, {0.0f, 0.0f});
    // The first block still plays its start; from then on only track 2's note is heard, at its own level.
    EXPECT_NEAR(peakBetween(heard[0], static_cast<std::size_t>(block), heard[0].size()), 0.5f, 0.01f)
        << "track 16's note was let go, track 2's plays on";
    EXPECT_GT(peakOf(renderDevice(60, {0.0f, 0.0f})[0]), 0.49f) << "and no hold silences anything";
    EXPECT_FALSE(master().panicPending());
}

TEST_F(Rendering, AfterAPanicEveryTrackFadesOutAndStaysSilentAWhile)
{
    // A live input keeps sounding whatever MIDI says: it shows the fade and the hold.
    liveInput(6, 0);
    publish();
    const float level = 0.1f;
    renderDevice(1, {level, level});
    const auto ramp = static_cast<std::size_t>(host::MasterProcessor::gainRampSeconds * rate);
    const auto hold = static_cast<std::size_t>(host::MasterProcessor::panicHoldSeconds * rate);

    master().requestPanic();
    const auto heard = renderDevice(static_cast<int>((hold + 2 * ramp) / block) + 2, {level, level});
    EXPECT_LE(largestStep(heard[0], 0, heard[0].size()), 2.0f * level / static_cast<float>(ramp))
        << "faded, not cut";
    EXPECT_EQ(peakBetween(heard[0], ramp + 1, hold), 0.0f) << "silent for the hold";
    EXPECT_NEAR(heard[0].back(), level, 1e-6f) << "then back";
}

TEST_F(Rendering, ChangingTheKeyboardTargetLetsTheOldTracksKeysGo)
{
    voice(1);
    voice(4);
    setGain(4, voiceSlot, 0.25f);
    publish();
    master().setKeyboardTarget(1);
    key(juce::MidiMessage::noteOn(1, 69, 1.0f));
    renderBlocks(2);
    ASSERT_NEAR(peak(device, 0), 0.5f, 0.01f);

    master().setKeyboardTarget(4); // the key is still held on track 1
    key(juce::MidiMessage::noteOn(1, 72, 1.0f));
    renderBlocks(2);
    EXPECT_NEAR(peak(device, 0), 0.25f, 0.01f) << "the old target is released; the new one plays at once";

    master().setKeyboardTarget(1); // straight back: no silence to wait out
    key(juce::MidiMessage::noteOn(1, 69, 1.0f));
    renderBlocks(2);
    EXPECT_NEAR(peak(device, 0), 0.5f, 0.01f);
}

TEST_F(Rendering, ATargetChangeLetsOnlyTheKeyboardsKeysGoAndTheSequencersNotesPlayOn)
{
    voice(1);
    publish();
    master().setKeyboardTarget(1);
    // The fixture plays one note at a time, the last one started: the keyboard's A4, then the sequencer's
    // E5 over it, with the keyboard's pedal down.
    key(juce::MidiMessage::noteOn(2, 69, 1.0f));
    key(juce::MidiMessage::controllerEvent(2, 64, 127));
    renderBlocks(1);
    play(2, 76);
    ASSERT_NEAR(estimateFrequency(renderDevice(20, {})[0], rate), noteFrequency(76), 1.0);

    master().setKeyboardTarget(4); // an empty track: the keyboard's keys on track 2 must go, and only they
    const auto heard = renderDevice(40, {});
    EXPECT_NEAR(peakOf(heard[0]), 0.5f, 0.01f) << "the sequencer's note was cut with the keyboard's";
    EXPECT_NEAR(estimateFrequency(heard[0], rate), noteFrequency(76), 1.0);
}

// Bypass crossfades in place: the level moves over a few milliseconds, never in one step, whichever way it
// turns and however often, also when it turns back before a fade has ended.
TEST_F(Rendering, BypassCrossfadesInsteadOfStepping)
{
    voice(0);
    effect(0, false, OLVAR_FIXTURE_OLVARGAINFX); // halves the synth's 0.5
    publish();
    play(1, 69);
    renderDevice(4, {});
    rack.track(0).fx[0].bypassed = true;
    publish();
    const auto first = renderDevice(20, {})[0];
    const auto settled = first.size() - 10 * block;
    ASSERT_NEAR(peakBetween(first, settled, first.size()), 0.5f, 0.01f) << "bypassed, it no longer halves";
    const float own = largestStep(first, settled, first.size()); // the tone's own, at its loudest
    EXPECT_LE(largestStep(first, 0, first.size()), 1.2f * own) << "the first bypass fades";
    EXPECT_LT(peakBetween(first, 0, 40), 0.3f) << "and it starts from the effect's level";

    std::vector<float> heard;
    for (int i = 0; i < 100; ++i)
    {
        rack.track(0).fx[0].bypassed = !rack.track(0).fx[0].bypassed;
        publish();
        // A quarter of a block to two blocks between toggles: many turn back in the middle of a fade.
        const auto part = renderDevice(1 + i % 8, {}, block / 4)[0];
        heard.insert(heard.end(), part.begin(), part.end());
    }
    EXPECT_LE(largestStep(heard, 0, heard.size()), 2.0f * own);
    const auto after = renderDevice(4, {})[0];
    EXPECT_NEAR(peakBetween(after, static_cast<std::size_t>(block), after.size()), 0.5f, 0.01f)
        << "an even number of toggles: bypassed again";
    EXPECT_EQ(engine.currentGraph()->tracks[0].chain.size(), 2u) << "bypassed, the effect stays in the chain";
}

// A change of a track's chain (an effect moved or removed, the voice replaced, a live input in its place)
// fades that track out on the chain it had and in on the new one; a track beside it is not touched by a
// single sample.
TEST_F(Rendering, ChainChangesFadeTheirOwnTrackAndNoOther)
{
    voice(0);
    effect(0, false, OLVAR_FIXTURE_OLVARGAINFX);
    effect(0);
    liveInput(5, 0);
    publish();
    const std::vector<float> inputs{0.1f, 0.1f, 0.0f, 0.0f};
    renderDevice(4, inputs);

    struct Change
    {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Change> changes{
        {"move an effect",
         [&]
         {
             host.moveFxSlot(0, 0, 1);
             std::swap(rack.track(0).fx[0], rack.track(0).fx[1]);
         }},
        {"remove an effect",
         [&]
         {
             host.removeFxSlot(0, 1);
             rack.track(0).fx.pop_back();
         }},
        {"replace the voice", [&] { load(host, 0, voiceSlot, OLVAR_FIXTURE_OLVARTESTSYNTH); }},
        {"a live input in its place (silent inputs)",
         [&]
         {
             host.removeVoiceSlot(0);
             liveInput(0, 2);
         }},
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.what);
        change.make();
        publish();
        const auto heard = renderDevice(3, inputs);
        for (std::size_t i = 0; i < heard[0].size(); ++i)
            ASSERT_EQ(heard[0][i], 0.1f) << "track 6's input, exactly, at sample " << i;
    }

    // The track that changes, sounding: out on the old chain before the swap, in on the new one after it.
    rack = {};
    host.clear();
    voice(0);
    effect(0, false, OLVAR_FIXTURE_OLVARGAINFX);
    effect(0, false, OLVAR_FIXTURE_OLVARGAINFX);
    publish();
    play(1, 69);
    const auto steady = renderDevice(8, {})[0];
    const float own = largestStep(steady, 4 * block, steady.size());
    host.moveFxSlot(0, 0, 1);
    publish();
    const auto heard = renderDevice(4, {})[0];
    const auto ramp = static_cast<std::size_t>(host::MasterProcessor::gainRampSeconds * rate);
    EXPECT_LE(largestStep(heard, 0, heard.size()), 2.0f * own);
    EXPECT_LT(peakBetween(heard, ramp + 1, static_cast<std::size_t>(block)), 1e-6f)
        << "faded out within the first block";
    EXPECT_NEAR(peakBetween(heard, 2 * static_cast<std::size_t>(block), heard.size()), 0.125f, 0.01f)
        << "and back at its level";
}

// Some synths ignore note-offs and both all-off controllers; a panic still ends in silence.
TEST_F(Rendering, AfterAPanicEvenAPluginThatIgnoresReleasesFallsSilent)
{
    ScopedVariable quirks{"OLVAR_FIXTURE_QUIRKS", "ignores-releases"};
    voice(0);
    voice(1);
    publish();
    play(1, 69);
    play(2, 81);
    renderDevice(2, {});
    release(1, 69);
    ASSERT_GT(peakOf(renderDevice(4, {})[0]), 0.6f) << "both ring on, the first through its note-off";

    engine.panic();
    const auto holdBlocks = static_cast<int>(host::MasterProcessor::panicHoldSeconds * rate / block);
    renderDevice(holdBlocks + 2, {});
    engine.tidyUp();
    EXPECT_EQ(peakOf(renderDevice(40, {})[0]), 0.0f) << "nothing sounds once the hold has ended";

    play(2, 69);
    EXPECT_NEAR(peakOf(renderDevice(4, {})[0]), 0.5f, 0.01f) << "and both instruments play again";
    EXPECT_EQ(engine.currentGraph()->tracks[0].chain.size(), 1u);
}

// More events in one block than a plugin is ever handed at once (a chord smashed on every channel, or a
// panic with many notes held) reach it over the next blocks, in order, none lost.
TEST_F(Rendering, EventsOverTheBlockLimitWaitForTheNextBlock)
{
    ScopedVariable quirks{"OLVAR_FIXTURE_QUIRKS", "events-64"}; // faults when handed more than 64
    voice(0);
    publish();
    for (int i = 0; i < 150; ++i)
        play(1, 20 + i % 100);
    play(1, 69); // the last one decides the pitch the synth plays
    const auto heard = renderDevice(6, {})[0];
    EXPECT_NEAR(estimateFrequency({heard.begin() + 3 * block, heard.end()}, rate), 440.0, 0.5);
    EXPECT_NEAR(peakBetween(heard, 3 * static_cast<std::size_t>(block), heard.size()), 0.5f, 0.01f);
}

// While nothing can play (the device restarted at a rate the graph is not ready for), keys let go are
// followed: once it plays, their notes end, and nothing else is sent in their stead.
TEST_F(Rendering, KeysLetGoWhileNothingPlaysEndTheirNotesOnceItDoes)
{
    voice(0);
    publish();
    master().setKeyboardTarget(0);
    for (int note = 60; note < 68; ++note)
        key(juce::MidiMessage::noteOn(1, note, 1.0f));
    renderBlocks(2);
    ASSERT_GT(peak(device, 0), 0.4f);

    master().prepareToPlay(44100.0, block); // the graph was made for 48 kHz: nothing plays
    for (int note = 60; note < 68; ++note)
        key(juce::MidiMessage::noteOff(1, note));
    renderBlocks(2);
    EXPECT_EQ(peak(device, 0), 0.0f);
    master().prepareToPlay(rate, block);
    renderBlocks(4);
    EXPECT_EQ(peak(device, 0), 0.0f) << "no note is stuck";
}

TEST_F(Rendering, LiveInputsTakeTheDevicesRealChannels)
{
    struct Case
    {
        int base;
        std::vector<float> inputs;
        float left, right;
    };
    const std::vector<Case> cases{
        {0, {0.1f, 0.2f}, 0.1f, 0.2f}, // a pair
        {2, {0.1f, 0.2f, 0.3f, 0.4f}, 0.3f, 0.4f},
        {2, {0.1f, 0.2f, 0.3f}, 0.3f, 0.3f}, // the last input alone feeds both sides
        {0, {0.1f}, 0.1f, 0.1f},             // a one-input device: "In 1 (mono)" on both sides
        {4, {0.1f, 0.2f, 0.3f}, 0.0f, 0.0f}, // beyond the device: silence
        {0, {}, 0.0f, 0.0f},                 // no inputs at all
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "base " << c.base << " of " << c.inputs.size());
        liveInput(6, c.base);
        publish();
        // The track fades out on the input it had and in on the new one; then it plays the input exactly.
        const auto heard = renderDevice(3, c.inputs);
        const auto settled = 2 * static_cast<std::size_t>(block);
        EXPECT_NEAR(peakBetween(heard[0], settled, heard[0].size()), c.left, 1e-6f);
        EXPECT_NEAR(peakBetween(heard[1], settled, heard[1].size()), c.right, 1e-6f);
    }
    rack.track(6).voice->inputChannelBase = -1;
    publish();
    EXPECT_TRUE(engine.currentGraph()->tracks[6].silent());
}

TEST_F(Rendering, MonoPluginsAreHeardOnBothSides)
{
    {
        ScopedFixtureLayout layout("mono-in-only");
        liveInput(6, 0);
        effect(6, false, OLVAR_FIXTURE_OLVARGAINFX);
    }
    {
        ScopedFixtureLayout layout("mono-only");
        voice(2, OLVAR_FIXTURE_OLVARMONOSYNTH);
    }
    publish();
    ASSERT_EQ(host.slotInstance(6, fxSlot(0))->getTotalNumInputChannels(), 1);
    ASSERT_EQ(host.slotInstance(2, voiceSlot)->getTotalNumOutputChannels(), 1);

    const auto effectOnly = renderDevice(1, {0.1f, 0.3f});
    EXPECT_NEAR(peakOf(effectOnly[0]), 0.1f, 1e-6f) << "the average of both sides, at gain 0.5";
    EXPECT_NEAR(peakOf(effectOnly[1]), 0.1f, 1e-6f) << "the right side is not lost";

    rack.track(6).voice->inputChannelBase = -1;
    publish();
    play(3, 69);
    const auto synth = renderDevice(2, {});
    EXPECT_NEAR(peakOf(synth[0]), 0.5f, 0.01f);
    EXPECT_EQ(synth[1], synth[0]) << "the mono instrument on both sides";
}

TEST_F(Rendering, SixChannelInstrumentsAreExcludedWithALogLine)
{
    // The host refuses such a plugin; one that gets into its table anyway stays out of the graph.
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    juce::OwnedArray<juce::PluginDescription> types;
    juce::VST3PluginFormat().findAllTypesForFile(types, OLVAR_FIXTURE_OLVARSIXOUT);
    ASSERT_FALSE(types.isEmpty());
    juce::String error;
    auto six = formats.createPluginInstance(*types.getFirst(), rate, block, error);
    ASSERT_NE(six, nullptr) << error;
    host.installInstance(2, voiceSlot, std::move(six));
    rack.track(2).voice.emplace().targetType = core::TargetType::VstInstrument;
    effect(2);

    log.lines.clear();
    publish();
    EXPECT_TRUE(engine.currentGraph()->tracks[2].silent()) << "effects included";
    EXPECT_TRUE(
        logged("Vren Rack: track 3 excluded voice OlvarSixOut from the graph \u2014 needs >2 channels"));
}

TEST_F(Rendering, NonFiniteOutputIsSilencedFlaggedAndLoggedOnce)
{
    struct Case
    {
        const char* what;
        int fault;
    };
    for (const auto& c : std::vector<Case>{{"NaN on the right", 1}, {"infinity on the right", 2}})
    {
        SCOPED_TRACE(c.what);
        rack = {};
        voice(0);
        effect(0, false, OLVAR_FIXTURE_OLVARGAINFX);
        voice(1);
        setGain(1, voiceSlot, 0.2f);
        setFault(0, voiceSlot, c.fault);
        publish();
        play(1, 69);
        play(2, 69);
        log.lines.clear();

        const auto heard = renderDevice(4, {});
        EXPECT_TRUE(allFinite(heard[0]) && allFinite(heard[1]));
        EXPECT_NEAR(peakOf(heard[0]), 0.2f, 0.01f) << "only the healthy track is heard";
        EXPECT_NEAR(peakOf(heard[1]), 0.2f, 0.01f) << "the poisoned side took nothing with it";
        EXPECT_EQ(engine.nonFiniteTracks(), 1u);

        engine.tidyUp();
        renderDevice(2, {});
        engine.tidyUp();
        const std::string line =
            "Vren Rack: track 1 produced audio that is not finite (NaN or infinity) \u2014 silenced";
        EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), line), 1)
            << "logged once, off the audio thread";

        setFault(0, voiceSlot, 0);
        engine.clearNonFiniteTracks(1u);
        const auto healed = renderDevice(2, {});
        EXPECT_NEAR(peakOf(healed[0]), 0.5f * 0.5f + 0.2f, 0.02f)
            << "the track plays again once its plugin does";
        EXPECT_EQ(engine.nonFiniteTracks(), 0u);
        for (int channel : {1, 2})
            release(channel, 69);
        renderDevice(1, {});
    }
}

TEST_F(Rendering, ASumThatOverflowsNeverReachesTheDevice)
{
    liveInput(6, 0);
    liveInput(7, 0);
    publish();
    const float huge = 3.0e38f; // finite on each track, infinite once added
    const auto heard = renderDevice(1, {huge, huge});
    EXPECT_TRUE(allFinite(heard[0]) && allFinite(heard[1]));
    EXPECT_EQ(peakOf(heard[0]), 0.0f);
}

TEST_F(Rendering, MidiSentByAPluginReachesNoOtherPlugin)
{
    // Track 0: a silent voice, an effect that sends a note-on out every block, then a synth that would
    // sound if that note reached it. Track 1: a voice and a synth effect that would hear it too.
    voice(0);
    effect(0, false, OLVAR_FIXTURE_OLVARTESTSYNTH);
    setFault(0, fxSlot(0), 3);
    effect(0, false, OLVAR_FIXTURE_OLVARTESTSYNTH);
    voice(1);
    effect(1, false, OLVAR_FIXTURE_OLVARTESTSYNTH);
    publish();
    const auto heard = renderDevice(4, {});
    EXPECT_EQ(peakOf(heard[0]), 0.0f);
}

TEST_F(Rendering, APluginThatThrowsWhilePreparingIsLeftOutAndTheRestPlays)
{
    voice(0);
    voice(1);
    effect(1, false, OLVAR_FIXTURE_OLVARGAINFX);
    setFault(0, voiceSlot, 4); // created at 44.1 kHz; preparing it for the 48 kHz device throws
    publish();
    EXPECT_TRUE(engine.currentGraph()->tracks[0].silent());
    EXPECT_EQ(engine.currentGraph()->tracks[1].chain.size(), 2u);
    EXPECT_TRUE(
        logged("Vren Rack: track 1 excluded voice OlvarTestSynth from the graph \u2014 prepare failed: "
               "fixture was told to refuse preparing"));
    play(2, 69);
    const auto heard = renderDevice(2, {});
    EXPECT_NEAR(peakOf(heard[0]), 0.25f, 0.01f);
}

TEST_F(Rendering, InstancesArePreparedOnlyWhenTheDeviceNeedsIt)
{
    voice(0);
    effect(0, false, OLVAR_FIXTURE_OLVARGAINFX);
    publish();
    EXPECT_EQ(engine.preparations(), 2) << "created at 44.1 kHz, brought to 48 kHz once";

    for (const bool bypassed : {true, false, true, false})
    {
        rack.track(0).fx[0].bypassed = bypassed;
        publish();
    }
    EXPECT_EQ(engine.preparations(), 2) << "leaving and re-entering the graph keeps the effect as it is";

    host.setPlayConfiguration(rate, block); // what the application does: new plugins fit the device
    voice(3);
    effect(3, false, OLVAR_FIXTURE_OLVARGAINFX);
    publish();
    EXPECT_EQ(engine.preparations(), 2) << "a load made for the device is not prepared twice";
    play(4, 69);
    EXPECT_NEAR(estimateFrequency(renderDevice(40, {})[0], rate), 440.0, 0.5);
}

TEST_F(Rendering, PitchIsRightAtEveryRateAndBlockSize)
{
    struct Case
    {
        double rate;
        int prepared;  // the device's block size
        int delivered; // what it really hands over
    };
    const std::vector<Case> cases{
        {44100.0, 64, 64},     {48000.0, 1024, 1024},
        {96000.0, 2048, 2048}, {48000.0, 256, 1024}, // a device that delivers longer blocks than it announced
        {44100.0, 512, 8192},                        // longer than the master's own buffers
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.prepared << " / " << c.delivered);
        JucePluginHost fresh; // plugins created at 44.1 kHz / 512, as the host does by default
        engine.startWithoutDevice(c.rate, c.prepared);
        rack = {};
        rack.track(2).voice.emplace().targetType = core::TargetType::VstInstrument;
        rack.track(2).fx.emplace_back().kind = core::SlotKind::Fx;
        load(fresh, 2, voiceSlot, OLVAR_FIXTURE_OLVARTESTSYNTH);
        load(fresh, 2, fxSlot(0), OLVAR_FIXTURE_OLVARGAINFX);
        engine.rebuildGraph(fresh, rack);
        master().setKeyboardTarget(2);
        key(juce::MidiMessage::noteOn(1, 60, 1.0f));

        auto heard = renderDevice(static_cast<int>(c.rate / 2 / c.delivered) + 2, {}, c.delivered)[0];
        heard.erase(heard.begin(), heard.begin() + c.delivered); // the note starts within the first block
        EXPECT_TRUE(allFinite(heard)) << "no plugin ever got a block longer than it was prepared for";
        EXPECT_NEAR(peakOf(heard), 0.25f, 0.01f);
        EXPECT_NEAR(estimateFrequency(heard, c.rate), noteFrequency(60), 0.5);
        engine.releaseGraph();
    }
}

namespace
{
// A hosted instance that records what the host hands it: a stand-in for a plugin that reads the play
// head and trusts the prepared block size.
struct Recorder : juce::AudioPluginInstance
{
    Recorder()
        : AudioPluginInstance(BusesProperties()
                                  .withInput("In", juce::AudioChannelSet::stereo(), true)
                                  .withOutput("Out", juce::AudioChannelSet::stereo(), true))
    {
    }
    const juce::String getName() const override { return "Recorder"; }
    void prepareToPlay(double, int samplesPerBlock) override { prepared = samplesPerBlock; }
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        longest = std::max(longest, buffer.getNumSamples());
        denormalsFlushed = denormalsFlushed && juce::FloatVectorOperations::areDenormalsDisabled();
        if (auto position = getPlayHead()->getPosition())
            starts.push_back(position->getTimeInSamples().orFallback(-1));
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
    void fillInPluginDescription(juce::PluginDescription& d) const override { d.name = getName(); }

    int prepared = 0;
    int longest = 0;
    bool denormalsFlushed = true;
    std::vector<std::int64_t> starts;
};
} // namespace

TEST_F(Rendering, PluginsSeeWhereTheirBlockStartsAndNeverALongerOneWithDenormalsFlushed)
{
    auto owned = std::make_unique<Recorder>();
    auto* recorder = owned.get();
    liveInput(5, 0);
    rack.track(5).fx.emplace_back().kind = core::SlotKind::Fx;
    host.installInstance(5, fxSlot(0), std::move(owned));
    publish();
    ASSERT_EQ(recorder->prepared, block);

    renderDevice(1, {0.1f, 0.1f});
    renderDevice(2, {0.1f, 0.1f}, 4 * block); // the device hands over four times the announced size
    const std::vector<std::int64_t> expected{0, 256, 512, 768, 1024, 1280, 1536, 1792, 2048};
    EXPECT_EQ(recorder->starts, expected);
    EXPECT_EQ(recorder->longest, block);
    EXPECT_TRUE(recorder->denormalsFlushed) << "denormals are flushed while plugins run";
    EXPECT_FALSE(juce::FloatVectorOperations::areDenormalsDisabled()) << "and only then";
    EXPECT_EQ(master().transport().getPosition()->getTimeInSamples().orFallback(0), 9 * block);
}

// The host's own code never allocates or frees on the audio thread, whatever the performer does. Plugins
// may (JUCE's own plugin-side VST3 wrapper allocates on some blocks), so theirs are counted apart.
TEST_F(Rendering, BlocksAllocateAndFreeNothingWhateverHappens)
{
    if (!allocationsAreCounted)
        GTEST_SKIP() << "the sanitizer owns malloc in this build";
    for (int t = 0; t < 16; ++t)
    {
        voice(t);
        effect(t, false, OLVAR_FIXTURE_OLVARGAINFX);
        effect(t);
    }
    setFault(9, voiceSlot, 1); // one track's plugin produces NaN
    liveInput(15, 0);          // and one plays the device's inputs through its effects
    publish();
    master().setKeyboardTarget(3);
    for (int t = 0; t < 16; ++t)
        play(t + 1, 60 + t);
    renderBlocks(8); // warm-up: plugins and buffers settle
    master().requestPanic();
    renderBlocks(60); // past the panic's silence, so the first real one below starts from sound

    resetCountedAllocations();
    {
        CountAllocations check; // host code allocating here must be seen, through each road
        void* volatile viaMalloc = std::malloc(16);
        void* volatile viaCalloc = std::calloc(4, 4);
        void* volatile viaRealloc = std::realloc(nullptr, 32);
        std::free(viaMalloc);
        std::free(viaCalloc);
        std::free(viaRealloc);
        auto viaNew = std::make_unique<std::array<int, 100>>();
        (*viaNew)[master().blocksStarted() % 100] = 1;
    }
    ASSERT_EQ(hostAllocations(), 4);
    ASSERT_EQ(hostFrees(), 4); // the unique_ptr's delete comes after the guard
    resetCountedAllocations();

    for (int i = 0; i < 64; ++i)
    {
        if (i == 5)
            key(juce::MidiMessage::noteOn(1, 72, 1.0f));
        if (i == 10)
            master().setKeyboardTarget(4); // the old target's keys are let go
        if (i == 15)
            master().setMuteSolo(1u << 2, 1u << 7);
        if (i == 20)
            master().requestPanic();
        if (i == 30)
            for (int t = 0; t < 16; ++t)
                play(t + 1, 40 + t);
        if (i == 35 || i == 37) // a bypass crossfade, and back
        {
            rack.track(5).fx[0].bypassed = i == 35;
            publish();
        }
        if (i == 40) // a chain change: the track fades out on the old chain and in on the new one
        {
            host.moveFxSlot(6, 0, 1);
            std::swap(rack.track(6).fx[0], rack.track(6).fx[1]);
            publish();
        }
        if (i == 45)
            master().requestTrackRelease(7);
        if (i == 50) // more events than a plugin is handed in one block
            for (int n = 0; n < 150; ++n)
                play(2, 20 + n % 100);
        if (i == 55) // a SysEx longer than a juce::MidiMessage holds in place: converting it would allocate
        {
            const std::uint8_t vendor[10]{0x7d, 1, 2, 3, 4, 5, 6, 7, 8, 9};
            key(juce::MidiMessage::createSysExMessage(vendor, 10));
        }
        if (i % 8 == 1) // parameter moves from the message thread (a morph, a knob)
            for (int t = 0; t < 16; ++t)
                setGain(t, fxSlot(0), static_cast<float>(i % 3) / 3.0f);
        const int length = i % 4 == 3 ? 4 * block : block; // some device blocks arrive longer than announced
        std::vector<float> left(static_cast<std::size_t>(length)), right(static_cast<std::size_t>(length));
        std::vector<float> input(static_cast<std::size_t>(length), 0.1f);
        float* outputs[2]{left.data(), right.data()};
        const float* inputs[2]{input.data(), input.data()};
        CountAllocations audioThread;
        master().renderDevice(inputs, 2, outputs, 2, length);
    }
    EXPECT_EQ(hostAllocations(), 0);
    EXPECT_EQ(hostFrees(), 0);
    RecordProperty("pluginAllocations", pluginAllocations());
    EXPECT_EQ(engine.nonFiniteTracks(), 1u << 9);
}

// Plugins in processes of their own cost the audio thread no allocation and no free: their blocks go and
// come back through shared memory. (That they sound as in this process is the isolation tests' part.)
TEST_F(Rendering, IsolatedSlotsAllocateNothingOnTheAudioThread)
{
    if (!allocationsAreCounted)
        GTEST_SKIP() << "the sanitizer owns malloc in this build";
    host.setIsolationProgram(OLVAR_PLUGIN_HOST);
    host.setIsolationMode(JucePluginHost::IsolationMode::everyPlugin);
    voice(0);
    effect(0, false, OLVAR_FIXTURE_OLVARGAINFX);
    host.setIsolationMode(JucePluginHost::IsolationMode::chosenSlots);
    voice(1);
    effect(1, false, OLVAR_FIXTURE_OLVARGAINFX);
    ASSERT_TRUE(host.isIsolated(0, voiceSlot));
    ASSERT_TRUE(host.isIsolated(0, fxSlot(0)));
    ASSERT_FALSE(host.isIsolated(1, voiceSlot));
    publish();
    play(1, 60);
    play(2, 60);
    renderBlocks(8);

    resetCountedAllocations();
    std::vector<float> left(block), right(block), input(block, 0.0f);
    float* outputs[2]{left.data(), right.data()};
    const float* inputs[2]{input.data(), input.data()};
    for (int i = 0; i < 64; ++i)
    {
        if (i == 10)
        {
            play(1, 64);
            play(2, 64);
        }
        if (i % 8 == 1)
            for (int t = 0; t < 2; ++t)
                setGain(t, fxSlot(0), static_cast<float>(i % 3) / 3.0f);
        CountAllocations audioThread;
        master().renderDevice(inputs, 2, outputs, 2, block);
    }
    EXPECT_EQ(hostAllocations(), 0);
    EXPECT_EQ(hostFrees(), 0);

    // Alone and offline (no deadline), the isolated track plays every block.
    auto* voiceProcess =
        dynamic_cast<olvar::rack::isolation::IsolatedPlugin*>(host.slotInstance(0, voiceSlot).get());
    ASSERT_NE(voiceProcess, nullptr);
    const auto missed = voiceProcess->missedBlocks();
    master().setMuteSolo(0, 1u);
    setGain(0, fxSlot(0), 1.0f);
    float loudest = 0.0f;
    for (int b = 0; b < 16; ++b)
    {
        render();
        loudest = std::max(loudest, device.getMagnitude(0, 0, block));
    }
    EXPECT_GT(loudest, 0.05f);
    EXPECT_EQ(voiceProcess->missedBlocks(), missed);
}
