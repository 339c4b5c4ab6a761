/*
 * Unit tests for SnapshotPair, which captures two lists of parameter values and morphs between
 * them. The helpers build entries and a pair with both sides captured. The tests then drive
 * setMorph and check the writes it returns: which parameters enter the delta, the tolerance on
 * small continuous moves, exact landing at 0 and 1, clamping of the position, and hysteresis for
 * discrete parameters. They also check the reset after a new capture or restore, and the exclusion
 * of non-finite values. Every test builds its own pair.
 */
#include "SnapshotPair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace vren::core;

namespace
{
// The slot an entry gets when the caller names none.
constexpr SlotSelection voiceSlot{SlotKind::Voice, 0};

// Arguments follow SnapshotEntry's field order: track, slot, parameter id, value, discrete flag.
// The defaults give a continuous parameter on the voice of track 0.
SnapshotEntry entry(const std::string& id, float value, bool discrete = false, int track = 0,
                    SlotSelection slot = voiceSlot)
{
    return {track, slot, id, value, discrete};
}

// Captures both sides so the pair has built its delta before the first step.
SnapshotPair pairOf(std::vector<SnapshotEntry> a, std::vector<SnapshotEntry> b)
{
    SnapshotPair pair;
    pair.capture(SnapshotSlot::A, std::move(a));
    pair.capture(SnapshotSlot::B, std::move(b));
    return pair;
}

// The value written for the single parameter of a pair at a morph position, or nothing.
std::optional<float> step(SnapshotPair& pair, float position)
{
    const auto writes = pair.setMorph(position);
    // Every test using step has exactly one parameter, so more than one write fails here.
    EXPECT_LE(writes.size(), 1u);
    if (writes.empty())
        return std::nullopt;
    return writes.front().value;
}
} // namespace

TEST(SnapshotPair, DeltaHoldsOnlyParametersThatDifferInBothSides)
{
    // Expected outcome: "same" is equal, "tiny" differs by 0.0004 (under 1/1024, about 0.00098),
    // "onlyA" and "onlyB" are one-sided, and "otherSlot" differs in slot, so no pair forms. That
    // leaves "moves" and "switch".
    auto pair = pairOf(
        {
            entry("same", 0.2f),
            entry("tiny", 0.2f),
            entry("onlyA", 0.1f),
            entry("moves", 0.1f),
            entry("otherSlot", 0.1f, false, 0, {SlotKind::Fx, 1}),
            entry("switch", 0.0f, false),
        },
        {
            entry("moves", 0.9f),
            entry("moves", 0.3f), // a later duplicate never wins
            entry("same", 0.2f),
            entry("tiny", 0.2004f),
            entry("onlyB", 0.7f),
            entry("otherSlot", 0.9f, false, 0, {SlotKind::Fx, 2}),
            entry("switch", 1.0f, true),
        });
    ASSERT_EQ(pair.delta.size(), 2u);
    EXPECT_EQ(pair.delta[0].paramId, "moves") << "the delta keeps the order of A";
    // Of the two later "moves" entries, the first one, 0.9, is the one kept.
    EXPECT_EQ(pair.delta[0].b, 0.9f);
    EXPECT_EQ(pair.delta[1].paramId, "switch");
    EXPECT_TRUE(pair.delta[1].discrete) << "discrete in either side";
    // A NaN lastWritten means nothing has been emitted yet, so the first step has no earlier value
    // to compare against.
    EXPECT_TRUE(std::isnan(pair.delta[0].lastWritten));
    EXPECT_TRUE(std::isnan(vren::core::SnapshotPair::Delta{}.lastWritten))
        << "nothing emitted by a new delta";

    const auto writes = pair.setMorph(1.0f);
    ASSERT_EQ(writes.size(), 2u) << "onlyA, onlyB, equal and other-slot parameters never move";
}

TEST(SnapshotPair, OneSideOnlyStoresThePositionAndWritesNothing)
{
    SnapshotPair pair;
    pair.capture(SnapshotSlot::A, {entry("p0", 0.1f)});
    // With one side only, setMorph records the position but has no delta to move.
    EXPECT_TRUE(pair.setMorph(0.7f).empty());
    EXPECT_FLOAT_EQ(pair.morph, 0.7f);
    EXPECT_TRUE(pair.delta.empty());
}

TEST(SnapshotPair, ContinuousMorphSkipsSmallMovesAndLandsExactlyOnTheEnds)
{
    auto pair = pairOf({entry("p", 0.2f)}, {entry("p", 0.8f)});
    // 0.2 + (0.8 - 0.2) × 0.5 = 0.5.
    EXPECT_FLOAT_EQ(step(pair, 0.5f).value(), 0.5f);
    // 0.5005 gives 0.5003, only 0.0003 past the last write.
    EXPECT_FALSE(step(pair, 0.5005f).has_value()) << "a move of 0.0003 is below 1/1024";
    // The ends use exact equality rather than FLOAT_EQ: 1.0 gives exactly 0.8, and 0.0 gives
    // exactly 0.2.
    EXPECT_EQ(step(pair, 1.0f), 0.8f);
    EXPECT_EQ(step(pair, 0.0f), 0.2f);
    // Repeating 0.0 writes nothing because the value has not changed.
    EXPECT_FALSE(step(pair, 0.0f).has_value());
    EXPECT_FALSE(step(pair, -3.0f).has_value()) << "-3 behaves as 0";
    EXPECT_EQ(pair.morph, 0.0f);
    EXPECT_EQ(step(pair, 7.0f), 0.8f) << "7 behaves as 1";
    EXPECT_EQ(pair.morph, 1.0f);
}

