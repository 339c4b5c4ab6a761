/*
 * Drives RackController through a fixture holding a rack, a recording sink and a controller bound
 * to both. Each test checks a command's effect on the model and the exact sequence of sink calls.
 * A second group rebuilds that setup for each non-finite value and shows that NaN and infinities
 * are neither stored, sent, captured nor restored, while a bad track number still throws.
 */
#include "RackController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vren::core;

namespace
{
// One recorded sink call; the defaulted equality lets whole call lists be compared in order.
struct SinkCall
{
    int track;
    SlotSelection slot;
    std::string paramId;
    float value;

    friend bool operator==(const SinkCall&, const SinkCall&) = default;
};

// Keeps every call in arrival order and does nothing else.
class RecordingSink : public IParameterSink
{
public:
    void setParameterValue(int track, const SlotSelection& slot, const std::string& paramId,
                           float value) override
    {
        calls.push_back({track, slot, paramId, value});
    }
    std::vector<SinkCall> calls;
};

// A slot with the plugin target type of its kind and the given stored values.
Slot pluginSlot(SlotKind kind, std::map<std::string, float> parameters = {})
{
    Slot s;
    s.kind = kind;
    s.targetType = kind == SlotKind::Voice ? TargetType::VstInstrument : TargetType::VstFx;
    s.parameters = std::move(parameters);
    return s;
}

constexpr SlotSelection voiceSlot{SlotKind::Voice, 0};
SlotSelection fxSlot(int i)
{
    return {SlotKind::Fx, i};
}

// Members are built in declaration order, so the rack and sink exist before the controller takes
// them.
struct ControllerFixture : ::testing::Test
{
    Rack rack;
    RecordingSink sink;
    RackController controller{rack, &sink};

    Track& selected() { return rack.track(rack.selectedTrack); }
};
} // namespace

TEST_F(ControllerFixture, SelectTrackStoresOrThrowsWithoutChangingTheSelection)
{
    // Preset so the test shows that SelectTrack leaves the track's own selection alone.
    rack.track(3).selected = fxSlot(1);
    controller.apply(SelectTrack{3});
    EXPECT_EQ(rack.selectedTrack, 3);
    EXPECT_EQ(rack.track(3).selected, fxSlot(1)) << "a track's own selection is untouched";

    // try and catch rather than EXPECT_THROW, so the message text can be checked.
    try
    {
        controller.apply(SelectTrack{16});
        FAIL() << "expected an exception";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "Rack::setSelectedTrack index out of range");
    }
    // setSelectedTrack throws before storing, so track 3 stays selected.
    EXPECT_EQ(rack.selectedTrack, 3);
}

TEST_F(ControllerFixture, SlotAndPageSelectionCommands)
{
    controller.apply(SelectTrack{2});
    auto& t = selected();
    t.fx = {pluginSlot(SlotKind::Fx), pluginSlot(SlotKind::Fx)};

    // Page 5 shows that an ignored SelectFxSlot keeps the page.
    t.selectedPage = 5;
    controller.apply(SelectFxSlot{2});
    EXPECT_EQ(t.selected, voiceSlot) << "index past the chain is ignored";
    EXPECT_EQ(t.selectedPage, 5);
    controller.apply(SelectFxSlot{-1});
    EXPECT_EQ(t.selected, voiceSlot);

    controller.apply(SelectFxSlot{1});
    EXPECT_EQ(t.selected, fxSlot(1));
    EXPECT_EQ(t.selectedPage, 0);

    // From effect 1 in a chain of two, cycling wraps to 0.
    controller.apply(CycleFxSlot{});
    EXPECT_EQ(t.selected, fxSlot(0));

    controller.apply(SelectPage{-7});
    EXPECT_EQ(t.selectedPage, -7) << "pages are stored without a range test";

    controller.apply(SelectVoiceSlot{});
    EXPECT_EQ(t.selected, voiceSlot) << "selected even though the track has no voice";
    EXPECT_EQ(t.selectedPage, 0);

    // Track 9 has no effects, so cycleFx returns without changing the selection.
    auto& empty = rack.track(9);
    controller.apply(SelectTrack{9});
    controller.apply(CycleFxSlot{});
    EXPECT_EQ(empty.selected, voiceSlot);
    // No selection command reaches the sink.
    EXPECT_TRUE(sink.calls.empty());
}

