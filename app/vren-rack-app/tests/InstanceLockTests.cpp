/*
 * Checks that one lock file admits one holder at a time, that separate files lock independently,
 * that the lock is freed when its holder is destroyed, and that an unusable path is neither held
 * nor reported as held elsewhere.
 */
#include "AppPaths.h"
#include "InstanceLock.h"
#include "JuceTestFiles.h"

#include <gtest/gtest.h>

using olvar::testing::TempDir;
using olvar::testing::writeFile;
using vren::app::InstanceLock;

TEST(InstanceLock, OneHolderPerFileAndFreedWithItsHolder)
{
    TempDir temp;
    const auto file = temp.dir.getChildFile("run/olvar-rack.lock");
    {
        InstanceLock first(file);
        ASSERT_TRUE(first.held()) << first.why();
        // This is refused within the same process because each object opens its own descriptor,
        // and flock conflicts between descriptors.
        InstanceLock second(file);
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(second.heldElsewhere());
        EXPECT_TRUE(second.why().contains(file.getFullPathName()));

        InstanceLock otherUser(temp.dir.getChildFile("other/olvar-rack.lock"));
        EXPECT_TRUE(otherUser.held()) << "another user's lock file is another lock";
    }
    InstanceLock after(file);
    EXPECT_TRUE(after.held()) << "the lock goes with its holder";

    // A lock file that cannot be made is no reason to refuse to play.
    writeFile(temp.dir.getChildFile("blocked"), "a file, not a folder");
    // Its parent is a plain file, so the folder cannot be made and open fails before flock is
    // reached.
    InstanceLock unavailable(temp.dir.getChildFile("blocked/olvar-rack.lock"));
    EXPECT_FALSE(unavailable.held());
    EXPECT_FALSE(unavailable.heldElsewhere());
    EXPECT_TRUE(unavailable.why().isNotEmpty());
}
