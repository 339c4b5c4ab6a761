#pragma once

#include "Rack.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vren::core
{

enum class SnapshotSlot : std::int32_t
{
    A = 0,
    B = 1,
};

struct SnapshotEntry
{
    std::int32_t track = 0;
    SlotSelection slot;
    std::string paramId;
    float value = 0.0f;
    bool discrete = false;

    friend bool operator==(const SnapshotEntry&, const SnapshotEntry&) = default;
};

struct MorphWrite
{
    std::int32_t track = 0;
    SlotSelection slot;
    std::string paramId;
    float value = 0.0f;

    friend bool operator==(const MorphWrite&, const MorphWrite&) = default;
};

/** Two captured parameter snapshots and the morph between them. Message thread only.

    The parameters that differ between A and B are found once per capture, so a morph step walks only
    those and emits a write only where the value really moves: continuous parameters glide, discrete ones
    switch with hysteresis around the middle so a slider resting there does not make them flicker.
*/
struct SnapshotPair
{
    struct Delta
    {
        std::int32_t track = 0;
        SlotSelection slot;
        std::string paramId;
        float a = 0.0f;
        float b = 0.0f;
        bool discrete = false;
        bool latched = false; // discrete: the B value is the one currently chosen
        float lastWritten = std::numeric_limits<float>::quiet_NaN(); // NaN until something was emitted
    };

    /** Replaces one side (taking the entries over, without those whose value is not finite) and rebuilds
        the delta; the morph does not move. */
    void capture(SnapshotSlot slot, std::vector<SnapshotEntry> entries);

    /** Replaces both sides at once, as after loading a set, without entries whose value is not finite.
        Emits nothing; morph is clamped to 0-1 (NaN as 0). */
    void restore(std::vector<SnapshotEntry> newA, bool newHasA, std::vector<SnapshotEntry> newB, bool newHasB,
                 float newMorph);

    void clear() noexcept;

    /** Stores the position and returns the writes that bring the differing parameters to it. A position
        that is not finite changes nothing and returns no writes; every write is finite. */
    std::vector<MorphWrite> setMorph(float position);

    void rebuildDelta_();

    std::vector<SnapshotEntry> a;
    std::vector<SnapshotEntry> b;
    std::vector<Delta> delta;
    bool hasA = false;
    bool hasB = false;
    float morph = 0.0f;
};

} // namespace vren::core
