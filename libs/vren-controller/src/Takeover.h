#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vren::controller
{

// Soft takeover for absolute hardware controls and decoding of relative ones. Pure functions on small
// state records; the caller keeps one BindingTakeoverState per controller binding.

enum class ValueMode : std::int32_t
{
    Absolute = 0,
    RelativeTwosComplement = 1,
    RelativeSignBit = 2,
    RelativeOffset64 = 3,
};

struct ParameterTargetIdentity
{
    std::int32_t track = 0;
    std::int32_t kind = 0; // 0 voice slot, 1 effect slot
    std::int32_t index = 0;
    std::string paramId;

    friend bool operator==(const ParameterTargetIdentity&, const ParameterTargetIdentity&) = default;
};

struct BindingTakeoverState
{
    ParameterTargetIdentity target;
    bool hasTarget = false;
    std::int32_t lastRaw = 0;
    bool hasLastRaw = false;
};

/** The signed step of a relative control's raw 0-127 value; 0 for absolute mode or a value out of range. */
int decodeRelative(ValueMode mode, int raw) noexcept;

/** Maps the knob's move from lastRaw to raw onto the parameter's remaining range in that direction, so
    knob and parameter meet at 0 and 127 without a jump. */
float scaledTakeover(float current, int lastRaw, int raw) noexcept;

/** Records the knob position and returns the value to set, or nothing when this message only teaches
    the binding where the knob is (the first one for a new target). */
std::optional<float> applyTakeover(BindingTakeoverState& state, const ParameterTargetIdentity& target,
                                   int raw, float current);

} // namespace vren::controller