TEST_F(ControllerFixture, SetParameterStoresAndAlwaysReachesTheSink)
{
    rack.track(4).voice = pluginSlot(SlotKind::Voice);
    rack.track(4).fx = {pluginSlot(SlotKind::Fx, {{"p1", 0.1f}})};

    controller.apply(SetParameter{4, voiceSlot, "p0", 0.25f});
    controller.apply(SetParameter{4, fxSlot(0), "p1", 0.75f});
    // Copied after the two valid sets, so the comparison covers only the call for the missing
    // slot.
    const Rack before = rack;
    controller.apply(SetParameter{4, fxSlot(3), "p2", 0.5f}); // no such slot

    EXPECT_EQ(rack.track(4).voice->parameters.at("p0"), 0.25f);
    EXPECT_EQ(rack.track(4).fx[0].parameters.at("p1"), 0.75f);
    EXPECT_EQ(rack, before) << "a missing slot leaves the rack unchanged";
    const std::vector<SinkCall> expected{
        {4, voiceSlot, "p0", 0.25f}, {4, fxSlot(0), "p1", 0.75f}, {4, fxSlot(3), "p2", 0.5f}};
    EXPECT_EQ(sink.calls, expected);

    // The track is looked up first, so track 16 throws.
    EXPECT_THROW(controller.apply(SetParameter{16, voiceSlot, "p0", 0.5f}), std::out_of_range);
}

TEST_F(ControllerFixture, SetParameterWithoutASinkOnlyStores)
{
    // Built with a null sink: setStoredValue_ checks for it and only stores.
    RackController bare{rack, nullptr};
    rack.track(0).voice = pluginSlot(SlotKind::Voice);
    bare.apply(SetParameter{0, voiceSlot, "p3", 0.4f});
    EXPECT_EQ(rack.track(0).voice->parameters.at("p3"), 0.4f);
}

TEST_F(ControllerFixture, BypassMuteSoloAndMetadata)
{
    rack.track(1).fx = {pluginSlot(SlotKind::Fx)};
    controller.apply(SetBypass{1, fxSlot(0), true});
    EXPECT_TRUE(rack.track(1).fx[0].bypassed);
    controller.apply(SetBypass{1, fxSlot(5), true}); // absent: nothing
    // The track has no voice; bypassing it does not create one.
    controller.apply(SetBypass{1, voiceSlot, true});
    EXPECT_FALSE(rack.track(1).voice.has_value());

    controller.apply(ToggleMuteTrack{7});
    EXPECT_TRUE(rack.track(7).muted);
    controller.apply(ToggleMuteTrack{7});
    EXPECT_FALSE(rack.track(7).muted);
    controller.apply(ToggleSoloTrack{15});
    EXPECT_TRUE(rack.track(15).soloed);

    const Rack before = rack;
    controller.apply(RequestMetadata{});
    EXPECT_EQ(rack, before);
    EXPECT_TRUE(sink.calls.empty()) << "bypass, mute and solo never reach the sink";

    // Each command names a track outside 0–15: -1, 16 and 99.
    for (const Command& bad : {Command{SetBypass{-1, voiceSlot, true}}, Command{ToggleMuteTrack{16}},
                               Command{ToggleSoloTrack{99}}})
        EXPECT_THROW(controller.apply(bad), std::out_of_range);
}

TEST_F(ControllerFixture, CaptureFromModelListsEveryStoredParameterInOrder)
{
    // Keys inserted out of order come back sorted, since parameters is a std::map.
    rack.track(2).voice = pluginSlot(SlotKind::Voice, {{"p1", 0.3f}, {"p0", 0.5f}});
    rack.track(2).fx = {pluginSlot(SlotKind::Fx), pluginSlot(SlotKind::Fx, {{"p9", 0.9f}})};
    rack.track(0).fx = {pluginSlot(SlotKind::Fx, {{"x", 0.2f}})};

    controller.apply(CaptureSnapshot{SnapshotSlot::A});
    // Track 0 comes before track 2 and the voice before effects; the empty effect slot 0 of track
    // 2 adds nothing.
    const std::vector<SnapshotEntry> expected{
        {0, fxSlot(0), "x", 0.2f, false},
        {2, voiceSlot, "p0", 0.5f, false},
        {2, voiceSlot, "p1", 0.3f, false},
        {2, fxSlot(1), "p9", 0.9f, false},
    };
    EXPECT_EQ(controller.snapshots().a, expected);
    EXPECT_TRUE(controller.snapshots().hasA);
    // Capturing A sets hasA only.
    EXPECT_FALSE(controller.snapshots().hasB);
}

