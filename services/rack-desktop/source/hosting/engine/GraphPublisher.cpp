/*
 * Shows each new configuration to the sink and keeps the outgoing one, tagged with the block count
 * read after the store, until reclaim finds the audio thread has passed it. inFlight searches the
 * current configuration and every retired one.
 */
#include "GraphPublisher.h"

#include <algorithm>

namespace vren::host
{

GraphPublisher::~GraphPublisher()
{
    // The sink is shown null before anything is freed.
    if (sink != nullptr)
        sink->showConfig(nullptr);
    retired_.clear();
    current_.reset();
}

std::uint64_t GraphPublisher::blocksStarted_() const noexcept
{
    return sink != nullptr ? sink->blocksStarted() : 0;
}

void GraphPublisher::attach(AudioGraphSink* newSink) noexcept
{
    if (sink != nullptr)
        sink->showConfig(nullptr);
    sink = newSink;
    retired_.clear();
    if (sink != nullptr)
        sink->showConfig(current_.get());
}

void GraphPublisher::publish(std::shared_ptr<const GraphConfig> config)
{
    auto outgoing = std::move(current_);
    current_ = std::move(config);
    if (sink != nullptr)
        sink->showConfig(current_.get());
    // The count is read after showConfig's store; the g + 2 rule depends on that order.
    if (outgoing != nullptr)
        retired_.push_back({std::move(outgoing), blocksStarted_()});
    // publish always treats a device as possibly rendering.
    reclaim(true);
}

void GraphPublisher::reclaim(Renderer renderer)
{
    if (renderer == Renderer::none || sink == nullptr)
    {
        // The in-use pointer is cleared before the configurations it may name are freed.
        if (sink != nullptr)
            sink->forgetConfigInUse();
        retired_.clear();
        return;
    }
    const auto now = blocksStarted_();
    const auto* inUse = sink->configInUse();
    const bool blockMayRun = renderer == Renderer::device;
    std::erase_if(retired_, [now, inUse, blockMayRun](const Retired& r)
                  { return (!blockMayRun || now >= r.generation + 2) && r.config.get() != inUse; });
}

bool GraphPublisher::inFlight(const juce::AudioPluginInstance* instance) const noexcept
{
    if (current_ != nullptr && current_->holds(instance))
        return true;
    return std::any_of(retired_.begin(), retired_.end(),
                       [instance](const Retired& r) { return r.config->holds(instance); });
}

} // namespace vren::host
