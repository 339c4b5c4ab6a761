#pragma once

#include "GraphConfig.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace vren::host
{

/** Renders the 16 track chains of the published configuration and mixes the audible ones into the
    device's first two outputs. processBlock runs on the audio thread: it reads one configuration pointer
    and a few atomics per block, takes no lock of ours and allocates nothing in the steady state. The
    message thread writes only the atomics and publishes configurations. */
class MasterProcessor : public juce::AudioProcessor
{
public:
    MasterProcessor();

    const juce::String getName() const override { return "VrenMaster"; }
    void prepareToPlay(double newSampleRate, int newBlockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    bool isBusesLayoutSupported(const BusesLayout& layout) const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    std::atomic<const GraphConfig*> config{nullptr};
    std::atomic<std::uint64_t> blockCounter{0};
    std::atomic<std::int32_t> keyboardTarget{0};
    std::atomic<std::uint64_t> muteSolo{0}; // low 32 bits solo mask, high 32 bits mute mask
    std::atomic<bool> panicRequested{false};
    std::atomic<double> sampleRate{44100.0};
    std::atomic<std::int32_t> blockSize{512};

    juce::MidiMessageCollector sequencerCollector;
    juce::MidiMessageCollector keyboardCollector;
    std::atomic<InProcessSequencerSource*> sequencer{nullptr};
    TempoPlayHead playHead;

private:
    void fillPanicMidi();
    void renderTrack(const TrackRender& track, int index, int numSamples, int inputChannels, bool panic,
                     bool targetChanged, int previousTarget);

    std::array<juce::AudioBuffer<float>, 16> trackBuffers;
    juce::AudioBuffer<float> inputBuffer;
    std::int32_t lastKeyboardTarget = 0;
    juce::MidiBuffer emptyMidi;
    juce::MidiBuffer panicMidi;
    std::array<juce::MidiBuffer, 16> trackMidi;
    juce::MidiBuffer sequencerMidi;
    juce::MidiBuffer keyboardMidi;
};

} // namespace vren::host