TEST_F(ControllerFixture, CaptureUsesTheInstalledSourceAndMorphWritesSlotsAndSink)
{
    rack.track(3).voice = pluginSlot(SlotKind::Voice, {{"p0", 0.0f}});
    int calls = 0;
    float captured = 0.2f;
    // The source counts its calls and reads captured when called, so A holds 0.2 and B holds 0.8.
    // It also names effect slot 0, which track 3 lacks.
    controller.setSnapshotSource(
        [&]
        {
            ++calls;
            return std::vector<SnapshotEntry>{{3, voiceSlot, "p0", captured, false},
                                              {3, fxSlot(0), "p1", captured, false}};
        });
    controller.apply(CaptureSnapshot{SnapshotSlot::A});
    captured = 0.8f;
    controller.apply(CaptureSnapshot{SnapshotSlot::B});
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(rack.track(3).voice->parameters.at("p0"), 0.0f) << "capturing writes nothing";
    EXPECT_TRUE(sink.calls.empty());

    // Both entries differ by 0.6, so halfway gives 0.2 + 0.6 × 0.5 = 0.5 for each. They are
    // written in A's order: the voice first, then the effect.
    controller.apply(SetMorph{0.5f});
    EXPECT_FLOAT_EQ(rack.track(3).voice->parameters.at("p0"), 0.5f);
    ASSERT_EQ(sink.calls.size(), 2u) << "the missing effect slot still reaches the sink";
    EXPECT_EQ(sink.calls[1].slot, fxSlot(0));
    EXPECT_FLOAT_EQ(controller.snapshots().morph, 0.5f);

    sink.calls.clear();
    // The value matches the last write within tolerance and 0.5 is not an end, so nothing is
    // emitted.
    controller.apply(SetMorph{0.5f});
    EXPECT_TRUE(sink.calls.empty()) << "an unchanged position writes nothing";
}

TEST_F(ControllerFixture, MorphWritesBeforeABadTrackStayApplied)
{
    rack.track(0).voice = pluginSlot(SlotKind::Voice);
    // Track 20 is outside the rack; its delta follows the track 0 one, in A's order.
    controller.restoreSnapshots({{0, voiceSlot, "p0", 0.0f, false}, {20, voiceSlot, "p0", 0.0f, false}}, true,
                                {{0, voiceSlot, "p0", 1.0f, false}, {20, voiceSlot, "p0", 1.0f, false}}, true,
                                0.0f);
    EXPECT_THROW(controller.apply(SetMorph{1.0f}), std::out_of_range);
    // The track 0 write landed before the exception from track 20.
    EXPECT_EQ(rack.track(0).voice->parameters.at("p0"), 1.0f);
    // Only the track 0 write reached the sink.
    EXPECT_EQ(sink.calls.size(), 1u);
}

namespace
{
// What a plugin or a broken controller can report instead of a number.
const std::vector<float> nonFiniteValues{std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity()};
} // namespace

// A fresh rack, sink and controller for each value, so one case cannot leak into the next.
TEST(RackControllerNonFinite, SetParameterStoresNothingAndSendsNothing)
{
    for (const float bad : nonFiniteValues)
    {
        SCOPED_TRACE(bad);
        Rack rack;
        RecordingSink sink;
        RackController controller{rack, &sink};
        rack.track(4).voice = pluginSlot(SlotKind::Voice, {{"p0", 0.3f}});
        rack.track(4).fx = {pluginSlot(SlotKind::Fx)};
        const Rack before = rack;

        controller.apply(SetParameter{4, voiceSlot, "p0", bad}); // an existing value
        controller.apply(SetParameter{4, fxSlot(0), "p1", bad}); // a value not stored yet
        controller.apply(SetParameter{4, fxSlot(2), "p1", bad}); // a missing slot, which the sink would get
        EXPECT_EQ(rack, before);
        EXPECT_TRUE(sink.calls.empty());
        // The track lookup comes before the finiteness test.
        EXPECT_THROW(controller.apply(SetParameter{16, voiceSlot, "p0", bad}), std::out_of_range)
            << "a bad track is still reported";

        // After the rejections, a finite value is stored and sent as usual.
        controller.apply(SetParameter{4, voiceSlot, "p0", 0.6f});
        EXPECT_EQ(rack.track(4).voice->parameters.at("p0"), 0.6f);
        const std::vector<SinkCall> expected{{4, voiceSlot, "p0", 0.6f}};
        EXPECT_EQ(sink.calls, expected);
    }
}

