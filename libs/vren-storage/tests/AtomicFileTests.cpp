/*
 * Tests writeFileAtomically under both Flush modes. The checks cover whole-file contents after
 * each write, that no temporary is left in the folder, and that a failed write leaves the folder
 * tree exactly as it was. Further cases cover a link at the target, names that are not UTF-8, the
 * two folder-sync calls, and how isAtomicWriteTemporary recognises temporaries by a target's
 * prefix.
 */
#include "AtomicFile.h"
#include "TestFiles.h"
#include "WriteFailures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace vren::storage;
using namespace olvar::testing;
namespace fs = std::filesystem;

TEST(AtomicFile, CreatesAndReplacesWholeFilesAndLeavesNoTemporary)
{
    TempFolder temp;
    const auto target = temp.path / "doc.json";
    // The sizes run from empty to over 3 MiB, so every write replaces a file of a different
    // length, whether shorter or longer.
    const std::string large(3 * 1024 * 1024 + 7, 'x'); // more than one write() may take at once
    // Flushing later changes when the file reaches the disk, not what a reader sees.
    for (const auto flush : {Flush::Now, Flush::Later})
        for (const std::string& contents : {std::string("first\n"), std::string(), large, std::string("last")})
        {
            SCOPED_TRACE(contents.size());
            ASSERT_TRUE(writeFileAtomically(target, contents, flush));
            EXPECT_EQ(readText(target), contents);
            // The folder holding only doc.json shows that no temporary is left beside the target
            // after any write, the empty one included.
            EXPECT_EQ((treeOf(temp.path)), (std::map<std::string, std::string>{{"doc.json", contents}}));
        }
}

TEST(AtomicFile, AFailedWriteReturnsFalseAndChangesNothing)
{
    for (const auto flush : {Flush::Now, Flush::Later})
        for (const auto how : allWriteBlocks)
        {
            SCOPED_TRACE(nameOf(how));
            TempFolder temp;
            const auto folder = blockedFolder(temp.path, "doc.json", how);
            // The tree is snapshotted before the blocked write. Comparing afterwards catches both
            // changed contents and any stray temporary.
            const auto before = treeOf(temp.path);
            EXPECT_FALSE(writeBlocked(
                how, [&] { return writeFileAtomically(folder / "doc.json", "new contents\n", flush); }));
            EXPECT_EQ(treeOf(temp.path), before);
        }
}

TEST(AtomicFile, ALinkAtTheTargetIsReplacedNotWrittenThrough)
{
    TempFolder temp;
    writeText(temp.path / "outside.txt", "keep me");
    // doc.json starts as a link to outside.txt. Success requires the link itself to be replaced by
    // a regular file while outside.txt keeps its text.
    fs::create_symlink(temp.path / "outside.txt", temp.path / "doc.json");
    ASSERT_TRUE(writeFileAtomically(temp.path / "doc.json", "mine"));
    EXPECT_EQ(readText(temp.path / "outside.txt"), "keep me");
    EXPECT_FALSE(fs::is_symlink(temp.path / "doc.json"));
    EXPECT_EQ(readText(temp.path / "doc.json"), "mine");
}

TEST(AtomicFile, NamesAndFoldersWithBytesThatAreNotUtf8)
{
    TempFolder temp;
    const auto folder = temp.path / "\xff\xfe folder";
    fs::create_directories(folder);
    ASSERT_TRUE(writeFileAtomically(folder / "\xc0\xaf.vststate", "state"));
    EXPECT_EQ(readText(folder / "\xc0\xaf.vststate"), "state");
    EXPECT_TRUE(syncFolder(folder));
}

TEST(AtomicFile, SyncFolderNeedsAFolder)
{
    TempFolder temp;
    writeText(temp.path / "file.txt", "x");
    // Both sync calls succeed only on an existing folder. A missing path and a regular file both
    // return false.
    EXPECT_TRUE(syncFolder(temp.path));
    EXPECT_FALSE(syncFolder(temp.path / "missing"));
    EXPECT_FALSE(syncFolder(temp.path / "file.txt"));
    EXPECT_TRUE(syncFileSystemOf(temp.path));
    EXPECT_FALSE(syncFileSystemOf(temp.path / "missing"));
    EXPECT_FALSE(syncFileSystemOf(temp.path / "file.txt"));
}

TEST(AtomicFile, TemporariesAreRecognisedByTheTargetsPrefix)
{
    struct Case
    {
        const char* name;
        const char* prefix;
        bool temporary;
    };
    // Judging by these cases, a name counts only when it begins with a dot directly followed by
    // the prefix and carries ".tmp-" with two numbers. Dropping the dot, the suffix or the prefix
    // gives false. The last case shows the prefix is a plain leading match, not one that needs a
    // dash.
    const Case cases[] = {
        {".voice-0123.vststate.tmp-41-0", "voice-", true},
        {".fx-0123.vststate.tmp-41-12", "fx-", true},
        {".fx-0123.vststate.tmp-41-12", "voice-", false},
        {"voice-0123.vststate.tmp-41-0", "voice-", false},
        {".voice-0123.vststate", "voice-", false},
        {".voice-", "voice-", false},
        {"", "voice-", false},
        {".project.json.tmp-7-0", "project", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isAtomicWriteTemporary(c.name, c.prefix), c.temporary);
    }
}
