/*
 * Turns raw 0–127 controller values into parameter changes. Relative encodings become signed
 * steps, and an absolute knob's move is scaled onto the parameter's remaining range. applyTakeover
 * keeps per-binding state: it only records the knob for a new target, and scales later moves from
 * that record.
 */
#include "Takeover.h"

#include <algorithm>
#include <cmath>

namespace vren::controller
{

namespace
{
float clampUnit(float v) noexcept
{
    if (!(v > 0.0f))
        return 0.0f; // NaN included
    return std::min(v, 1.0f);
}
} // namespace

int decodeRelative(ValueMode mode, int raw) noexcept
{
    if (raw < 0 || raw > 127)
        return 0;
    switch (mode)
    {
    case ValueMode::RelativeTwosComplement:
        return raw >= 64 ? raw - 128 : raw;
    case ValueMode::RelativeSignBit:
        // Bit 6 marks a negative step: 65 gives 64 - 65 = -1, and 127 gives -63.
        return raw < 64 ? raw : 64 - raw;
    case ValueMode::RelativeOffset64:
        return raw - 64;
    case ValueMode::Absolute:
        break;
    }
    return 0;
}

float scaledTakeover(float current, int lastRaw, int raw) noexcept
{
    const float c = clampUnit(current);
    if (raw == lastRaw)
        return c;
    if (raw > lastRaw)
    {
        if (lastRaw > 126)
            return 1.0f;
        // Upward, the move is a share of the knob's remaining travel. 64 to 96 with current 0.5
        // gives 0.5 + 0.5 × 32/63 ≈ 0.754, and raw 127 reaches 1.
        const float step = static_cast<float>(raw - lastRaw) / static_cast<float>(127 - lastRaw);
        return clampUnit(std::fma(1.0f - c, step, c));
    }
    if (lastRaw < 1)
        return 0.0f;
    const float step = static_cast<float>(raw - lastRaw) / static_cast<float>(lastRaw);
    return clampUnit(std::fma(c, step, c));
}

std::optional<float> applyTakeover(BindingTakeoverState& state, const ParameterTargetIdentity& target,
                                   int raw, float current)
{
    if (!state.hasTarget || !(state.target == target))
    {
        state.target = target;
        state.hasTarget = true;
        state.lastRaw = raw;
        state.hasLastRaw = true;
        return std::nullopt;
    }
    if (!state.hasLastRaw)
    {
        state.lastRaw = raw;
        state.hasLastRaw = true;
        return std::nullopt;
    }
    const float v = scaledTakeover(current, state.lastRaw, raw);
    state.lastRaw = raw;
    return v;
}

} // namespace vren::controller
