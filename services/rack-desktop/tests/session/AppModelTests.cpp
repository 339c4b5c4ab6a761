/*
 * Tests that a newly built AppModel starts with an untitled project and wires its controller, host
 * and engine together. They also check which plugin paths the host's installed list allows:
 * registry entries, paths located by the user, and the plugins beside the executable. Each test
 * sets up its own HOME so the model reads a fresh support folder.
 */
#include "AppModel.h"
#include "AppPaths.h"
#include "JuceTestFiles.h"
#include "PluginPathCache.h"
#include "PluginRegistry.h"
#include "PresetLibrary.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// The model reads the user's support folder: each test has a HOME of its own.
using TempHome = olvar::testing::ScopedHome;

TEST(AppModel, StartsWithTheUntitledSetAndABoundController)
{
    // Keeps JUCE's GUI side initialised for the whole test, as the model needs it.
    juce::ScopedJuceInitialiser_GUI juce;
    TempHome home;
    AppModel model;
    const auto& p = model.project().project;
    EXPECT_EQ(p.name, "Untitled set");
    EXPECT_EQ(p.origin, "vren-rack");
    // 36 characters is the length of a UUID in its hyphenated text form.
    EXPECT_EQ(p.projectId.size(), 36u);
    EXPECT_TRUE(p.pairedVrenProjectId.empty());
    EXPECT_EQ(p.rack, vren::core::Rack{});
    EXPECT_EQ(model.project().snapshots, vren::project::SnapshotsState{});
    EXPECT_TRUE(model.project().extras.empty());

    // The controller works on the project's own rack by reference, so its edits land in the
    // project directly.
    EXPECT_EQ(&model.controller().rack(), &model.project().project.rack);
    EXPECT_EQ(model.controller().sink(), &model.host()) << "parameter writes reach the plugins";
    EXPECT_NE(model.engine().master(), nullptr) << "the engine starts with the model";
    EXPECT_EQ(model.host().loadedCount(), 0u);
    model.controller().apply(vren::core::ToggleMuteTrack{4});
    EXPECT_TRUE(model.project().project.rack.track(4).muted);

    // A second model in the same HOME still gets its own project id.
    AppModel other;
    EXPECT_NE(other.project().project.projectId, p.projectId) << "each launch gets a new id";
}

TEST(AppModel, SetsMayLoadThePluginsTheLibraryAndTheUserLocated)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TempHome home;
    const auto support = vren::app::supportDir();
    const auto library =
        vren::library::LibraryPaths::under(vren::app::libraryDir().getFullPathName().toStdString());
    // The registry and path cache are written before the model is built, because the model reads
    // them when it is constructed.
    vren::registry::PluginRegistryEntry scanned;
    scanned.path = "/opt/scanned/Scanned.vst3";
    ASSERT_TRUE(vren::registry::writeRegistry({scanned}, library.registry / "plugins.json"));
    PluginPathCache cache(support);
    cache.put("maker-located", juce::File("/media/usb/Located.vst3"));

    AppModel model;
    const auto& installed = model.host().installedPlugins();
    EXPECT_TRUE(installed.allows("/opt/scanned/Scanned.vst3"));
    // Paths are compared after normalising, so "." parts and a trailing slash do not matter.
    EXPECT_TRUE(installed.allows("/opt/scanned/./Scanned.vst3/")) << "the same bundle, written differently";
    EXPECT_TRUE(installed.allows("/media/usb/Located.vst3"));
    const auto shipped =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile("vst3");
    EXPECT_TRUE(installed.allows(shipped.getChildFile("Any.vst3").getFullPathName().toStdString()))
        << "the plugins beside the application";
    // A registry entry allows that exact bundle, not the folder that holds it.
    EXPECT_FALSE(installed.allows("/opt/scanned/Other.vst3")) << "only the listed plugin, not its folder";
    // A plugin inside a downloaded set is not installed, even though it lies under HOME.
    EXPECT_FALSE(installed.allows(
        home.dir.getChildFile("Downloads/Set.vrenrack/Evil.vst3").getFullPathName().toStdString()));
}
