/*
 * Builds one render entry per rack track. A track with an audio-input voice records its input
 * channel base; any other track starts its chain with the voice instance. Either kind then appends
 * its non-bypassed effects in slot order. Instances with more than two input or output channels
 * are left out, each with a log line.
 */
#include "GraphBuilder.h"

namespace vren::host
{

namespace
{
// Accepts an instance only when both its input and its output channel totals are at most two.
// Otherwise it logs with a 1-based track number (track 0 logs as "track 1") and returns false.
bool fitsTheChain(const juce::AudioPluginInstance& instance, int track, const char* kind)
{
    if (instance.getTotalNumInputChannels() < 3 && instance.getTotalNumOutputChannels() < 3)
        return true;
    juce::Logger::writeToLog("Vren Rack: track " + juce::String(track + 1) + " excluded " + kind + " " +
                             instance.getName() + " from the graph \u2014 needs >2 channels");
    return false;
}
} // namespace

std::shared_ptr<GraphConfig> buildGraphConfig(const JucePluginHost& host, const core::Rack& rack)
{
    auto config = std::make_shared<GraphConfig>();
    for (int i = 0; i < core::Rack::trackCount; ++i)
    {
        const auto& source = rack.track(i);
        auto& render = config->tracks[static_cast<std::size_t>(i)];
        if (!source.voice)
            continue; // no voice: the effects are not run either
        if (source.voice->targetType == core::TargetType::AudioInput)
        {
            // A negative input base skips the whole track, effects included, so its render entry
            // stays default.
            if (source.voice->inputChannelBase < 0)
                continue;
            render.liveInput = source.voice->inputChannelBase;
        }
        else
        {
            auto voice = host.slotInstance(i, {core::SlotKind::Voice, 0});
            // A missing or too-wide voice also skips the track's effects, leaving hasVoice false
            // and the chain empty.
            if (voice == nullptr || !fitsTheChain(*voice, i, "voice"))
                continue;
            render.chain.push_back(std::move(voice));
            render.hasVoice = true;
        }
        // Each effect is checked on its own: a missing or too-wide one is dropped and the rest of
        // the chain still follows in slot order.
        for (std::size_t j = 0; j < source.fx.size(); ++j)
        {
            if (source.fx[j].bypassed)
                continue;
            auto effect = host.slotInstance(i, {core::SlotKind::Fx, static_cast<std::int32_t>(j)});
            if (effect != nullptr && fitsTheChain(*effect, i, "fx"))
                render.chain.push_back(std::move(effect));
        }
    }
    return config;
}

} // namespace vren::host
