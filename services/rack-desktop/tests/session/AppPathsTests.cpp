/*
 * Tests the moves from the former support folders to the current ones and the functions that
 * resolve the user folders. migrateSupportFolder moves each entry of the old folder whole unless
 * the new folder already has one of that name, and it deletes the old folder only once it is
 * empty. migrateToLinuxFolders splits a former folder into settings and a library under the same
 * rules, and removes emptied parents. The last test checks that the folder functions resolve from
 * HOME and the XDG variables and run the moves only once per process.
 */
#include "AppPaths.h"
#include "JuceTestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

using vren::app::migrateSupportFolder;

using olvar::testing::TempDir;
using olvar::testing::writeFile;

TEST(SupportFolderMigration, MovesWhatIsNewAndKeepsWhatWouldCollide)
{
    TempDir temp;
    const auto oldDir = temp.dir.getChildFile("Olvar Rack");
    const auto newDir = temp.dir.getChildFile("Olvar");
    writeFile(oldDir.getChildFile("a.json"), "old a");
    writeFile(oldDir.getChildFile("Library/index/browser-index.json"), "{}");
    writeFile(oldDir.getChildFile(".hidden"), "h");
    // Both folders hold a.json, so this entry must stay where it is.
    writeFile(newDir.getChildFile("a.json"), "new a");

    migrateSupportFolder(oldDir, newDir);

    EXPECT_TRUE(newDir.getChildFile("Library/index/browser-index.json").existsAsFile())
        << "folders move whole";
    EXPECT_TRUE(newDir.getChildFile(".hidden").existsAsFile()) << "hidden entries move too";
    EXPECT_EQ(newDir.getChildFile("a.json").loadFileAsString(), "new a") << "the new folder's version wins";
    EXPECT_EQ(oldDir.getChildFile("a.json").loadFileAsString(), "old a") << "what did not move stays";
    EXPECT_TRUE(oldDir.isDirectory()) << "the old folder survives with what is left";
    // Library moved as a whole, so nothing of it is left in the old folder.
    EXPECT_FALSE(oldDir.getChildFile("Library").exists());
}

TEST(SupportFolderMigration, DeletesTheOldFolderOnceEverythingMoved)
{
    struct Case
    {
        const char* what;
        juce::StringArray files;
    };
    for (const auto& c :
         {Case{"all children move", {"a.json", "Library/x.json"}}, Case{"empty old folder", {}}})
    {
        SCOPED_TRACE(c.what);
        TempDir temp;
        const auto oldDir = temp.dir.getChildFile("Olvar Rack");
        // The destination's parent does not exist yet, so the migration must create it.
        const auto newDir = temp.dir.getChildFile("nested/Olvar");
        ASSERT_TRUE(oldDir.createDirectory());
        // Each file's content is its own name, so the check below can tell that each one arrived
        // intact.
        for (const auto& f : c.files)
            writeFile(oldDir.getChildFile(f), f);

        migrateSupportFolder(oldDir, newDir);

        // With nothing left behind, the old folder is removed, even when it was empty to begin
        // with.
        EXPECT_FALSE(oldDir.exists());
        EXPECT_TRUE(newDir.isDirectory());
        for (const auto& f : c.files)
            EXPECT_EQ(newDir.getChildFile(f).loadFileAsString(), f);
    }
}

TEST(SupportFolderMigration, NoOldFolderCreatesNothing)
{
    TempDir temp;
    const auto newDir = temp.dir.getChildFile("Olvar");
    migrateSupportFolder(temp.dir.getChildFile("Olvar Rack"), newDir);
    // A missing old folder creates no new one.
    EXPECT_FALSE(newDir.exists());

    // A plain file where the old folder would be is not a folder to migrate.
    writeFile(temp.dir.getChildFile("Olvar Rack"), "not a folder");
    // A plain file with the old folder's name is left alone and creates nothing.
    migrateSupportFolder(temp.dir.getChildFile("Olvar Rack"), newDir);
    EXPECT_FALSE(newDir.exists());
    EXPECT_TRUE(temp.dir.getChildFile("Olvar Rack").existsAsFile());
}

