#include "StereoInstantiation.h"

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

void forceStereoOutput(juce::AudioPluginInstance& plugin)
{
    if (plugin.getBusCount(false) < 1)
        return;
    if (auto* bus = plugin.getBus(false, 0);
        bus != nullptr && bus->getCurrentLayout() != juce::AudioChannelSet::stereo())
        bus->setCurrentLayout(juce::AudioChannelSet::stereo());
}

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
} // namespace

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
        const auto& type = *types.getFirst();

        juce::String managerError;
        auto instance = formats.createPluginInstance(type, sampleRate, blockSize, managerError);
        if (instance == nullptr)
        {
            result.error = "VST3 load failed: " + managerError.toStdString();
            return result;
        }

        disableExtraBuses(*instance);
        forceStereoOutput(*instance);

        const int ins = instance->getTotalNumInputChannels();
        const int outs = instance->getTotalNumOutputChannels();
        if (ins > 2 || outs > 2)
        {
            result.error = "refused " + type.name.toStdString() + " \u2014 needs " + std::to_string(ins) +
                           " in / " + std::to_string(outs) +
                           " out after forcing stereo; the chain is 2-channel";
            return result; // the instance is destroyed here, before anyone else sees it
        }

        instance->prepareToPlay(sampleRate, blockSize);
        result.name = type.name.toStdString();
        result.instance = std::move(instance);
    }
    catch (...)
    {
        // A plugin is untrusted code: whatever it throws is a failed load, never the host's problem.
        result = {};
        result.error = "VST3 load failed: " + describeException(std::current_exception()) + " (" +
                       path.toStdString() + ")";
    }
    return result;
}

} // namespace olvar::rack::host
