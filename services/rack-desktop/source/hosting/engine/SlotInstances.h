#pragma once

#include "Rack.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vren::host
{

/** Where the graph finds the live instance of a slot (the plugin host): the engine plays instances, it
    does not make or keep them. Message thread. */
class SlotInstances
{
public:
    virtual ~SlotInstances() = default;
    /** The slot's instance, or null when it holds none. */
    virtual std::shared_ptr<juce::AudioPluginInstance> slotInstance(int track,
                                                                    const core::SlotSelection& slot) const = 0;
};

} // namespace vren::host