TEST(LinuxFolderMigration, SettingsAndLibraryMoveToTheirPlacesAndNothingIsOverwritten)
{
    TempDir temp;
    const auto former = temp.dir.getChildFile(".config/Application Support/Olvar");
    const auto settings = temp.dir.getChildFile(".config/Olvar");
    const auto library = temp.dir.getChildFile(".local/share/Olvar/Library");
    writeFile(former.getChildFile("Library/index/browser-index.json"), "index");
    writeFile(former.getChildFile("Library/presets/p.json"), "preset");
    writeFile(former.getChildFile("plugin-paths.json"), "old paths");
    writeFile(former.getChildFile("midi-routing.json"), "old routing");
    // settings already has midi-routing.json, so the former copy cannot move.
    writeFile(settings.getChildFile("midi-routing.json"), "new routing");

    vren::app::migrateToLinuxFolders(former, settings, library);

    EXPECT_EQ(library.getChildFile("index/browser-index.json").loadFileAsString(), "index");
    EXPECT_EQ(library.getChildFile("presets/p.json").loadFileAsString(), "preset");
    // plugin-paths.json has no counterpart in settings, so it moves.
    EXPECT_EQ(settings.getChildFile("plugin-paths.json").loadFileAsString(), "old paths");
    EXPECT_EQ(settings.getChildFile("midi-routing.json").loadFileAsString(), "new routing")
        << "what is already there wins";
    EXPECT_EQ(former.getChildFile("midi-routing.json").loadFileAsString(), "old routing")
        << "and what would have replaced it stays where it was";
    // The former Library went to the library place as a whole.
    EXPECT_FALSE(former.getChildFile("Library").exists());

    // Once the last entry can go, the former folder and its "Application Support" parent go too.
    ASSERT_TRUE(settings.getChildFile("midi-routing.json").deleteFile());
    vren::app::migrateToLinuxFolders(former, settings, library);
    EXPECT_EQ(settings.getChildFile("midi-routing.json").loadFileAsString(), "old routing");
    // The former folder is empty now and is removed, along with its emptied "Application Support"
    // parent, while .config stays.
    EXPECT_FALSE(former.exists());
    EXPECT_FALSE(former.getParentDirectory().exists());
    EXPECT_TRUE(temp.dir.getChildFile(".config").isDirectory());
}

TEST(LinuxFolderMigration, AnExistingLibraryIsNeverReplaced)
{
    TempDir temp;
    const auto former = temp.dir.getChildFile("Application Support/Olvar");
    const auto library = temp.dir.getChildFile("share/Olvar/Library");
    writeFile(former.getChildFile("Library/index/browser-index.json"), "old");
    writeFile(library.getChildFile("index/browser-index.json"), "new");
    // A sibling folder keeps the shared parent in place.
    writeFile(temp.dir.getChildFile("Application Support/Other/keep.txt"), "someone else's");

    vren::app::migrateToLinuxFolders(former, temp.dir.getChildFile("config/Olvar"), library);

    // The existing library stays unchanged, and the former one is left where it was.
    EXPECT_EQ(library.getChildFile("index/browser-index.json").loadFileAsString(), "new");
    EXPECT_EQ(former.getChildFile("Library/index/browser-index.json").loadFileAsString(), "old");
    EXPECT_TRUE(temp.dir.getChildFile("Application Support/Other/keep.txt").existsAsFile())
        << "a parent that holds other programs' folders stays";
}

