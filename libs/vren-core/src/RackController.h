#pragma once

#include "Commands.h"
#include "Rack.h"
#include "SnapshotPair.h"

#include <functional>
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

    /** Applies one command synchronously; after it returns the sink has received every value it sets. */
    void apply(const Command& command);

    /** Every stored parameter of every slot, track by track, voice first, keys in ascending order. */
    std::vector<SnapshotEntry> captureFromModel_() const;

    Rack& rack;
    IParameterSink* sink = nullptr;
    SnapshotPair snapshots;
    std::function<std::vector<SnapshotEntry>()> snapshotSource;

private:
    void setStoredValue_(int track, const SlotSelection& slot, const std::string& paramId, float value);
};

} // namespace vren::core
