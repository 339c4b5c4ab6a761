/*
 * Exercises the support-folder migration on temporary folders, covering collisions, hidden
 * entries, nested folders, a missing or non-folder source, and the once-per-process run of
 * supportDir with HOME redirected.
 */
#include "AppPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>

using vren::app::migrateSupportFolder;

namespace
{
// Borrows a TemporaryFile's unique path and makes it a directory, which is deleted recursively
// when the helper goes out of scope.
struct TempDir
{
    juce::TemporaryFile handle{"vren-app-paths"};
    juce::File dir = handle.getFile();
    TempDir() { (void)dir.createDirectory(); }
    ~TempDir() { (void)dir.deleteRecursively(); }
};

void writeFile(const juce::File& f, const juce::String& text)
{
    (void)f.getParentDirectory().createDirectory();
    // An ASSERT inside a void helper only returns from the helper, so the test goes on and its
    // later checks report the missing file.
    ASSERT_TRUE(f.replaceWithText(text));
}
} // namespace

TEST(SupportFolderMigration, MovesWhatIsNewAndKeepsWhatWouldCollide)
{
    TempDir temp;
    const auto oldDir = temp.dir.getChildFile("Olvar Rack");
    const auto newDir = temp.dir.getChildFile("Olvar");
    writeFile(oldDir.getChildFile("a.json"), "old a");
    writeFile(oldDir.getChildFile("Library/index/browser-index.json"), "{}");
    writeFile(oldDir.getChildFile(".hidden"), "h");
    // The same name is in both folders, so the old a.json must stay where it is and not replace
    // the newer one.
    writeFile(newDir.getChildFile("a.json"), "new a");

    migrateSupportFolder(oldDir, newDir);

    EXPECT_TRUE(newDir.getChildFile("Library/index/browser-index.json").existsAsFile())
        << "folders move whole";
    EXPECT_TRUE(newDir.getChildFile(".hidden").existsAsFile()) << "hidden entries move too";
    EXPECT_EQ(newDir.getChildFile("a.json").loadFileAsString(), "new a") << "the new folder's version wins";
    EXPECT_EQ(oldDir.getChildFile("a.json").loadFileAsString(), "old a") << "what did not move stays";
    EXPECT_TRUE(oldDir.isDirectory()) << "the old folder survives with what is left";
    // Library moved as a whole, so nothing of it is left behind, even though a.json kept the old
    // folder alive.
    EXPECT_FALSE(oldDir.getChildFile("Library").exists());
}

TEST(SupportFolderMigration, DeletesTheOldFolderOnceEverythingMoved)
{
    struct Case
    {
        const char* what;
        juce::StringArray files;
    };
    // An empty source is deleted too, because its listing is still empty after the loop.
    for (const auto& c :
         {Case{"all children move", {"a.json", "Library/x.json"}}, Case{"empty old folder", {}}})
    {
        SCOPED_TRACE(c.what);
        TempDir temp;
        const auto oldDir = temp.dir.getChildFile("Olvar Rack");
        // A nested destination checks that the missing parent folder is created along the way.
        const auto newDir = temp.dir.getChildFile("nested/Olvar");
        ASSERT_TRUE(oldDir.createDirectory());
        for (const auto& f : c.files)
            writeFile(oldDir.getChildFile(f), f);

        migrateSupportFolder(oldDir, newDir);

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
    EXPECT_FALSE(newDir.exists());

    // A plain file where the old folder would be is not a folder to migrate.
    writeFile(temp.dir.getChildFile("Olvar Rack"), "not a folder");
    migrateSupportFolder(temp.dir.getChildFile("Olvar Rack"), newDir);
    EXPECT_FALSE(newDir.exists());
    EXPECT_TRUE(temp.dir.getChildFile("Olvar Rack").existsAsFile());
}

// The folder functions resolve from HOME, so this test points HOME at a temporary folder before the
// first call in the process, and checks that the migration runs once only.
TEST(SupportDir, LiesUnderHomeAndMigratesOncePerProcess)
{
    TempDir temp;
    // With the XDG variables unset, JUCE derives these locations from HOME, and the assertion
    // below guards that.
    ASSERT_EQ(::setenv("HOME", temp.dir.getFullPathName().toRawUTF8(), 1), 0);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_MUSIC_DIR");

    const auto appData = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    ASSERT_TRUE(appData.isAChildOf(temp.dir)) << appData.getFullPathName();
    const auto oldDir = appData.getChildFile("Application Support/Olvar Rack");
    writeFile(oldDir.getChildFile("midi-routing.json"), "{}");

    const auto support = vren::app::supportDir();
    EXPECT_EQ(support, appData.getChildFile("Application Support/Olvar"));
    EXPECT_TRUE(support.getChildFile("midi-routing.json").existsAsFile());
    // Only one entry existed and it moved, so the emptied old folder was removed.
    EXPECT_FALSE(oldDir.exists());

    // This file is written after the first call, and the static flag in supportDir must leave it
    // where it is.
    writeFile(oldDir.getChildFile("plugin-paths.json"), "{}");
    EXPECT_EQ(vren::app::supportDir(), support);
    EXPECT_TRUE(oldDir.getChildFile("plugin-paths.json").existsAsFile()) << "never migrated twice";
    EXPECT_FALSE(support.getChildFile("plugin-paths.json").exists());

    const auto sets = vren::app::userSetsDir();
    EXPECT_EQ(sets.getFileName(), "Sets");
    // userSetsDir keeps the older application folder name under the music folder.
    EXPECT_EQ(sets.getParentDirectory().getFileName(), "Olvar Rack");
    EXPECT_TRUE(sets.isAChildOf(temp.dir));
    EXPECT_FALSE(sets.exists()) << "not created";
}
