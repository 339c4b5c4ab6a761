#pragma once

#include "IsolatedPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vren::host
{

/** One track's chain as the audio thread plays it: processors in signal order, voice first. */
struct TrackRender
{
    /** The most effects a bypass flag can be kept for; those beyond it leave the chain when bypassed. */
    static constexpr std::size_t maxBypassable = 64;

    std::vector<std::shared_ptr<juce::AudioPluginInstance>> chain;
    bool hasVoice = false;
    std::int32_t liveInput = -1; // first device input channel of a live-input voice
    // Bit p: chain[p] is bypassed. A bypassed effect stays in the chain and keeps hearing its input, so
    // bypassing crossfades instead of cutting and bringing it back never replays a tail from long ago.
    std::uint64_t bypassed = 0;
    // The voice, when it plays in a process of its own: its block is sent ahead, at the start of the device
    // block, so that every such process works while the device thread renders the rest.
    olvar::rack::isolation::IsolatedPlugin* aheadVoice = nullptr;

    bool silent() const noexcept { return chain.empty() && liveInput < 0; }
    bool isBypassed(std::size_t p) const noexcept { return p < maxBypassable && ((bypassed >> p) & 1u) != 0; }

    /** Whether both play the same instances in the same order from the same input: what may differ is
        bypass, which crossfades in place; anything else swaps the chain. */
    bool sameStructure(const TrackRender& other) const noexcept
    {
        if (hasVoice != other.hasVoice || liveInput != other.liveInput || chain.size() != other.chain.size())
            return false;
        for (std::size_t p = 0; p < chain.size(); ++p)
            if (chain[p] != other.chain[p])
                return false;
        return true;
    }
};

/** The 16 chains, built on the message thread and never changed once published. */
struct GraphConfig
{
    std::array<TrackRender, 16> tracks;
    /** What every instance in the chains was prepared for. The audio thread plays a configuration only
        while the device runs at this rate, and hands no plugin a block longer than blockSize. */
    double sampleRate = 44100.0;
    std::int32_t blockSize = 512;

    /** Whether any chain holds the instance. */
    bool holds(const juce::AudioPluginInstance* instance) const noexcept
    {
        for (const auto& track : tracks)
            for (const auto& processor : track.chain)
                if (processor.get() == instance)
                    return true;
        return false;
    }
};

/** An in-process MIDI source the engine accepts; nothing in this system implements it yet. */
class InProcessSequencerSource
{
public:
    virtual ~InProcessSequencerSource() = default;
    /** Audio thread: adds this block's events, at positions 0 to numSamples - 1, to the buffer. */
    virtual void fillBlock(juce::MidiBuffer& events, int numSamples, double sampleRate) = 0;
};

/** The transport every plugin in the graph sees: always playing, 4/4, at the engine's tempo. The audio
    thread moves the position to the start of each block it renders; the message thread sets the tempo. */
class TempoPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override;

    std::atomic<double> bpm{120.0};
    std::atomic<double> sampleRate{44100.0};
    std::atomic<std::int64_t> samplePosition{0};
};

} // namespace vren::host