TEST(SnapshotPair, EndsAlwaysLandEvenWithinTheTolerance)
{
    // From 0.9995 of the way the remaining move is below 1/1024, but the end must be exact.
    auto pair = pairOf({entry("p", 0.0f)}, {entry("p", 1.0f)});
    ASSERT_TRUE(step(pair, 0.9995f).has_value());
    EXPECT_EQ(step(pair, 1.0f), 1.0f);
}

TEST(SnapshotPair, DiscreteParametersSwitchWithHysteresis)
{
    struct Case
    {
        std::vector<float> path;
        std::vector<std::optional<float>> expected;
    };
    // Only the first side marks "sw" discrete, yet it switches as a discrete parameter. The cases
    // show a dead band: from 0.45 to 0.55 inclusive the current side holds, 0.551 switches to 1.0,
    // and 0.4499 switches back to 0.0. The first step after a capture writes 0.0 at 0.3, 0.45 and
    // 0.5, but 1.0 at 0.9 and 1.0.
    const std::vector<Case> cases{
        {{0.3f, 0.5f, 0.56f, 0.5f, 0.44f}, {0.0f, std::nullopt, 1.0f, std::nullopt, 0.0f}},
        {{0.5f}, {0.0f}}, // first step after a capture writes A: not latched yet
        {{0.45f, 0.55f, 0.551f}, {0.0f, std::nullopt, 1.0f}},
        {{1.0f, 0.45f, 0.4499f}, {1.0f, std::nullopt, 0.0f}},
        {{0.9f, 0.0f}, {1.0f, 0.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.path));
        auto pair = pairOf({entry("sw", 0.0f, true)}, {entry("sw", 1.0f)});
        for (std::size_t i = 0; i < c.path.size(); ++i)
            EXPECT_EQ(step(pair, c.path[i]), c.expected[i]) << "at " << c.path[i];
    }
}

TEST(SnapshotPair, RecaptureAndRestoreResetWhatWasWritten)
{
    auto pair = pairOf({entry("p", 0.2f)}, {entry("p", 0.8f)});
    // At 0.5 the write is 0.5.
    ASSERT_TRUE(step(pair, 0.5f).has_value());
    pair.capture(SnapshotSlot::B, {entry("p", 0.6f)});
    EXPECT_FLOAT_EQ(pair.morph, 0.5f) << "capturing does not move the morph";
    // The new delta runs from 0.2 to 0.6, so position 0.5 gives 0.4.
    EXPECT_FLOAT_EQ(step(pair, 0.5f).value(), 0.4f) << "first step after a capture emits again";

    // A position of 1.4 clamps to 1. The rebuilt delta has emitted nothing, so stepping to 1.0
    // writes 1.0 again.
    pair.restore({entry("p", 0.0f)}, true, {entry("p", 1.0f)}, true, 1.4f);
    EXPECT_EQ(pair.morph, 1.0f);
    EXPECT_EQ(pair.delta.size(), 1u);
    EXPECT_EQ(step(pair, 1.0f), 1.0f);

    // With hasA false there is only one side, so no delta is built, and -0.5 clamps to 0.
    pair.restore({}, false, {entry("p", 1.0f)}, true, -0.5f);
    EXPECT_EQ(pair.morph, 0.0f);
    EXPECT_TRUE(pair.delta.empty());

    pair.clear();
    EXPECT_FALSE(pair.hasA || pair.hasB);
    EXPECT_TRUE(pair.a.empty() && pair.b.empty() && pair.delta.empty());
    EXPECT_EQ(pair.morph, 0.0f);
}

TEST(SnapshotPair, WritesCarryTrackSlotAndIdInDeltaOrder)
{
    const SlotSelection fx2{SlotKind::Fx, 2};
    // The writes follow the order of the first list, "a" then "b". At 0.25, "a" goes from 0 to
    // 0.25 and "b" from 1 to 0.75, and each write carries its own track and slot.
    auto pair = pairOf({entry("a", 0.0f, false, 7, fx2), entry("b", 1.0f, false, 3)},
                       {entry("b", 0.0f, false, 3), entry("a", 1.0f, false, 7, fx2)});
    const auto writes = pair.setMorph(0.25f);
    const std::vector<MorphWrite> expected{{7, fx2, "a", 0.25f}, {3, voiceSlot, "b", 0.75f}};
    EXPECT_EQ(writes, expected);
}

namespace
{
// What a plugin or a broken controller can report instead of a number.
const std::vector<float> nonFiniteValues{std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity()};
} // namespace

