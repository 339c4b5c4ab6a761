#pragma once

#include "GraphConfig.h"
#include "JucePluginHost.h"
#include "Rack.h"

#include <functional>
#include <memory>

namespace vren::host
{

/** Turns the rack and the host's instances into the chains the audio thread plays. Instances that are
    not in previous are prepared here, on the message thread, at the given rate and block size, and see
    playHead; instances needing more than two channels are left out with a log line. Message thread. */
std::shared_ptr<const GraphConfig>
buildGraphConfig(const JucePluginHost& host, const core::Rack& rack, double sampleRate, int blockSize,
                 const GraphConfig* previous, juce::AudioPlayHead* playHead,
                 const std::function<void(const juce::AudioPluginInstance&)>& beforePrepare = {});

} // namespace vren::host
