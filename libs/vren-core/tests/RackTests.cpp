/*
 * Unit tests for Rack and Track, run under GoogleTest. They cover the defaults of a new rack and
 * slot, the range checks on track indices, and the round trip of TargetType names. They also cover
 * the Track helpers that cycle, look up, reorder and reselect slots in a track's voice and effect
 * chain. Each test builds its own Rack or Track, so no state is shared between tests.
 */
#include "Rack.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace vren::core;

namespace
{
// Builds effect slots that differ only by name, so chainNames can read a chain's order back as a
// list of names.
Slot fxNamed(const std::string& name)
{
    Slot s;
    s.kind = SlotKind::Fx;
    s.name = name;
    s.targetType = TargetType::VstFx;
    return s;
}

// Collects the effect names in chain order so that a whole reorder can be compared in one
// EXPECT_EQ.
std::vector<std::string> chainNames(const Track& t)
{
    std::vector<std::string> names;
    for (const auto& s : t.fx)
        names.push_back(s.name);
    return names;
}

// Returns the message of the std::out_of_range that the callable throws. Any other exception type
// is not caught here and leaves the test. If nothing is thrown, it returns "no exception", so the
// failed expectation prints something readable.
template <class F>
std::string outOfRangeMessage(F&& f)
{
    try
    {
        f();
    }
    catch (const std::out_of_range& e)
    {
        return e.what();
    }
    return "no exception";
}
} // namespace

TEST(Rack, NewRackHasSixteenEmptyTracksWithTrackZeroSelected)
{
    const Rack rack;
    EXPECT_EQ(rack.selectedTrack, 0);
    for (int i = 0; i < Rack::trackCount; ++i)
    {
        // Labels any failure inside the loop with the track number.
        SCOPED_TRACE(i);
        const auto& t = rack.track(i);
        EXPECT_EQ(t.index, i);
        EXPECT_FALSE(t.voice.has_value());
        EXPECT_TRUE(t.fx.empty());
        // A new track has the voice selected at index 0 even though it holds no voice.
        EXPECT_EQ(t.selected, (SlotSelection{SlotKind::Voice, 0}));
        EXPECT_EQ(t.selectedPage, 0);
        EXPECT_FALSE(t.muted);
        EXPECT_FALSE(t.soloed);
    }
    const Slot defaults;
    EXPECT_EQ(defaults.inputChannelBase, -1);
    EXPECT_EQ(defaults.targetType, TargetType::Empty);
}

TEST(Rack, OutOfRangeTracksThrowAndLeaveTheSelection)
{
    Rack rack;
    // Selecting 5 first gives the later check meaning: a failed call that fell back to 0 would
    // show up.
    rack.setSelectedTrack(5);
    // 16 is one past the last valid index. The last value is the smallest int, written as
    // -2147483647 - 1 because the literal 2147483648 is not an int.
    for (int bad : {16, -1, 1000, -2147483647 - 1})
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(outOfRangeMessage([&] { rack.track(bad); }), "Rack::track index out of range");
        // std::as_const routes the call through the const overload of track, which must throw the
        // same message.
        EXPECT_EQ(outOfRangeMessage([&] { std::as_const(rack).track(bad); }),
                  "Rack::track index out of range");
        EXPECT_EQ(outOfRangeMessage([&] { rack.setSelectedTrack(bad); }),
                  "Rack::setSelectedTrack index out of range");
        EXPECT_EQ(rack.selectedTrack, 5);
    }
    // 15, the last index, is still accepted after all the rejected ones.
    rack.setSelectedTrack(15);
    EXPECT_EQ(rack.selectedTrack, 15);
}

TEST(Rack, TargetTypeWordsRoundTripAndUnknownsAreEmpty)
{
    // Every enumerator value from 0 to 9 must map to a name and back to itself.
    for (int v = 0; v <= 9; ++v)
    {
        SCOPED_TRACE(v);
        const auto type = static_cast<TargetType>(v);
        EXPECT_EQ(targetTypeFromName(targetTypeName(type)), type);
    }
    EXPECT_EQ(targetTypeName(TargetType::AudioInput), "AudioInput");
    // Values outside the enumerators, large or negative, are named "Empty". Words that are not
    // recognised, here "vstfx" and the empty string, read back as Empty.
    EXPECT_EQ(targetTypeName(static_cast<TargetType>(42)), "Empty");
    EXPECT_EQ(targetTypeName(static_cast<TargetType>(-1)), "Empty");
    EXPECT_EQ(targetTypeFromName("vstfx"), TargetType::Empty);
    EXPECT_EQ(targetTypeFromName(""), TargetType::Empty);
}

