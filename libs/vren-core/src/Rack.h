#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vren::core
{

// The in-memory rack: 16 fixed tracks, each a voice slot and an effect chain. Plain values; they know
// nothing of plugins, audio or files. Message thread only.

enum class SlotKind : std::int32_t
{
    Voice = 0,
    Fx = 1,
};

enum class TargetType : std::int32_t
{
    Empty = 0,
    Dummy = 1,
    VstInstrument = 2,
    AuInstrument = 3,
    VstFx = 4,
    AuFx = 5,
    ExternalMidi = 6,
    AudioInput = 7,
    InternalMirror = 8,
    SceneLane = 9,
};

/** The stored word of a target type; values outside the known range are written as "Empty". */
std::string_view targetTypeName(TargetType type) noexcept;

/** The target type a stored word names; an unknown word gives Empty. */
TargetType targetTypeFromName(std::string_view name) noexcept;

/** The stored word of a slot kind: "Voice" or "Fx". */
std::string_view slotKindName(SlotKind kind) noexcept;

struct SlotSelection
{
    SlotKind kind = SlotKind::Voice;
    std::int32_t index = 0; // position in the effect chain; ignored for the voice

    friend bool operator==(const SlotSelection&, const SlotSelection&) = default;
};

struct Slot
{
    SlotKind kind = SlotKind::Voice;
    std::string name;
    TargetType targetType = TargetType::Empty;
    std::map<std::string, float> parameters; // normalised values keyed by the host's parameter id
    std::string templateRef;
    std::string format;
    std::string path;
    std::string stateRef;
    bool bypassed = false;
    std::string presetName;
    std::string inputDevice;
    std::int32_t inputChannelBase = -1;
    bool ownProcess = false; // the performer asked for its plugin to run in a process of its own

    friend bool operator==(const Slot&, const Slot&) = default;
};

struct ParameterDescriptor
{
    std::string id;
    std::string displayName;
    std::string shortName;
    float min = 0.0f;
    float max = 1.0f;
    float defaultValue = 0.0f;
    std::string unit;
    std::string curve = "linear";
    bool automatable = true;
    bool lockable = true;

    friend bool operator==(const ParameterDescriptor&, const ParameterDescriptor&) = default;
};

struct Track
{
    /** The longest effect chain: a set naming more keeps the first ones, and the window adds no more, so a
        crafted set cannot make the app create thousands of plugins. */
    static constexpr std::size_t maxEffects = 16;

    std::int32_t index = 0;
    std::string name;
    std::optional<Slot> voice;
    std::vector<Slot> fx;
    SlotSelection selected;
    std::int32_t selectedPage = 0;
    bool muted = false;
    bool soloed = false;

    /** The selected slot, or null when the selection names a slot that is not there (any more). */
    Slot* selectedSlotPtr() noexcept { return slotAt(selected); }
    const Slot* selectedSlotPtr() const noexcept { return slotAt(selected); }

    /** The slot a selection names, or null when it is absent or the effect index is outside the chain. */
    Slot* slotAt(const SlotSelection& s) noexcept;
    const Slot* slotAt(const SlotSelection& s) const noexcept;

    /** Steps the selection through the effect chain, wrapping; does nothing on an empty chain. */
    void cycleFx() noexcept;

    /** Selects the voice when there is one (or no effects), else the first effect; page 0. */
    void selectFirstAvailable_() noexcept;

    /** Moves one effect within the chain; invalid positions change nothing. Selection is untouched. */
    void moveFx(int from, int to);

    friend bool operator==(const Track&, const Track&) = default;
};

struct Rack
{
    static constexpr int trackCount = 16;

    Rack() noexcept;

    std::array<Track, trackCount> tracks;
    std::int32_t selectedTrack = 0;

    /** Throws std::out_of_range "Rack::track index out of range" for i outside 0-15. */
    Track& track(int i);
    const Track& track(int i) const;

    /** Throws std::out_of_range "Rack::setSelectedTrack index out of range"; the selection then stays. */
    void setSelectedTrack(int i);

    friend bool operator==(const Rack&, const Rack&) = default;
};

/** Calls visit(track, selection, slot) for every slot of the rack, in the one order every walk uses: track
    by track, the voice (when there is one) first, then the effects in chain order. Works on a const rack
    (the slot is then const). */
template <class RackType, class Visit>
void forEachSlot(RackType& rack, Visit&& visit)
{
    for (int i = 0; i < Rack::trackCount; ++i)
    {
        auto& track = rack.tracks[static_cast<std::size_t>(i)];
        if (track.voice)
            visit(i, SlotSelection{SlotKind::Voice, 0}, *track.voice);
        for (std::size_t j = 0; j < track.fx.size(); ++j)
            visit(i, SlotSelection{SlotKind::Fx, static_cast<std::int32_t>(j)}, track.fx[j]);
    }
}

struct Project
{
    std::string name;
    std::string projectId;
    std::string origin;
    std::string pairedVrenProjectId;
    Rack rack;

    friend bool operator==(const Project&, const Project&) = default;
};

} // namespace vren::core
