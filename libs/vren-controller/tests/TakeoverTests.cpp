/*
 * Checks the relative decoders against a table, scaledTakeover at its ends and clamps, and how
 * applyTakeover learns the knob: on first contact, on each change of target and after hasLastRaw
 * is cleared.
 */
#include "Takeover.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vren::controller;

TEST(Takeover, DecodeRelativeByMode)
{
    struct Case
    {
        ValueMode mode;
        int raw;
        int step;
    };
    // Raw 200 and -1 lie outside 0–127 and mode 9 is unknown, so all three give 0.
    const std::vector<Case> cases{
        {ValueMode::RelativeTwosComplement, 127, -1}, {ValueMode::RelativeTwosComplement, 1, 1},
        {ValueMode::RelativeTwosComplement, 64, -64}, {ValueMode::RelativeTwosComplement, 63, 63},
        {ValueMode::RelativeSignBit, 65, -1},         {ValueMode::RelativeSignBit, 3, 3},
        {ValueMode::RelativeSignBit, 64, 0},          {ValueMode::RelativeSignBit, 127, -63},
        {ValueMode::RelativeOffset64, 60, -4},        {ValueMode::RelativeOffset64, 64, 0},
        {ValueMode::RelativeOffset64, 127, 63},       {ValueMode::RelativeOffset64, 200, 0},
        {ValueMode::RelativeTwosComplement, -1, 0},   {static_cast<ValueMode>(9), 10, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(c.mode) << " raw " << c.raw);
        EXPECT_EQ(decodeRelative(c.mode, c.raw), c.step);
    }
    for (int raw = 0; raw <= 127; ++raw)
        EXPECT_EQ(decodeRelative(ValueMode::Absolute, raw), 0);
}

TEST(Takeover, ScaledTakeoverMeetsTheKnobAtBothEnds)
{
    struct Case
    {
        float current;
        int lastRaw, raw;
        float expected;
    };
    // First row: from 64 the knob has 63 steps left, so a rise of 32 adds 32/63 of the remaining
    // 0.5.
    const std::vector<Case> cases{
        {0.5f, 64, 96, 0.5f + 0.5f * 32.0f / 63.0f},
        {0.5f, 64, 32, 0.25f},
        {0.25f, 32, 0, 0.0f},
        {0.8f, 127, 100, 0.8f * 100.0f / 127.0f},
        {0.3f, 90, 127, 1.0f},
        {0.6f, 127, 127, 0.6f}, // same position: the current value, unchanged
        {1.3f, 50, 50, 1.0f},   // out-of-range current is clamped
        {-0.2f, 50, 50, 0.0f},
        {0.5f, 127, 128, 1.0f}, // already at the top
        {0.5f, 0, -1, 0.0f},    // already at the bottom
        {0.4f, 10, 255, 1.0f},  // overshoot clamps
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.current << " from " << c.lastRaw << " to " << c.raw);
        EXPECT_NEAR(scaledTakeover(c.current, c.lastRaw, c.raw), c.expected, 1e-6f);
    }
    // EXPECT_EQ, not EXPECT_NEAR: the ends must come out exactly, since raw 0 makes the step -1
    // and raw 127 makes it 1.
    EXPECT_EQ(scaledTakeover(0.37f, 20, 0), 0.0f) << "knob at 0 means exactly 0";
    EXPECT_EQ(scaledTakeover(0.37f, 20, 127), 1.0f) << "knob at 127 means exactly 1";
}

TEST(Takeover, FirstMessageForATargetOnlyLearnsTheKnob)
{
    BindingTakeoverState state;
    const ParameterTargetIdentity first{2, 1, 0, "p3"};

    EXPECT_FALSE(applyTakeover(state, first, 64, 0.5f).has_value());
    EXPECT_TRUE(state.hasTarget);
    EXPECT_EQ(state.lastRaw, 64);

    const auto moved = applyTakeover(state, first, 96, 0.5f);
    ASSERT_TRUE(moved.has_value());
    // 0.5 + 0.5 × 32/63 ≈ 0.754, scaled from the learned position 64.
    EXPECT_NEAR(*moved, 0.754f, 0.001f);
    EXPECT_EQ(state.lastRaw, 96);

    // Any field of the identity makes a new target: learn again, no jump.
    for (const auto& other : {ParameterTargetIdentity{3, 1, 0, "p3"}, ParameterTargetIdentity{3, 0, 0, "p3"},
                              ParameterTargetIdentity{3, 0, 1, "p3"}, ParameterTargetIdentity{3, 0, 1, "p4"}})
    {
        // Each identity differs from the one before it in one field, so every pass counts as a new
        // target and only learns raw 10.
        EXPECT_FALSE(applyTakeover(state, other, 10, 0.9f).has_value());
        EXPECT_EQ(state.target, other);
        EXPECT_EQ(state.lastRaw, 10);
    }

    // Clearing hasLastRaw while keeping the target takes the second learning branch.
    state.hasLastRaw = false;
    EXPECT_FALSE(applyTakeover(state, state.target, 20, 0.9f).has_value());
    EXPECT_TRUE(state.hasLastRaw);
    // Going from 20 to 0 makes the step -20/20 = -1, so the result is exactly 0 whatever the
    // current value.
    EXPECT_NEAR(applyTakeover(state, state.target, 0, 0.9f).value(), 0.0f, 0.0f);
}
