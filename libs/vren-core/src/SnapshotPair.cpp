#include "SnapshotPair.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace vren::core
{

namespace
{
constexpr float equalTolerance = 1.0f / 1024.0f;
constexpr float discreteLow = 0.45f;
constexpr float discreteHigh = 0.55f;

float clampUnit(float v) noexcept
{
    // A restored NaN would poison every later step; treat it as the A end.
    if (!(v > 0.0f))
        return 0.0f;
    return std::min(v, 1.0f);
}

// Plugins can report NaN or infinity. A snapshot holding one would pass it to the morph, the plugins and
// the saved set, which could then never be loaded again.
void dropNonFinite(std::vector<SnapshotEntry>& entries)
{
    std::erase_if(entries, [](const SnapshotEntry& e) { return !std::isfinite(e.value); });
}

float glide(float a, float b, float m) noexcept
{
    const float v = std::fma(b - a, m, a);
    if (std::isfinite(v))
        return v;
    // b - a overflows a float when the ends lie near opposite limits of its range; in double it cannot,
    // and the result lies between the ends again.
    return static_cast<float>(std::fma(static_cast<double>(b) - static_cast<double>(a),
                                       static_cast<double>(m), static_cast<double>(a)));
}

struct EntryKey
{
    std::int32_t track;
    SlotKind kind;
    std::int32_t index;
    const std::string* paramId;

    bool operator==(const EntryKey& o) const noexcept
    {
        return track == o.track && kind == o.kind && index == o.index && *paramId == *o.paramId;
    }
};

struct EntryKeyHash
{
    std::size_t operator()(const EntryKey& k) const noexcept
    {
        auto h = std::hash<std::string>{}(*k.paramId);
        h ^= (static_cast<std::size_t>(static_cast<std::uint32_t>(k.track)) << 1) ^
             (static_cast<std::size_t>(k.kind) << 7) ^
             (static_cast<std::size_t>(static_cast<std::uint32_t>(k.index)) << 9);
        return h;
    }
};

EntryKey keyOf(const SnapshotEntry& e) noexcept
{
    return {e.track, e.slot.kind, e.slot.index, &e.paramId};
}
} // namespace

void SnapshotPair::capture(SnapshotSlot slot, std::vector<SnapshotEntry> entries)
{
    dropNonFinite(entries);
    if (slot == SnapshotSlot::A)
    {
        a = std::move(entries);
        hasA = true;
    }
    else
    {
        b = std::move(entries);
        hasB = true;
    }
    rebuildDelta_();
}

void SnapshotPair::restore(std::vector<SnapshotEntry> newA, bool newHasA, std::vector<SnapshotEntry> newB,
                           bool newHasB, float newMorph)
{
    dropNonFinite(newA);
    dropNonFinite(newB);
    a = std::move(newA);
    b = std::move(newB);
    hasA = newHasA;
    hasB = newHasB;
    morph = clampUnit(newMorph);
    rebuildDelta_();
}

void SnapshotPair::clear() noexcept
{
    a.clear();
    b.clear();
    delta.clear();
    hasA = false;
    hasB = false;
    morph = 0.0f;
}

void SnapshotPair::rebuildDelta_()
{
    delta.clear();
    if (!hasA || !hasB)
        return;

    // First entry of B for each identity; a later duplicate in B never wins.
    std::unordered_map<EntryKey, const SnapshotEntry*, EntryKeyHash> firstInB;
    firstInB.reserve(b.size());
    for (const auto& eb : b)
        firstInB.try_emplace(keyOf(eb), &eb);

    for (const auto& ea : a)
    {
        const auto found = firstInB.find(keyOf(ea));
        if (found == firstInB.end())
            continue;
        const auto& eb = *found->second;
        // The sides are public: an entry put there directly, past capture and restore, must still never
        // reach a write.
        if (!std::isfinite(ea.value) || !std::isfinite(eb.value))
            continue;
        if (std::abs(ea.value - eb.value) <= equalTolerance)
            continue;
        delta.push_back(Delta{ea.track, ea.slot, ea.paramId, ea.value, eb.value, ea.discrete || eb.discrete,
                              false, std::numeric_limits<float>::quiet_NaN()});
    }
}

std::vector<MorphWrite> SnapshotPair::setMorph(float position)
{
    // No position to go to: infinity is not the end of the range, it is a broken controller value.
    if (!std::isfinite(position))
        return {};
    const float m = clampUnit(position);
    morph = m;

    std::vector<MorphWrite> writes;
    if (!hasA || !hasB)
        return writes;
    writes.reserve(delta.size());

    const bool atStart = m <= 0.0f;
    const bool atEnd = m >= 1.0f;

    for (auto& d : delta)
    {
        float v;
        if (!d.discrete)
            v = atStart ? d.a : atEnd ? d.b : glide(d.a, d.b, m);
        else if (atStart || m < discreteLow)
        {
            v = d.a;
            d.latched = false;
        }
        else if (atEnd || m > discreteHigh)
        {
            v = d.b;
            d.latched = true;
        }
        else
            v = d.latched ? d.b : d.a;

        const bool emit = std::isnan(d.lastWritten) || std::abs(v - d.lastWritten) > equalTolerance ||
                          ((atStart || atEnd) && v != d.lastWritten);
        if (!emit)
            continue;
        d.lastWritten = v;
        writes.push_back(MorphWrite{d.track, d.slot, d.paramId, v});
    }
    return writes;
}

} // namespace vren::core
