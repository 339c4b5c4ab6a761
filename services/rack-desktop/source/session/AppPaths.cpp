#include "AppPaths.h"

#include "UserFolders.h"

namespace vren::app
{

namespace
{
constexpr const char* folderName = "Olvar";

juce::File fromPath(const std::filesystem::path& path)
{
    return juce::File(juce::String::fromUTF8(path.string().c_str()));
}

vren::storage::BaseFolders bases()
{
    return vren::storage::baseFolders(vren::storage::processEnvironment());
}

// Where versions before the Linux folders kept everything: JUCE's application-data folder (~/.config on
// Linux) with a Mac-style "Application Support" below it.
juce::File formerApplicationSupport()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Application Support");
}

juce::File newLibraryPlace()
{
    return fromPath(bases().data / folderName / "Library");
}

juce::Array<juce::File> childrenOf(const juce::File& dir)
{
    return dir.findChildFiles(juce::File::findFilesAndDirectories, false, "*",
                              juce::File::FollowSymlinks::no);
}

bool occupied(const juce::File& f)
{
    return f.exists() || f.isSymbolicLink();
}

// A rename keeps everything the user made in one step; across file systems it fails for a folder and the
// entry simply stays where it was (the library is then read there).
void moveUnlessOccupied(const juce::File& from, const juce::File& to)
{
    if (occupied(to))
        return;
    (void)to.getParentDirectory().createDirectory();
    (void)from.moveFileTo(to);
}

void removeIfEmpty(const juce::File& dir)
{
    if (dir.isDirectory() && childrenOf(dir).isEmpty())
        (void)dir.deleteFile();
}

void migrateOnce()
{
    // Function-local static: the moves run exactly once per process, even on concurrent first calls.
    static const bool migrated = []
    {
        const auto former = formerApplicationSupport();
        const auto formerSupport = former.getChildFile(folderName);
        migrateSupportFolder(former.getChildFile("Olvar Rack"), formerSupport);
        migrateToLinuxFolders(formerSupport, fromPath(bases().config / folderName), newLibraryPlace());
        return true;
    }();
    (void)migrated;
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
        if (!occupied(target))
            (void)child.moveFileTo(target);
    }

    if (childrenOf(oldDir).isEmpty())
        (void)oldDir.deleteRecursively();
}

void migrateToLinuxFolders(const juce::File& formerSupport, const juce::File& settings,
                           const juce::File& library)
{
    if (!formerSupport.isDirectory())
        return;
    for (const auto& child : childrenOf(formerSupport))
    {
        if (child.getFileName() == "Library")
            moveUnlessOccupied(child, library);
        else
            moveUnlessOccupied(child, settings.getChildFile(child.getFileName()));
    }
    removeIfEmpty(formerSupport);
    removeIfEmpty(formerSupport.getParentDirectory());
}

juce::File supportDir()
{
    migrateOnce();
    return fromPath(bases().config / folderName);
}

juce::File libraryDir()
{
    migrateOnce();
    const auto library = newLibraryPlace();
    if (library.exists())
        return library;
    // A library that could not be moved (another file system, a permission) is still the user's library.
    const auto unmoved = formerApplicationSupport().getChildFile(folderName).getChildFile("Library");
    return unmoved.isDirectory() ? unmoved : library;
}

juce::File cacheDir()
{
    migrateOnce();
    return fromPath(bases().cache / folderName);
}

juce::File userSetsDir()
{
    return juce::File::getSpecialLocation(juce::File::userMusicDirectory)
        .getChildFile("Olvar Rack")
        .getChildFile("Sets");
}

juce::File instanceLockFile()
{
    const auto folders = bases();
    if (folders.runtime)
        return fromPath(*folders.runtime / "olvar-rack.lock");
    return supportDir().getChildFile("instance.lock");
}

} // namespace vren::app