TEST(Track, CycleFxWalksTheChainAndWraps)
{
    Track t;
    t.fx = {fxNamed("A"), fxNamed("B"), fxNamed("C")};
    // A non-zero page shows that each cycle resets the page to 0.
    t.selectedPage = 3;
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i)
    {
        t.cycleFx();
        ASSERT_EQ(t.selected.kind, SlotKind::Fx);
        seen.push_back(t.selected.index);
        EXPECT_EQ(t.selectedPage, 0);
    }
    // Starting from the default voice selection, the cycles visit effects 0, 1 and 2, and the
    // fourth wraps back to 0.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0}));
}

TEST(Track, CycleFxOnAnEmptyChainChangesNothing)
{
    Track t;
    t.voice = Slot{};
    // With a voice present but no effects, cycling leaves both the voice selection and page 2 as
    // they were.
    t.selectedPage = 2;
    t.cycleFx();
    EXPECT_EQ(t.selected, (SlotSelection{SlotKind::Voice, 0}));
    EXPECT_EQ(t.selectedPage, 2);
}

TEST(Track, SelectedSlotFollowsTheChainAndGoesNullWhenStale)
{
    Track t;
    EXPECT_EQ(t.selectedSlotPtr(), nullptr) << "voice selected but the track has none";

    t.voice = Slot{};
    t.voice->name = "Synth";
    ASSERT_NE(t.selectedSlotPtr(), nullptr);
    EXPECT_EQ(t.selectedSlotPtr()->name, "Synth");

    t.fx = {fxNamed("A"), fxNamed("B"), fxNamed("C")};
    t.selected = {SlotKind::Fx, 2};
    EXPECT_EQ(t.selectedSlotPtr()->name, "C");
    // After pop_back the chain holds two entries, so the selection {Fx, 2} is stale and yields
    // null rather than a dangling slot.
    t.fx.pop_back();
    EXPECT_EQ(t.selectedSlotPtr(), nullptr);
    EXPECT_EQ(t.slotAt({SlotKind::Fx, -1}), nullptr);
    EXPECT_EQ(t.slotAt({SlotKind::Fx, 1})->name, "B");
    EXPECT_EQ(t.slotAt({SlotKind::Voice, 99})->name, "Synth") << "the voice ignores the index";
}

TEST(Track, MoveFxReordersOrIgnoresBadPositions)
{
    struct Case
    {
        int from, to;
        std::vector<std::string> expected;
    };
    // Each case takes the effect out at from and reinserts it at to. For example, {0, 2} removes A
    // from A B C and puts it last, giving B C A. Equal positions change nothing, and a position
    // outside 0..2 on either side leaves the chain untouched.
    const std::vector<Case> cases{
        {0, 2, {"B", "C", "A"}},  {2, 0, {"C", "A", "B"}},  {0, 1, {"B", "A", "C"}},
        {1, 0, {"B", "A", "C"}},  {1, 1, {"A", "B", "C"}},  {0, 3, {"A", "B", "C"}},
        {-1, 0, {"A", "B", "C"}}, {0, -1, {"A", "B", "C"}}, {3, 0, {"A", "B", "C"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "moveFx(" << c.from << ", " << c.to << ")");
        Track t;
        t.fx = {fxNamed("A"), fxNamed("B"), fxNamed("C")};
        // The selection and page are set to non-defaults to show that moveFx touches neither.
        // After a move, {Fx, 1} names whatever slot now sits at position 1.
        t.selected = {SlotKind::Fx, 1};
        t.selectedPage = 4;
        t.moveFx(c.from, c.to);
        EXPECT_EQ(chainNames(t), c.expected);
        EXPECT_EQ(t.selected, (SlotSelection{SlotKind::Fx, 1})) << "the caller re-selects";
        EXPECT_EQ(t.selectedPage, 4);
    }
}

TEST(Track, SelectFirstAvailablePrefersTheVoice)
{
    Track withEffectsOnly;
    withEffectsOnly.fx = {fxNamed("A")};
    withEffectsOnly.selectedPage = 2;
    // With only effects, the first effect is chosen and the page drops from 2 to 0.
    withEffectsOnly.selectFirstAvailable_();
    EXPECT_EQ(withEffectsOnly.selected, (SlotSelection{SlotKind::Fx, 0}));
    EXPECT_EQ(withEffectsOnly.selectedPage, 0);

    // The copy keeps the effect chain and adds a voice, which then wins over effect 0.
    Track withVoice = withEffectsOnly;
    withVoice.voice = Slot{};
    withVoice.selectFirstAvailable_();
    EXPECT_EQ(withVoice.selected, (SlotSelection{SlotKind::Voice, 0}));

    Track empty;
    // A track with nothing falls back to the voice at 0, although no voice exists, replacing the
    // stale {Fx, 3}.
    empty.selected = {SlotKind::Fx, 3};
    empty.selectFirstAvailable_();
    EXPECT_EQ(empty.selected, (SlotSelection{SlotKind::Voice, 0}));
}
