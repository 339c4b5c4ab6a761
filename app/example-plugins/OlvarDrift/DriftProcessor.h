#pragma once

// Olvar Drift: a stereo effect — a drifting delay with tone and ping-pong into a reverb, mixed with the dry
// signal — with factory programs.

#include "DriftDelay.h"
#include "DriftParameters.h"
#include "DriftReverb.h"

#include "ProgramProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

namespace olvar::drift
{

class DriftProcessor : public examples::ProgramProcessor
{
public:
    DriftProcessor();

    const juce::String getName() const override { return "Olvar Drift"; }
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;

    /** Allocates the delay lines, the reverb and every buffer the audio thread uses. */
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    /** Audio thread: no allocation, no lock; blocks longer than prepared are processed in stretches. */
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    /** The echoes of the longest delay at the highest feedback, and the reverb's tail. */
    double getTailLengthSeconds() const override { return 10.0; }

private:
    void processStretch(float* left, float* right, int numSamples);
    float value(param::Index index) const { return raw[static_cast<std::size_t>(index)]->load(); }

    std::array<std::atomic<float>*, param::count> raw{};

    DriftDelay delay;
    DriftReverb reverb;
    int preparedBlock = 0;

    juce::SmoothedValue<float> time, feedback, delayLevel, reverbLevel, mix, outputGain;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> tone;
    std::vector<float> timeValues, feedbackValues, toneValues;
    std::vector<float> dryLeft, dryRight, reverbLeft, reverbRight;
};

} // namespace olvar::drift
