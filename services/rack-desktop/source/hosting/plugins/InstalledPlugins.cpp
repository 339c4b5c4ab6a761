#include "InstalledPlugins.h"

#include "PluginPathCache.h"
#include "PluginRegistry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdlib>

namespace vren::hosting
{
namespace
{
namespace fs = std::filesystem;

// Two views of a path: as written with "." and ".." folded away, and with every link resolved. A
// trusted folder may itself be a link (a user's ~/.vst3 pointing elsewhere) and a bundle inside it may
// be one too; a path that climbs out with ".." is judged where it ends up.
fs::path withoutTrailingSeparator(fs::path path)
{
    path = path.lexically_normal();
    return !path.has_filename() && path.has_relative_path() ? path.parent_path() : path;
}

std::vector<fs::path> viewsOf(const fs::path& path)
{
    std::vector<fs::path> views;
    if (!path.is_absolute())
        return views;
    views.push_back(withoutTrailingSeparator(path));
    std::error_code error;
    auto resolved = fs::weakly_canonical(path, error);
    if (!error)
        views.push_back(withoutTrailingSeparator(resolved));
    return views;
}

bool inside(const fs::path& path, const fs::path& folder)
{
    const auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

void addViews(std::vector<fs::path>& list, const fs::path& path)
{
    for (auto& view : viewsOf(path))
        if (std::find(list.begin(), list.end(), view) == list.end())
            list.push_back(std::move(view));
}
} // namespace

InstalledPlugins::InstalledPlugins()
{
    const auto defaults = juce::VST3PluginFormat().getDefaultLocationsToSearch();
    for (int i = 0; i < defaults.getNumPaths(); ++i)
        addFolder(defaults[i].getFullPathName().toStdString());
    if (const char* extra = std::getenv("VST3_PATH"))
    {
        juce::StringArray listed;
        listed.addTokens(extra, ":", "");
        for (const auto& folder : listed)
            if (folder.isNotEmpty())
                addFolder(folder.toStdString());
    }
}

void InstalledPlugins::addFolder(const fs::path& folder)
{
    addViews(folders, folder);
}

void InstalledPlugins::addFile(const fs::path& file)
{
    addViews(files, file);
}

void InstalledPlugins::addRegistry(const fs::path& registryFile)
{
    try
    {
        for (const auto& entry : vren::registry::readRegistry(registryFile))
            if (!entry.path.empty())
                addFile(entry.path);
    }
    catch (...)
    {
        // An unreadable registry trusts nothing more; the default folders still hold.
    }
}

void InstalledPlugins::addLocationCache(const PluginPathCache& cache)
{
    for (const auto& [key, location] : cache.entries())
        if (!location.empty())
            addFile(location);
}

bool InstalledPlugins::allows(const std::string& path) const
{
    for (const auto& view : viewsOf(path))
    {
        if (std::find(files.begin(), files.end(), view) != files.end())
            return true;
        if (std::any_of(folders.begin(), folders.end(), [&](const fs::path& f) { return inside(view, f); }))
            return true;
    }
    return false;
}

} // namespace vren::hosting
