#pragma once

#include "GraphConfig.h"
#include "GraphPublisher.h"
#include "MidiEventQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace vren::host
{

/** Renders the 16 track chains of the published configuration and mixes the audible ones into the
    device's first two outputs.

    The audio thread reads one configuration pointer and a few atomics per block, takes no lock and
    allocates nothing: MIDI arrives through lock-free queues, every buffer is sized in prepareToPlay, and
    MIDI buffers never grow on the audio thread. What it hands the device is always finite: a track whose
    chain produces NaN or infinity is silenced for the block and flagged. Mute, solo and panic change a
    track's level with a short ramp instead of a click; after a panic every track stays silent for a
    quarter of a second so release tails and stuck voices die. Plugins are never prepared or released
    here: the message thread owns that.

    Nothing changes on a track with a step: when a published configuration changes a track's chain or
    input, that track fades out on the chain it had (the configuration stays in use, see configInUse)
    and fades in on the new one; other tracks switch at once, untouched. A release (a load, a panic) is
    sent once the track has faded out, then the track fades back in. Bypass crossfades in place. */
class MasterProcessor : public AudioGraphSink
{
public:
    static constexpr double gainRampSeconds = 0.005;
    static constexpr double panicHoldSeconds = 0.25;

    MasterProcessor();

    /** The device's inputs the master reads at most. */
    static constexpr int maxInputs = 32;

    /** The thread that starts the device, while the device does not play: sizes every buffer for
        max(block size, 4096) samples. Plugins are left alone: whichever thread starts or stops the device
        has no business preparing or releasing them. */
    void prepareToPlay(double newSampleRate, int newBlockSize);

    /** Audio thread: renders one device block from separate inputs and outputs; numInputs is the number
        of inputs the device really delivers. Wait- and lock-free. */
    void renderDevice(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                      int numSamples) noexcept;
    /** Audio thread: the same with one buffer, as an offline renderer holds it: the device's inputs on entry
        (up to maxInputs channels; none when the buffer was cleared) and its outputs on return. */
    void renderBuffer(juce::AudioBuffer<float>& buffer) noexcept;

    /** Message thread: the configuration the next block renders (through the publisher). */
    void showConfig(const GraphConfig* graph) noexcept override;
    /** Any thread: blocks started so far. */
    std::uint64_t blocksStarted() const noexcept override;
    /** Any thread: the configuration the last block played, when it is not the one shown. */
    const GraphConfig* configInUse() const noexcept override { return inUse.load(std::memory_order_seq_cst); }
    /** Message thread, while nothing renders: the next block starts from the configuration shown. */
    void forgetConfigInUse() noexcept override;
    /** Any thread: the configuration the next block renders. */
    const GraphConfig* shownConfig() const noexcept { return config.load(); }

    /** Message thread: the track (0–15) keyboard MIDI plays; any other value sends it nowhere. */
    void setKeyboardTarget(int track) noexcept { keyboardTarget.store(track); }
    int currentKeyboardTarget() const noexcept { return keyboardTarget.load(); }
    /** Message thread: bit i of each mask is track i. */
    void setMuteSolo(std::uint32_t muteMask, std::uint32_t soloMask) noexcept;
    /** Any thread: mute mask in the high 32 bits, solo mask in the low ones. */
    std::uint64_t muteSoloMasks() const noexcept { return muteSolo.load(); }
    /** Message thread: every track fades out, each plugin track then gets the panic set, and all stay
        silent for panicHoldSeconds. */
    void requestPanic() noexcept { panicRequested.store(true); }
    /** Message thread: the track fades out, its first processor gets the release set (note-offs for what it
        holds, sound off), and it fades in again; no other track is touched. */
    void requestTrackRelease(int track) noexcept
    {
        if (track >= 0 && track < 16)
            releaseRequested.fetch_or(1u << static_cast<unsigned>(track));
    }
    bool panicPending() const noexcept { return panicRequested.load(); }
    /** Message thread: an in-process MIDI source read every block, or null. */
    void setSequencer(InProcessSequencerSource* source) noexcept { sequencer.store(source); }

    /** Any thread: the device's rate and block size as of the last prepareToPlay. */
    double deviceSampleRate() const noexcept { return sampleRate.load(); }
    int deviceBlockSize() const noexcept { return blockSize.load(); }

    /** Any thread: the longest a renderDevice call took since the last call of this, in seconds. */
    double takeLongestBlockSeconds() noexcept { return longestBlock.exchange(0.0); }

    /** Any thread: tracks silenced for non-finite output since their flag was cleared (bit i: track i). */
    std::uint32_t nonFiniteTracks() const noexcept { return nonFinite.load(); }
    /** Message thread: forgets the flags in mask. */
    void clearNonFiniteTracks(std::uint32_t mask) noexcept { nonFinite.fetch_and(~mask); }

    /** Keyboard MIDI (from the controller routers, the test note, sendNow) and sequencer-role devices'
        MIDI. Any thread pushes; the audio thread drains. */
    MidiEventQueue& keyboardInput() noexcept { return keyboardQueue; }
    MidiEventQueue& sequencerInput() noexcept { return sequencerQueue; }
    /** The transport every plugin in the graph sees. */
    TempoPlayHead& transport() noexcept { return playHead; }

private:
    /** Notes a track's first processor was told to start and has not been told to stop. */
    struct HeldNotes
    {
        std::array<std::array<std::uint64_t, 2>, 16> bits{};
        std::uint16_t sustained = 0; // channels whose sustain pedal is down (bit c: channel c + 1)
        void clear() noexcept
        {
            bits = {};
            sustained = 0;
        }
        void follow(const juce::MidiBuffer& midi) noexcept;
        /** Drops what other holds (released on its behalf). */
        void forget(const HeldNotes& other) noexcept;
        void add(const HeldNotes& other) noexcept;
    };

    /** How far a bypassed effect has faded: 1 heard, 0 passed by. */
    struct WetLevel
    {
        const juce::AudioPluginInstance* instance = nullptr;
        float level = 1.0f;
    };

    bool playable_(const GraphConfig* graph, int numSamples) const noexcept;
    /** Tracks that can change without a step now: no sound, or faded out. */
    std::uint32_t quietTracks_(const GraphConfig& graph) const noexcept;
    /** The configuration this block plays: the one shown, once every track it changes has faded out. */
    const GraphConfig* choosePlan_(const GraphConfig* shown, int numSamples) noexcept;
    void adopt_(const GraphConfig* shown, std::uint32_t changed) noexcept;
    void collectMidi_(int numSamples, double rate) noexcept;
    void routeMidi_(int target) noexcept;
    void prepareTrackMidi_(const GraphConfig& graph, std::uint32_t releases, int target,
                           int previousTarget) noexcept;
    /** Note-offs for these notes (and the sustain pedal up where it is down), ahead of the track's events in
        this block. */
    void releaseBefore_(std::size_t track, const HeldNotes& notes) noexcept;
    void fillPanicSet_(juce::MidiBuffer& midi, const HeldNotes& held, bool soundOff) noexcept;
    /** Hands the track's first processor at most maxMidiEventsPerBlock events, the ones carried from
        the last block first; the rest waits for the next block. */
    void carryOver_(std::size_t track) noexcept;
    /** Follows the track's note-offs of a block its instrument does not hear (into letGo). */
    void followUnheard_(std::size_t track) noexcept;
    /** Keeps all of the track's events of this block for the next one (the keyboard's among them). */
    void holdBack_(std::size_t track, bool keyboardToo) noexcept;
    void renderTrack_(const TrackRender& track, std::size_t index, int offset, int length, int inputs,
                      bool wholeBlock) noexcept;
    juce::MidiBuffer& firstProcessorMidi_(std::size_t index, int offset, int length,
                                          bool wholeBlock) noexcept;
    /** Runs an effect whose bypass is fading or settled: its output crossfades with its input. Returns
        false when what it adds is not finite. */
    bool renderFading_(juce::AudioPluginInstance& effect, WetLevel& wet, float target,
                       juce::AudioBuffer<float>& out, int length) noexcept;
    void mixTrack_(std::size_t index, bool audible, float* const* outputs, int numOutputs, int offset,
                   int length) noexcept;

    // Written by the message thread, read by the audio thread once per block.
    std::atomic<const GraphConfig*> config{nullptr};
    std::atomic<std::int32_t> keyboardTarget{0};
    std::atomic<std::uint64_t> muteSolo{0}; // low 32 bits solo mask, high 32 bits mute mask
    std::atomic<bool> panicRequested{false};
    std::atomic<std::uint32_t> releaseRequested{0}; // bit i: track i
    std::atomic<InProcessSequencerSource*> sequencer{nullptr};
    // Written by the audio thread (or the thread that prepares it).
    std::atomic<std::uint64_t> blockCounter{0};
    std::atomic<const GraphConfig*> inUse{nullptr};
    std::atomic<std::uint32_t> nonFinite{0};
    std::atomic<double> longestBlock{0.0};
    std::atomic<double> sampleRate{44100.0};
    std::atomic<std::int32_t> blockSize{512};

    MidiEventQueue sequencerQueue;
    MidiEventQueue keyboardQueue;
    TempoPlayHead playHead;

    // Audio thread only (sized in prepareToPlay).
    const GraphConfig* playing = nullptr;
    std::uint32_t swapping = 0;       // tracks fading out before their chain changes (bit i: track i)
    std::uint32_t releasePending = 0; // tracks fading out before their release set
    double rate = 0.0;
    bool offline = false; // rendering a buffer, not a device's block: no deadline
    static constexpr double isolationShare = 0.6;
    int capacity = 0;
    float rampStep = 1.0f;
    std::int64_t panicHoldLeft = 0;
    // Keys let go while a track's instrument did not play (the device changing, the track out of the
    // graph): the instrument never heard them, so their note-offs go when it plays again.
    std::array<HeldNotes, 16> letGo;
    std::int32_t lastKeyboardTarget = 0;
    std::array<juce::AudioBuffer<float>, 16> trackBuffers;
    juce::AudioBuffer<float> inputBuffer;
    juce::AudioBuffer<float> dryBuffer;
    std::array<std::array<WetLevel, TrackRender::maxBypassable>, 16> wetLevels{};
    std::array<float, 16> trackGain{};
    std::array<HeldNotes, 16> held;
    // What the keyboard holds on each track, apart from the sequencer: a target change lets only these go.
    std::array<HeldNotes, 16> keyboardHeld;
    std::array<const juce::AudioPluginInstance*, 16> heldBy{};
    std::array<juce::MidiBuffer, 16> trackMidi;
    juce::MidiBuffer sequencerMidi;
    juce::MidiBuffer keyboardMidi;
    juce::MidiBuffer mergeMidi;
    juce::MidiBuffer chunkMidi;
    juce::MidiBuffer processorMidi;
    std::array<juce::MidiBuffer, 16> carried; // events over the per-block limit, or held back, for later
    std::array<HeldNotes, 16> carriedKeys;    // the keyboard's notes among them
    juce::MidiBuffer spillMidi;
};

} // namespace vren::host
