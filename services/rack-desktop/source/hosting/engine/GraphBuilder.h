#pragma once

#include "GraphConfig.h"
#include "Rack.h"
#include "SlotInstances.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace vren::host
{

/** Turns the rack and the host's instances into the chains the audio thread plays: the voice, then the
    effects, bypassed ones flagged; no voice, no chain. Instances needing more than two channels are left
    out with a log line. Nothing is prepared here: the configuration still has to be brought to the device
    (GraphPreparation). Message thread. */
std::shared_ptr<GraphConfig> buildGraphConfig(const SlotInstances& host, const core::Rack& rack);

/** Whether the instance plays in a two-channel chain; if not, logs "Vren Rack: track <n> excluded <kind>
    <name> from the graph — needs >2 channels". Message thread. */
bool fitsTheChain(const juce::AudioPluginInstance& instance, int track, const char* kind);

/** A copy of the configuration without some instances: a track loses an effect that is left out and
    falls silent when its voice is; a track holding an instance that must wait falls silent altogether (a
    track that suddenly lacks one of its effects would sound wrong). Message thread. */
template <class LeftOut, class Waits>
std::shared_ptr<GraphConfig> withoutInstances(const GraphConfig& source, const LeftOut& leftOut,
                                              const Waits& waits)
{
    auto result = std::make_shared<GraphConfig>(source);
    for (auto& track : result->tracks)
    {
        const bool waiting = std::any_of(track.chain.begin(), track.chain.end(),
                                         [&](const auto& p) { return waits(p.get()); });
        if (waiting || (track.hasVoice && !track.chain.empty() && leftOut(track.chain.front().get())))
        {
            track = TrackRender{};
            continue;
        }
        // Bypass flags follow their effects to their new places.
        std::vector<std::shared_ptr<juce::AudioPluginInstance>> kept;
        std::uint64_t bypassed = 0;
        for (std::size_t p = 0; p < track.chain.size(); ++p)
        {
            if (leftOut(track.chain[p].get()))
                continue;
            if (track.isBypassed(p))
                bypassed |= std::uint64_t{1} << kept.size();
            kept.push_back(std::move(track.chain[p]));
        }
        track.chain = std::move(kept);
        track.bypassed = bypassed;
    }
    return result;
}

} // namespace vren::host
