#pragma once

#include <filesystem>
#include <string>
#include <vector>

class PluginPathCache;

namespace vren::hosting
{

/** Where this machine's installed plugins are, and so which plugins a set may load. A set names its
    plugins by path, and a set can come from anyone: loading whatever it points at (even a bundle shipped
    inside the set folder) would run a stranger's code. A set's plugin runs only from JUCE's default VST3
    folders, the folders of VST3_PATH, a plugin the library's registry or the plugin location cache lists,
    or a file the user chose in this application. Message thread only. */
class InstalledPlugins
{
public:
    /** JUCE's default VST3 folders and those of VST3_PATH (colon-separated). */
    InstalledPlugins();

    /** Trusts every plugin inside the folder. */
    void addFolder(const std::filesystem::path& folder);
    /** Trusts one plugin file or bundle: a registry entry, a cached location, the user's own choice. */
    void addFile(const std::filesystem::path& file);
    /** Trusts the plugins the library's registry lists; a missing or unreadable registry adds nothing. */
    void addRegistry(const std::filesystem::path& registryFile);
    /** Trusts the locations the plugin location cache holds. */
    void addLocationCache(const PluginPathCache& cache);

    /** Whether a plugin path lies inside a trusted folder or is a trusted file, judged on the path with
        ".." resolved and, separately, with links resolved. */
    bool allows(const std::string& path) const;

private:
    std::vector<std::filesystem::path> folders;
    std::vector<std::filesystem::path> files;
};

} // namespace vren::hosting
