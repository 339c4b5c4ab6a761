/*
 * Implements the rack's stored-word lookups, slot lookup by selection, effect selection and
 * reordering, and track access checked against 0–15. Each non-const accessor casts its way through
 * the const one, so each range test lives in a single place.
 */
#include "Rack.h"

#include <stdexcept>

namespace vren::core
{

namespace
{
// Entry i is the word for TargetType value i, so this order must follow the enum.
constexpr std::array<std::string_view, 10> targetTypeNames{
    "Empty", "Dummy",        "VstInstrument", "AuInstrument",   "VstFx",
    "AuFx",  "ExternalMidi", "AudioInput",    "InternalMirror", "SceneLane",
};

bool isValidTrack(int i) noexcept
{
    return i >= 0 && i < Rack::trackCount;
}
} // namespace

std::string_view targetTypeName(TargetType type) noexcept
{
    const auto value = static_cast<std::int32_t>(type);
    if (value < 1 || value >= static_cast<std::int32_t>(targetTypeNames.size()))
        return targetTypeNames[0];
    return targetTypeNames[static_cast<std::size_t>(value)];
}

TargetType targetTypeFromName(std::string_view name) noexcept
{
    // The search starts at 1, so the word "Empty" and any unknown word both end in the fallback.
    for (std::size_t i = 1; i < targetTypeNames.size(); ++i)
        if (targetTypeNames[i] == name)
            return static_cast<TargetType>(i);
    return TargetType::Empty;
}

std::string_view slotKindName(SlotKind kind) noexcept
{
    return kind == SlotKind::Fx ? "Fx" : "Voice";
}

Slot* Track::slotAt(const SlotSelection& s) noexcept
{
    return const_cast<Slot*>(static_cast<const Track&>(*this).slotAt(s));
}

const Slot* Track::slotAt(const SlotSelection& s) const noexcept
{
    if (s.kind == SlotKind::Voice)
        return voice ? &*voice : nullptr;
    if (s.index < 0 || static_cast<std::size_t>(s.index) >= fx.size())
        return nullptr;
    return &fx[static_cast<std::size_t>(s.index)];
}

void Track::cycleFx() noexcept
{
    if (fx.empty())
        return;
    const auto length = static_cast<std::int32_t>(fx.size());
    if (selected.kind == SlotKind::Fx)
    {
        // A stale (or hostile) index must still land inside the chain.
        const auto next = (static_cast<std::int64_t>(selected.index) + 1) % length;
        selected.index = static_cast<std::int32_t>(next < 0 ? next + length : next);
    }
    else
    {
        selected = {SlotKind::Fx, 0};
    }
    selectedPage = 0;
}

void Track::selectFirstAvailable_() noexcept
{
    if (voice || fx.empty())
        selected = {SlotKind::Voice, 0};
    else
        selected = {SlotKind::Fx, 0};
    selectedPage = 0;
}

void Track::moveFx(int from, int to)
{
    if (from < 0 || to < 0)
        return;
    const auto n = fx.size();
    const auto f = static_cast<std::size_t>(from);
    const auto t = static_cast<std::size_t>(to);
    // to is a position in the chain after removal: moving 0 to 2 in [a, b, c] gives [b, c, a].
    if (f >= n || t >= n || f == t)
        return;
    Slot moving = std::move(fx[f]);
    fx.erase(fx.begin() + from);
    fx.insert(fx.begin() + to, std::move(moving));
}

Rack::Rack() noexcept
{
    for (int i = 0; i < trackCount; ++i)
        tracks[static_cast<std::size_t>(i)].index = i;
}

Track& Rack::track(int i)
{
    return const_cast<Track&>(static_cast<const Rack&>(*this).track(i));
}

const Track& Rack::track(int i) const
{
    if (!isValidTrack(i))
        throw std::out_of_range("Rack::track index out of range");
    return tracks[static_cast<std::size_t>(i)];
}

void Rack::setSelectedTrack(int i)
{
    // The check comes before the store, so a bad index leaves the selection as it was.
    if (!isValidTrack(i))
        throw std::out_of_range("Rack::setSelectedTrack index out of range");
    selectedTrack = i;
}

} // namespace vren::core