TEST(SnapshotPair, NonFiniteEntriesNeverEnterEitherSide)
{
    for (const float bad : nonFiniteValues)
    {
        SCOPED_TRACE(bad);
        // "p" is dropped from the first list, and the non-finite "q" from the second.
        const std::vector<SnapshotEntry> sideA{entry("p", bad), entry("q", 0.1f)};
        // A dropped first entry lets a later duplicate of the same parameter stand in for it.
        const std::vector<SnapshotEntry> sideB{entry("p", 0.9f), entry("q", bad), entry("q", 0.6f)};
        const std::vector<SnapshotEntry> keptA{entry("q", 0.1f)};
        const std::vector<SnapshotEntry> keptB{entry("p", 0.9f), entry("q", 0.6f)};

        auto captured = pairOf(sideA, sideB);
        SnapshotPair restored;
        // restore must drop the same entries as capture and must also clamp a non-finite position
        // into 0..1.
        restored.restore(sideA, true, sideB, true, bad);
        EXPECT_GE(restored.morph, 0.0f);
        EXPECT_LE(restored.morph, 1.0f);

        for (auto* pair : {&captured, &restored})
        {
            EXPECT_EQ(pair->a, keptA);
            EXPECT_EQ(pair->b, keptB);
            // At 1.0, "q" moves from 0.1 to 0.6.
            const auto writes = pair->setMorph(1.0f);
            const std::vector<MorphWrite> expected{{0, voiceSlot, "q", 0.6f}};
            EXPECT_EQ(writes, expected) << "p is left only in B, so it never moves";
        }
    }
}

TEST(SnapshotPair, NonFinitePositionChangesNothing)
{
    for (const float bad : nonFiniteValues)
    {
        SCOPED_TRACE(bad);
        auto pair =
            pairOf({entry("p", 0.2f), entry("sw", 0.0f, true)}, {entry("p", 0.8f), entry("sw", 1.0f)});
        // At 0.6, "p" is written as 0.56, and "sw" switches to 1.0 because 0.6 is past 0.55.
        ASSERT_EQ(pair.setMorph(0.6f).size(), 2u);

        // A non-finite position neither writes anything nor replaces the stored 0.6.
        EXPECT_TRUE(pair.setMorph(bad).empty());
        EXPECT_EQ(pair.morph, 0.6f);
        EXPECT_TRUE(pair.delta[1].latched) << "the discrete parameter keeps its side";

        const auto writes = pair.setMorph(0.0f);
        // At 0.0, "p" returns to 0.2, and "sw", now below 0.45, returns to 0.0.
        const std::vector<MorphWrite> expected{{0, voiceSlot, "p", 0.2f}, {0, voiceSlot, "sw", 0.0f}};
        EXPECT_EQ(writes, expected) << "a finite position still moves everything";
    }
}

TEST(SnapshotPair, GlideBetweenExtremeEndsStaysFiniteAndBetweenThem)
{
    constexpr float big = std::numeric_limits<float>::max();
    struct Case
    {
        float a;
        float b;
    };
    // b - a overflows a float for the first two.
    const std::vector<Case> cases{{-big, big}, {big, -big}, {-big, 0.0f}, {big, big / 2.0f}};
    for (const auto& c : cases)
    {
        for (const float position : {0.001f, 0.25f, 0.5f, 0.75f, 0.999f})
        {
            SCOPED_TRACE(::testing::Message() << c.a << " -> " << c.b << " at " << position);
            auto pair = pairOf({entry("p", c.a)}, {entry("p", c.b)});
            const auto v = step(pair, position);
            ASSERT_TRUE(v.has_value());
            ASSERT_TRUE(std::isfinite(*v));
            // The reference value is computed in double, where arithmetic on ±max stays finite,
            // then rounded to float.
            const double exact =
                static_cast<double>(c.a) + (static_cast<double>(c.b) - static_cast<double>(c.a)) * position;
            EXPECT_FLOAT_EQ(*v, static_cast<float>(exact));
        }
    }
}

TEST(SnapshotPair, SidesSetDirectlyStillNeverWriteANonFiniteValue)
{
    for (const float bad : nonFiniteValues)
    {
        SCOPED_TRACE(bad);
        SnapshotPair pair;
        // Sides assigned directly bypass capture's filtering. rebuildDelta_ must still keep "p"
        // and "q" out of the delta, since each has a non-finite side.
        pair.a = {entry("p", bad), entry("q", 0.0f), entry("r", 0.0f)};
        pair.b = {entry("p", 0.5f), entry("q", bad), entry("r", 1.0f)};
        pair.hasA = pair.hasB = true;
        pair.rebuildDelta_();

        for (const float position : {0.0f, 0.5f, 1.0f})
        {
            // Only "r" moves, to 0, 0.5 and 1 in turn.
            const auto writes = pair.setMorph(position);
            ASSERT_EQ(writes.size(), 1u) << "at " << position;
            EXPECT_EQ(writes[0].paramId, "r");
        }
    }
}
