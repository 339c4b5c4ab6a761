/*
 * Resolves the per-user support and sets folders, and on the first supportDir call of a process
 * moves an older support folder's entries into the current one. migrateSupportFolder moves
 * immediate children only where the destination name is free, then deletes the old folder if that
 * left it empty.
 */
#include "AppPaths.h"

namespace vren::app
{

namespace
{
juce::File applicationSupportRoot()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Application Support");
}

juce::Array<juce::File> childrenOf(const juce::File& dir)
{
    return dir.findChildFiles(juce::File::findFilesAndDirectories, false, "*",
                              juce::File::FollowSymlinks::yes);
}
} // namespace

void migrateSupportFolder(const juce::File& oldDir, const juce::File& newDir)
{
    if (!oldDir.isDirectory())
        return;

    (void)newDir.createDirectory();

    for (const auto& child : childrenOf(oldDir))
    {
        const auto target = newDir.getChildFile(child.getFileName());
        // A dangling symbolic link reports exists() as false, so it is checked separately and is
        // never overwritten.
        if (!target.exists() && !target.isSymbolicLink())
            (void)child.moveFileTo(target);
    }

    // Listed again because children that collided or failed to move are still there.
    if (childrenOf(oldDir).isEmpty())
        (void)oldDir.deleteRecursively();
}

juce::File supportDir()
{
    const auto root = applicationSupportRoot();
    const auto current = root.getChildFile("Olvar");
    // Function-local static: the migration runs exactly once per process, even on concurrent first calls.
    static const bool migrated = [&]
    {
        migrateSupportFolder(root.getChildFile("Olvar Rack"), current);
        return true;
    }();
    (void)migrated;
    return current;
}

juce::File userSetsDir()
{
    return juce::File::getSpecialLocation(juce::File::userMusicDirectory)
        .getChildFile("Olvar Rack")
        .getChildFile("Sets");
}

} // namespace vren::app