// The folder functions resolve from HOME and the XDG variables, so this test points them at a temporary
// folder before the first call in the process, and checks that the moves run once only.
TEST(UserFolders, LieWhereLinuxProgramsKeepThemAndMoveTheFormerOnesOncePerProcess)
{
    TempDir temp;
    // HOME must point at the temporary folder before the first folder call, since the moves run
    // only once per process.
    ASSERT_EQ(::setenv("HOME", temp.dir.getFullPathName().toRawUTF8(), 1), 0);
    // With the XDG variables unset, each folder falls back to its default under HOME.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        ::unsetenv(name);

    // Two versions back the support folder was "Olvar Rack"; one back it was "Olvar", both below a
    // Mac-style "Application Support" in ~/.config.
    const auto former = temp.dir.getChildFile(".config/Application Support");
    writeFile(former.getChildFile("Olvar Rack/midi-routing.json"), "routing");
    writeFile(former.getChildFile("Olvar Rack/Library/index/browser-index.json"), "index");

    // This first call runs the moves from the former layout.
    const auto support = vren::app::supportDir();
    EXPECT_EQ(support, temp.dir.getChildFile(".config/Olvar"));
    EXPECT_EQ(vren::app::libraryDir(), temp.dir.getChildFile(".local/share/Olvar/Library"));
    EXPECT_EQ(vren::app::cacheDir(), temp.dir.getChildFile(".cache/Olvar"));
    EXPECT_EQ(support.getChildFile("midi-routing.json").loadFileAsString(), "routing");
    EXPECT_EQ(vren::app::libraryDir().getChildFile("index/browser-index.json").loadFileAsString(), "index");
    // Once emptied, the whole former "Application Support" folder is removed.
    EXPECT_FALSE(former.exists()) << "nothing is left at the former places";
    EXPECT_FALSE(vren::app::cacheDir().exists()) << "not created";

    // Content that appears after the first call stays where it is, because the moves do not run a
    // second time.
    writeFile(former.getChildFile("Olvar/plugin-paths.json"), "{}");
    EXPECT_EQ(vren::app::supportDir(), support);
    EXPECT_TRUE(former.getChildFile("Olvar/plugin-paths.json").existsAsFile()) << "never moved twice";
    EXPECT_FALSE(support.getChildFile("plugin-paths.json").exists());

    // A library that could not be moved (another file system) is read where it is.
    const auto moved = vren::app::libraryDir();
    // With the library gone from its current place, the next lookup must fall back to the former
    // one.
    ASSERT_TRUE(moved.moveFileTo(temp.dir.getChildFile("elsewhere")));
    writeFile(former.getChildFile("Olvar/Library/index/browser-index.json"), "unmoved");
    // The library is read at the former place when only that one exists.
    EXPECT_EQ(vren::app::libraryDir(), former.getChildFile("Olvar/Library"));

    ASSERT_EQ(::setenv("XDG_DATA_HOME", temp.dir.getChildFile("data").getFullPathName().toRawUTF8(), 1), 0);
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", temp.dir.getChildFile("cfg").getFullPathName().toRawUTF8(), 1), 0);
    ASSERT_EQ(::setenv("XDG_RUNTIME_DIR", temp.dir.getChildFile("run").getFullPathName().toRawUTF8(), 1), 0);
    // The XDG library is created so it exists; the step above shows that a missing library would
    // be read at the former place instead.
    ASSERT_TRUE(temp.dir.getChildFile("data/Olvar/Library").createDirectory());
    EXPECT_EQ(vren::app::supportDir(), temp.dir.getChildFile("cfg/Olvar"));
    EXPECT_EQ(vren::app::libraryDir(), temp.dir.getChildFile("data/Olvar/Library"));
    // With XDG_RUNTIME_DIR set, the lock file lies there.
    EXPECT_EQ(vren::app::instanceLockFile(), temp.dir.getChildFile("run/olvar-rack.lock"));
    ::unsetenv("XDG_RUNTIME_DIR");
    // Without XDG_RUNTIME_DIR, the lock file goes into the support folder.
    EXPECT_EQ(vren::app::instanceLockFile().getParentDirectory(), temp.dir.getChildFile("cfg/Olvar"));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        ::unsetenv(name);

    // The sets folder lies under HOME in a folder named "Olvar Rack", and asking for it does not
    // create it.
    const auto sets = vren::app::userSetsDir();
    EXPECT_EQ(sets.getFileName(), "Sets");
    EXPECT_EQ(sets.getParentDirectory().getFileName(), "Olvar Rack");
    EXPECT_TRUE(sets.isAChildOf(temp.dir));
    EXPECT_FALSE(sets.exists()) << "not created";
}
