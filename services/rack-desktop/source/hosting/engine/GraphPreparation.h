#pragma once

#include "GraphConfig.h"

#include <map>
#include <memory>
#include <string>

namespace vren::host
{

/** Brings plugin instances to the device before a configuration that holds them is published, and
    remembers what each was prepared for, so an instance is prepared only when the device needs something
    it was not prepared for: re-entering a graph (an effect un-bypassed, a chain rebuilt) keeps its state
    and its tail. Message thread only. */
class GraphPreparation
{
public:
    /** Whether the instance must be prepared before it can play at this rate with blocks up to this size.
        An instance this object never prepared is judged by what it reports (the host prepared it). */
    bool needsPrepare(const juce::AudioPluginInstance& instance, double sampleRate, int blockSize) const;

    /** Prepares the instance; on failure (the plugin threw) logs "Vren Rack: track <n> excluded <kind>
        <name> from the graph — prepare failed: <reason>" and returns false. The audio thread must not be
        processing the instance. */
    bool prepare(const std::shared_ptr<juce::AudioPluginInstance>& instance, double sampleRate, int blockSize,
                 int track, const char* kind);

    /** The instance must be prepared again before it plays (its buses or latency changed). */
    void invalidate(const std::shared_ptr<juce::AudioPluginInstance>& instance);

    /** How many instances were prepared since construction (each real preparation counts once). */
    int preparedCount() const noexcept { return prepared; }

private:
    struct Record
    {
        std::weak_ptr<juce::AudioPluginInstance> instance;
        double sampleRate = 0.0;
        int blockSize = 0;
        bool ok = false;
    };

    const Record* find_(const juce::AudioPluginInstance& instance) const;

    std::map<const juce::AudioPluginInstance*, Record> records;
    int prepared = 0;
};

} // namespace vren::host
