#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <exception>
#include <memory>
#include <string>

namespace olvar::rack::host
{

/** The outcome of instantiating a plugin for a two-channel chain: exactly one of instance and error. */
struct InstantiateResult
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::string error;
    std::string name;
};

/** Creates the first plugin type of a VST3 file, cut down to its main buses with a stereo main output (and
    a stereo main input where the plugin accepts one), and prepared. Plugins that still need more than two
    channels in or out, or that have no audio output at all, are refused. Never throws: every failure,
    including one thrown by the plugin itself, comes back in error. Message thread. */
InstantiateResult instantiateStereoVst3(juce::AudioPluginFormatManager& formats, const juce::File& file,
                                        double sampleRate, int blockSize);

/** The same for one plugin type of a file, as the format lists them: a file may hold several. */
InstantiateResult instantiateStereo(juce::AudioPluginFormatManager& formats,
                                    const juce::PluginDescription& type, double sampleRate, int blockSize);
/** The most MIDI events the host hands one plugin in one block; what is over waits for the next block.
    Each prepared plugin has already had a block this full (see preparePlugin), so the event list JUCE's
    hosted VST3 instances build from a block's MIDI never grows on the audio thread. */
constexpr int maxMidiEventsPerBlock = 64;

/** Brings an instance to a sample rate and a maximum block size, whatever it was prepared for before: a
    prepared instance is released first, because JUCE's hosted VST3 instances skip a prepare whose values
    they already report. It then runs one silent one-sample block carrying maxMidiEventsPerBlock
    note-offs, so the host side's MIDI event list has room before the audio thread needs it. Returns an empty
   string, or why the plugin failed (it threw). Message thread, and only while no other thread is processing
   the instance. */
std::string preparePlugin(juce::AudioPluginInstance& plugin, double sampleRate, int blockSize);

/** Runs one block of a plugin on a two-channel buffer. A plugin with a mono main input hears the average
    of both sides; a mono main output is heard on both sides. The block must not be longer than the one
    the plugin was prepared for. A plugin that now uses more channels than the buffer has is not run: the
    buffer comes back silent and the result is false. Audio thread: no allocation, no lock of ours. */
bool processStereoBlock(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer,
                        juce::MidiBuffer& midi);

/** What a caught exception says: its what(), or "unknown exception" for anything not a std::exception.
    Plugins throw anything. */
std::string describeException(std::exception_ptr error);

} // namespace olvar::rack::host
