#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace vren::refresh
{

struct RefreshOptions
{
    std::filesystem::path library;
    bool assetsOnly = false;
    std::vector<std::filesystem::path> pluginPaths; // replace the default search folders when given
    int jobs = 0;                                   // 0: the number of cores
    int timeoutSeconds = 30;
    bool rescan = false;
    /** Where the scan cache and the scans in progress are kept; empty: the library's "cache" folder. */
    std::filesystem::path cache;

    std::filesystem::path cacheFolder() const { return cache.empty() ? library / "cache" : cache; }
};

/** The command line of a refresh run; nothing and a reason in error when it cannot be understood. */
std::optional<RefreshOptions> parseOptions(const std::vector<std::string>& arguments, std::string& error);

/** The usage text of "--help". */
std::string usage();

/** The folders searched for VST3 bundles by default: JUCE's default VST3 folders for Linux, the folders of
    VST3_PATH (colon-separated) and the "vst3" folder next to the tool. */
std::vector<std::filesystem::path> defaultPluginFolders(const std::filesystem::path& toolFolder);

/** The ".vst3" bundles below the folders (a bundle is not searched inside), sorted and without repeats;
    paths JSON cannot carry are counted in skipped instead. */
std::vector<std::string> findBundles(const std::vector<std::filesystem::path>& folders, int& skipped);

/** One whole run, printing "@PROGRESS" lines as it goes and one "@RESULT" line at the end. Returns the
    exit status: 0 on success, 1 when the library cannot be written. */
int runRefresh(const RefreshOptions& options, const std::filesystem::path& tool, std::ostream& out);

/** 1214 → "1,214". */
std::string withThousands(long long value);

} // namespace vren::refresh