TEST(RackControllerNonFinite, SetMorphDoesNothing)
{
    for (const float bad : nonFiniteValues)
    {
        SCOPED_TRACE(bad);
        Rack rack;
        RecordingSink sink;
        RackController controller{rack, &sink};
        rack.track(1).voice = pluginSlot(SlotKind::Voice, {{"p0", 0.2f}});
        controller.restoreSnapshots({{1, voiceSlot, "p0", 0.2f, false}}, true,
                                    {{1, voiceSlot, "p0", 0.8f, false}}, true, 0.0f);
        // One write of 0.5, so the later checks start from a known morph.
        controller.apply(SetMorph{0.5f});
        ASSERT_EQ(sink.calls.size(), 1u);
        const Rack before = rack;

        // setMorph returns before storing a non-finite position, so morph stays 0.5.
        controller.apply(SetMorph{bad});
        EXPECT_EQ(rack, before);
        EXPECT_EQ(sink.calls.size(), 1u);
        EXPECT_EQ(controller.snapshots().morph, 0.5f);

        controller.apply(SetMorph{1.0f});
        // 1.0 is the B end, where B's value is written exactly.
        EXPECT_EQ(rack.track(1).voice->parameters.at("p0"), 0.8f);
        ASSERT_EQ(sink.calls.size(), 2u);
        EXPECT_EQ(sink.calls[1], (SinkCall{1, voiceSlot, "p0", 0.8f}));
    }
}

TEST(RackControllerNonFinite, CapturedAndRestoredSnapshotsHoldOnlyFiniteValues)
{
    for (const float bad : nonFiniteValues)
    {
        SCOPED_TRACE(bad);
        Rack rack;
        RecordingSink sink;
        RackController controller{rack, &sink};
        // The slot holds a non-finite value put there directly.
        rack.track(2).voice = pluginSlot(SlotKind::Voice, {{"p0", bad}, {"p1", 0.1f}});

        // From the model: a value that reached a slot some other way is not captured.
        controller.apply(CaptureSnapshot{SnapshotSlot::A});
        const std::vector<SnapshotEntry> fromModel{{2, voiceSlot, "p1", 0.1f, false}};
        // capture drops the non-finite p0, leaving only p1.
        EXPECT_EQ(controller.snapshots().a, fromModel);

        // From an installed source, which reads the plugins.
        controller.setSnapshotSource(
            [bad] {
                return std::vector<SnapshotEntry>{{2, voiceSlot, "p0", 0.9f, false},
                                                  {2, voiceSlot, "p1", bad, false}};
            });
        controller.apply(CaptureSnapshot{SnapshotSlot::B});
        const std::vector<SnapshotEntry> fromSource{{2, voiceSlot, "p0", 0.9f, false}};
        EXPECT_EQ(controller.snapshots().b, fromSource);
        // A holds only p1 and B only p0, so the delta is empty.
        controller.apply(SetMorph{1.0f});
        EXPECT_TRUE(sink.calls.empty()) << "no parameter is in both sides with a finite value";

        // The restored morph is clamped: NaN and -infinity become 0, and +infinity becomes 1.
        controller.restoreSnapshots(
            {{2, voiceSlot, "p0", bad, false}, {2, voiceSlot, "p1", 0.0f, false}}, true,
            {{2, voiceSlot, "p1", 1.0f, false}, {2, voiceSlot, "p2", bad, true}}, true, bad);
        const std::vector<SnapshotEntry> restoredA{{2, voiceSlot, "p1", 0.0f, false}};
        const std::vector<SnapshotEntry> restoredB{{2, voiceSlot, "p1", 1.0f, false}};
        // The non-finite p0 in A and p2 in B were dropped; p1 is the one shared parameter.
        EXPECT_EQ(controller.snapshots().a, restoredA);
        EXPECT_EQ(controller.snapshots().b, restoredB);
        EXPECT_TRUE(std::isfinite(controller.snapshots().morph));

        controller.apply(SetMorph{0.25f});
        // 0 + (1 - 0) × 0.25 = 0.25 for the only delta.
        EXPECT_FLOAT_EQ(rack.track(2).voice->parameters.at("p1"), 0.25f);
        ASSERT_EQ(sink.calls.size(), 1u);
        EXPECT_FLOAT_EQ(sink.calls[0].value, 0.25f);
    }
}
