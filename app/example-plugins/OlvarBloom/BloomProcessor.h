#pragma once

// Olvar Bloom: a twelve-voice polyphonic synthesizer (two oscillators, resonant low-pass filter, two
// envelopes, glide, stereo spread) with factory programs.

#include "BloomParameters.h"
#include "BloomVoice.h"

#include "ProgramProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace olvar::bloom
{

class BloomProcessor : public examples::ProgramProcessor
{
public:
    BloomProcessor();

    const juce::String getName() const override { return "Olvar Bloom"; }
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;

    /** Allocates every buffer the audio thread uses, for blocks up to samplesPerBlock. */
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    /** Audio thread: no allocation, no lock; blocks longer than prepared are rendered in stretches. */
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override;

private:
    void renderStretch(float* left, float* right, int numSamples, const juce::MidiBuffer& midi,
                       int stretchStart, int stretchEnd);
    void updateControls(int numSamples);
    void handleMidi(const juce::uint8* data, int size);
    void noteOn(int note, float velocity);
    void noteOff(int note);
    int chooseVoice(int note) const;
    float value(param::Index index) const { return raw[static_cast<std::size_t>(index)]->load(); }

    std::array<std::atomic<float>*, param::count> raw{};

    std::array<Voice, voiceCount> voices;
    VoiceControls controls;
    double sampleRate = 44100.0;
    int preparedBlock = 0;
    std::uint64_t notesStarted = 0;
    int lastNote = -1;
    float spread = 0.0f;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> cutoff;
    juce::SmoothedValue<float> resonance, osc2Level, pulseWidth, envelopeOctaves, outputGain;
    std::vector<float> cutoffValues, resonanceValues, osc2LevelValues, pulseWidthValues, envelopeValues,
        gainValues;
};

} // namespace olvar::bloom
