/*
 * Hosts one plugin instance loaded from a file, runs it block by block, and queues MIDI between
 * calls. prepare() must come first: it sets the rate and block size that loadPlugin() requires and
 * that configure() applies to whichever plugin is loaded, now or later. Note calls and panic() add
 * to a shared buffer, which process() hands to the plugin and then empties, so each event reaches
 * only the next call. A plugin that fails to prepare is dropped, and lastError holds the reason.
 */
#include "PluginProcessor.h"

#include <algorithm>

namespace olvar::rack::host
{

PluginProcessor::PluginProcessor()
{
    formats.addDefaultFormats();
}

PluginProcessor::~PluginProcessor()
{
    release();
}

bool PluginProcessor::configure()
{
    plugin->setPlayConfigDetails(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels(),
                                 sampleRate, blockSize);
    // setPlayConfigDetails already stores the rate and size, which a hosted VST3 instance would take as
    // "prepared": preparePlugin releases it first, so the plugin really runs at the new rate.
    lastError = preparePlugin(*plugin, sampleRate, blockSize);
    if (!lastError.empty())
    {
        plugin.reset();
        return false;
    }
    // Reserves room for events up front, for the chunked path in process().
    chunkMidi.ensureSize(4096);
    return true;
}

// A zero or negative rate or size leaves the processor unprepared, and a loaded plugin is then not
// reconfigured. A configure failure is not returned: it resets the plugin and sets lastError.
void PluginProcessor::prepare(double newSampleRate, int newBlockSize, int)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    prepared = sampleRate > 0.0 && blockSize > 0;
    midi.clear();
    if (plugin != nullptr && prepared)
        (void)configure();
}

bool PluginProcessor::loadPlugin(const juce::File& file)
{
    lastError.clear();
    if (!prepared)
    {
        lastError = "prepare() must be called before loadPlugin()";
        return false;
    }
    // Any previous plugin is released before the new one is created, so a failed load leaves no
    // plugin loaded.
    release();

    auto result = instantiateStereoVst3(formats, file, sampleRate, blockSize);
    if (result.instance == nullptr)
    {
        lastError = result.error;
        return false;
    }
    plugin = std::move(result.instance);
    return configure();
}

void PluginProcessor::release()
{
    if (plugin != nullptr)
    {
        plugin->releaseResources();
        plugin.reset();
    }
    midi.clear();
}

std::string PluginProcessor::pluginName() const
{
    return plugin != nullptr ? plugin->getName().toStdString() : std::string();
}

void PluginProcessor::noteOn(int channel, int note, float velocity, int sampleOffset)
{
    // A negative offset is clamped to sample 0 of the next processed block.
    midi.addEvent(juce::MidiMessage::noteOn(channel, note, velocity), std::max(0, sampleOffset));
}

void PluginProcessor::noteOff(int channel, int note, int sampleOffset)
{
    midi.addEvent(juce::MidiMessage::noteOff(channel, note), std::max(0, sampleOffset));
}

void PluginProcessor::panic()
{
    // Sends all-notes-off and all-sound-off at offset 0 on each of MIDI channels 1 to 16.
    for (int channel = 1; channel <= 16; ++channel)
    {
        midi.addEvent(juce::MidiMessage::allNotesOff(channel), 0);
        midi.addEvent(juce::MidiMessage::allSoundOff(channel), 0);
    }
}

bool PluginProcessor::process(juce::AudioBuffer<float>& buffer)
{
    const bool played = plugin != nullptr;
    if (played)
    {
        const int n = buffer.getNumSamples();
        // Longer buffers are cut into blockSize pieces. For example, 1000 samples at 256 give
        // chunks at 0, 256, 512 and 768, the last 232 long. An event at sample 600 is shifted by
        // -512 and reaches the chunk at 512 at time 88.
        if (n <= blockSize)
            processStereoBlock(*plugin, buffer, midi);
        else // a plugin never sees a block longer than the one it was prepared for
            for (int offset = 0; offset < n; offset += blockSize)
            {
                const int length = std::min(blockSize, n - offset);
                juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                              offset, length);
                chunkMidi.clear();
                chunkMidi.addEvents(midi, offset, length, -offset);
                processStereoBlock(*plugin, part, chunkMidi);
            }
    }
    else if (!buffer.hasBeenCleared())
        buffer.clear();
    // Queued MIDI is dropped whether or not a plugin ran.
    midi.clear();
    return played;
}

} // namespace olvar::rack::host
