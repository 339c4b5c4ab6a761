/*
 * Prepares plugin instances through preparePlugin and keeps, per instance address, a record of the
 * rate and largest block each was prepared for. The record holds a weak pointer, so it never keeps
 * an instance alive. needsPrepare consults a live record, or the instance's own report when none
 * exists, and invalidate forces the next check to say yes.
 */
#include "GraphPreparation.h"

#include "StereoInstantiation.h"

namespace vren::host
{

const GraphPreparation::Record* GraphPreparation::find_(const juce::AudioPluginInstance& instance) const
{
    const auto found = records.find(&instance);
    // A freed instance's address can come back for a new one: only a live record counts.
    if (found == records.end() || found->second.instance.expired())
        return nullptr;
    return &found->second;
}

bool GraphPreparation::needsPrepare(const juce::AudioPluginInstance& instance, double sampleRate,
                                    int blockSize) const
{
    if (const auto* record = find_(instance))
        return !record->ok || record->sampleRate != sampleRate || record->blockSize < blockSize;
    return instance.getSampleRate() != sampleRate || instance.getBlockSize() < blockSize;
}

void GraphPreparation::invalidate(const std::shared_ptr<juce::AudioPluginInstance>& instance)
{
    // Rate zero and ok false keep needsPrepare true until prepare succeeds.
    records[instance.get()] = {instance, 0.0, 0, false};
}

bool GraphPreparation::prepare(const std::shared_ptr<juce::AudioPluginInstance>& instance, double sampleRate,
                               int blockSize, int track, const char* kind)
{
    // Expired records go first, so a reused address gets a fresh record.
    std::erase_if(records, [](const auto& entry) { return entry.second.instance.expired(); });
    const auto failure = olvar::rack::host::preparePlugin(*instance, sampleRate, blockSize);
    // Failures are recorded too, with ok false, so they are retried.
    records[instance.get()] = {instance, sampleRate, blockSize, failure.empty()};
    ++prepared;
    if (failure.empty())
        return true;
    juce::Logger::writeToLog("Vren Rack: track " + juce::String(track + 1) + " excluded " + kind + " " +
                             instance->getName() +
                             " from the graph \u2014 prepare failed: " + juce::String(failure));
    return false;
}

} // namespace vren::host
