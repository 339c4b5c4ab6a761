#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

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

/** Creates the first plugin type of a VST3 file, cut down to its main buses with a stereo main output,
    and prepared. Plugins that still need more than two channels in or out are refused. Never throws:
    every failure, including one thrown by the plugin itself, comes back in error. Message thread. */
InstantiateResult instantiateStereoVst3(juce::AudioPluginFormatManager& formats, const juce::File& file,
                                        double sampleRate, int blockSize);

} // namespace olvar::rack::host
