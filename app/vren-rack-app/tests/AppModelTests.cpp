/*
 * Checks that a fresh AppModel holds an empty untitled set with a 36-character id, a controller
 * bound to that set's rack and to the host, and a started engine. It also checks that a second
 * model gets a different id.
 */
#include "AppModel.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

TEST(AppModel, StartsWithTheUntitledSetAndABoundController)
{
    juce::ScopedJuceInitialiser_GUI juce;
    AppModel model;
    const auto& p = model.project().project;
    EXPECT_EQ(p.name, "Untitled set");
    EXPECT_EQ(p.origin, "vren-rack");
    EXPECT_EQ(p.projectId.size(), 36u);
    EXPECT_TRUE(p.pairedVrenProjectId.empty());
    EXPECT_EQ(p.rack, vren::core::Rack{});
    EXPECT_EQ(model.project().snapshots, vren::project::SnapshotsState{});
    EXPECT_TRUE(model.project().extras.empty());

    EXPECT_EQ(&model.controller().rack(), &model.project().project.rack);
    EXPECT_EQ(model.controller().sink(), &model.host()) << "parameter writes reach the plugins";
    EXPECT_NE(model.engine().master(), nullptr) << "the engine starts with the model";
    EXPECT_EQ(model.host().loadedCount(), 0u);
    // A command applied through the controller must change the model's own rack, which shows that
    // the two share it.
    model.controller().apply(vren::core::ToggleMuteTrack{4});
    EXPECT_TRUE(model.project().project.rack.track(4).muted);

    AppModel other;
    EXPECT_NE(other.project().project.projectId, p.projectId) << "each launch gets a new id";
}
