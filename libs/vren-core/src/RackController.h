#pragma once

#include "Commands.h"
#include "Rack.h"
#include "SnapshotPair.h"

#include <functional>
#include <utility>
#include <vector>

namespace vren::core
{

/** Applies commands to a rack and forwards parameter values to a sink. Message thread only.

    It knows nothing of the audio graph: bypass, mute and solo only change the model, and the caller then
    tells the engine. Exceptions from the rack (a bad track number) reach the caller unchanged.
*/
class RackController
{
public:
    RackController(Rack& rack, IParameterSink* sink) noexcept;

    /** Applies one command synchronously; after it returns the sink has received every value it sets.
        A parameter value or morph position that is not finite changes nothing and reaches no sink. */
    void apply(const Command& command);

    /** Every stored parameter of every slot, track by track, voice first, keys in ascending order. */
    std::vector<SnapshotEntry> captureFromModel_() const;

    /** The rack the commands change. */
    Rack& rack() noexcept { return rack_; }
    const Rack& rack() const noexcept { return rack_; }
    /** Where parameter values go (the plugin host in the application); may be null. */
    IParameterSink* sink() const noexcept { return sink_; }

    /** The A/B pair as captured, restored and morphed. */
    const SnapshotPair& snapshots() const noexcept { return snapshots_; }
    /** Replaces both sides at once, as after loading a set; writes nothing. */
    void restoreSnapshots(std::vector<SnapshotEntry> a, bool hasA, std::vector<SnapshotEntry> b, bool hasB,
                          float morph);
    /** Forgets both sides, as for a new set. */
    void clearSnapshots() noexcept { snapshots_.clear(); }
    /** What a capture records; without a source, the slots' stored values (captureFromModel_). */
    void setSnapshotSource(std::function<std::vector<SnapshotEntry>()> source)
    {
        snapshotSource_ = std::move(source);
    }

private:
    void setStoredValue_(int track, const SlotSelection& slot, const std::string& paramId, float value);

    Rack& rack_;
    IParameterSink* sink_ = nullptr;
    SnapshotPair snapshots_;
    std::function<std::vector<SnapshotEntry>()> snapshotSource_;
};

} // namespace vren::core
