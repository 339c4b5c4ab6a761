#pragma once

// Olvar Bloom: a twelve-voice polyphonic synthesizer (two oscillators, resonant low-pass filter, two
// envelopes, glide, stereo spread) with factory programs.

#include "BloomParameters.h"
#include "BloomVoice.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace olvar::bloom
{

class BloomProcessor : public juce::AudioProcessor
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

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override;

    /** Message thread: a program sets every parameter (its own values, defaults for the rest). */
    int getNumPrograms() override { return static_cast<int>(factoryPrograms.size()); }
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int size) override;

private:
    void renderStretch(float* left, float* right, int numSamples, const juce::MidiBuffer& midi,
                       int stretchStart, int stretchEnd);
    void updateControls(int numSamples);
    void handleMidi(const juce::uint8* data, int size);
    void noteOn(int note, float velocity);
    void noteOff(int note);
    int chooseVoice(int note) const;
    float value(param::Index index) const { return raw[static_cast<std::size_t>(index)]->load(); }

    juce::AudioProcessorValueTreeState parameters;
    std::array<std::atomic<float>*, param::count> raw{};
    int currentProgram = 0;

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
