#include "StereoInstantiation.h"

#include <algorithm>

namespace olvar::rack::host
{

namespace
{
// Only the main buses take part in a two-channel chain; side-chains and aux outputs are switched off
// before the channel counts are judged.
void disableExtraBuses(juce::AudioPluginInstance& plugin)
{
    for (const bool isInput : {true, false})
        for (int i = plugin.getBusCount(isInput) - 1; i >= 1; --i)
            if (auto* bus = plugin.getBus(isInput, i))
                bus->enable(false);
}

// A plugin may come with its main bus switched off; the chain needs it. The output must become stereo;
// a mono input is widened where the plugin accepts it, so an effect keeps both sides of the track.
void useStereoMainBus(juce::AudioPluginInstance& plugin, bool isInput)
{
    if (plugin.getBusCount(isInput) < 1)
        return;
    auto* bus = plugin.getBus(isInput, 0);
    if (bus == nullptr)
        return;
    if (!bus->isEnabled())
        bus->enable(true);
    if (bus->getCurrentLayout() != juce::AudioChannelSet::stereo())
        bus->setCurrentLayout(juce::AudioChannelSet::stereo());
}

std::string refusal(const juce::String& name, const std::string& reason)
{
    return "refused " + name.toStdString() + " \u2014 " + reason + "; the chain is 2-channel";
}
} // namespace

std::string describeException(std::exception_ptr error)
{
    try
    {
        std::rethrow_exception(error);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    catch (...)
    {
        return "unknown exception";
    }
}

InstantiateResult instantiateStereoVst3(juce::AudioPluginFormatManager& formats, const juce::File& file,
                                        double sampleRate, int blockSize)
{
    InstantiateResult result;
    const auto path = file.getFullPathName();
    try
    {
        juce::VST3PluginFormat vst3;
        juce::OwnedArray<juce::PluginDescription> types;
        vst3.findAllTypesForFile(types, path);
        if (types.isEmpty())
        {
            result.error = "no VST3 types in " + path.toStdString();
            return result;
        }
        return instantiateStereo(formats, *types.getFirst(), sampleRate, blockSize);
    }
    catch (...)
    {
        // A plugin is untrusted code: whatever it throws is a failed load, never the host's problem.
        result.error = "VST3 load failed: " + describeException(std::current_exception()) + " (" +
                       path.toStdString() + ")";
    }
    return result;
}

InstantiateResult instantiateStereo(juce::AudioPluginFormatManager& formats,
                                    const juce::PluginDescription& type, double sampleRate, int blockSize)
{
    InstantiateResult result;
    const auto path = type.fileOrIdentifier;
    try
    {
        juce::String managerError;
        auto instance = formats.createPluginInstance(type, sampleRate, blockSize, managerError);
        if (instance == nullptr)
        {
            result.error = "VST3 load failed: " + managerError.toStdString();
            return result;
        }

        disableExtraBuses(*instance);
        useStereoMainBus(*instance, false);
        useStereoMainBus(*instance, true);

        const int ins = instance->getTotalNumInputChannels();
        const int outs = instance->getTotalNumOutputChannels();
        // The instance is destroyed on every refusal below, before anyone else sees it.
        if (ins > 2 || outs > 2)
        {
            result.error = refusal(type.name, "needs " + std::to_string(ins) + " in / " +
                                                  std::to_string(outs) + " out after forcing stereo");
            return result;
        }
        if (outs == 0)
        {
            // It would only silence its track: nothing after it in the chain would hear anything.
            result.error = refusal(type.name, "has no audio output");
            return result;
        }

        if (auto failure = preparePlugin(*instance, sampleRate, blockSize); !failure.empty())
        {
            result.error = "VST3 load failed: " + failure + " (" + path.toStdString() + ")";
            return result;
        }
        result.name = type.name.toStdString();
        result.instance = std::move(instance);
    }
    catch (...)
    {
        result = {};
        result.error = "VST3 load failed: " + describeException(std::current_exception()) + " (" +
                       path.toStdString() + ")";
    }
    return result;
}

namespace
{
// JUCE's hosted VST3 instance converts a block's MIDI into an event list that grows the first time a
// block brings more events than any before it: that would be an allocation on the audio thread, at the
// worst moment (the first panic). One tiny block of harmless note-offs, run here on the message thread,
// gives the list its room in advance, as many as the host ever hands a plugin in one block. Plugins keep
// fixed event arrays (one real synth holds 64 and faults past them), so that bound stays small and the
// audio thread carries what is over into the next block instead.
constexpr int primedMidiEvents = maxMidiEventsPerBlock;

void primeEventList(juce::AudioPluginInstance& plugin)
{
    if (!plugin.acceptsMidi())
        return;
    juce::MidiBuffer notes;
    for (int i = 0; i < primedMidiEvents; ++i)
        notes.addEvent(juce::MidiMessage::noteOff(1 + i % 16, i), 0);
    const int channels = std::max({2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()});
    juce::AudioBuffer<float> silence(channels, 1);
    silence.clear();
    plugin.processBlock(silence, notes);
}
} // namespace

std::string preparePlugin(juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    try
    {
        plugin.releaseResources();
        plugin.setRateAndBufferSizeDetails(sampleRate, blockSize);
        plugin.prepareToPlay(sampleRate, blockSize);
        primeEventList(plugin);
        return {};
    }
    catch (...)
    {
        return describeException(std::current_exception());
    }
}

bool processStereoBlock(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer,
                        juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    // A plugin may change its buses while it plays (it asks its host to, and JUCE does at once). Until the
    // host has taken it out and checked it again, it is silent: never handed fewer channels than it uses.
    if (plugin.getTotalNumInputChannels() > buffer.getNumChannels() ||
        plugin.getTotalNumOutputChannels() > buffer.getNumChannels())
    {
        buffer.clear();
        midi.clear();
        return false;
    }
    const bool twoSides = buffer.getNumChannels() > 1;
    if (twoSides && plugin.getTotalNumInputChannels() == 1)
    {
        // The plugin reads channel 0 only; JUCE clears the others before it runs.
        buffer.addFrom(0, 0, buffer, 1, 0, n);
        buffer.applyGain(0, 0, n, 0.5f);
    }
    plugin.processBlock(buffer, midi);
    if (twoSides && plugin.getTotalNumOutputChannels() == 1)
        buffer.copyFrom(1, 0, buffer, 0, 0, n);
    return true;
}

} // namespace olvar::rack::host
