#pragma once

#include "StereoInstantiation.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

namespace olvar::rack::host
{

/** A small self-contained player for one plugin: prepare, load, queue notes, process blocks.
    Not synchronised: call everything from one thread, or serialise the calls. */
class PluginProcessor
{
public:
    PluginProcessor();
    ~PluginProcessor();

    PluginProcessor(const PluginProcessor&) = delete;
    PluginProcessor& operator=(const PluginProcessor&) = delete;

    /** Stores the play configuration; a loaded plugin is prepared again when rate and size are positive
        (a plugin that throws while preparing is dropped, with lastError saying why). The channel count is
        not used: chains are always stereo. */
    void prepare(double newSampleRate, int newBlockSize, int numChannels);

    /** Replaces the plugin; needs a prepared processor. On failure lastError says why and no plugin
        remains loaded. */
    bool loadPlugin(const juce::File& file);

    void release();
    std::string pluginName() const;

    void noteOn(int channel, int note, float velocity, int sampleOffset);
    void noteOff(int channel, int note, int sampleOffset);
    /** All notes off and all sound off on every channel. */
    void panic();

    /** Processes one block with the queued MIDI (then dropped); without a plugin the block is silenced.
        A block longer than the prepared size reaches the plugin in parts. Returns whether a plugin
        processed it. */
    bool process(juce::AudioBuffer<float>& buffer);

    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::MidiBuffer midi;
    std::string lastError;
    double sampleRate = 0.0;
    int blockSize = 0;
    bool prepared = false;

private:
    bool configure();

    juce::MidiBuffer chunkMidi;
};

} // namespace olvar::rack::host
