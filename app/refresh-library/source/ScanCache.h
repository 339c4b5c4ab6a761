#pragma once

#include "PluginScan.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vren::refresh
{

/** What tells whether a bundle changed: the total size and the newest modification time of its files. */
struct BundleStamp
{
    std::uintmax_t size = 0;
    std::int64_t modified = 0;
    friend bool operator==(const BundleStamp&, const BundleStamp&) = default;
};

BundleStamp stampOf(const std::filesystem::path& bundle);

/** One bundle as the last run left it: its stamp, why its scan failed (empty when it did not), and its last
    good scan, which keeps the bundle's presets while it fails. */
struct CachedBundle
{
    BundleStamp stamp;
    std::string failure;
    std::optional<olvar::rack::scan::BundleScan> scan;
};

/** The scan cache of a library ("scan-cache.json" in its cache folder), keyed by bundle path, so that a run
    skips the bundles that did not change since the last one, including those that failed. */
class ScanCache
{
public:
    static std::filesystem::path fileIn(const std::filesystem::path& cacheFolder);

    /** An unreadable or missing cache is an empty one: everything is scanned again. */
    static ScanCache load(const std::filesystem::path& file);
    [[nodiscard]] bool save(const std::filesystem::path& file) const;

    /** The entry when the bundle is unchanged (same stamp, and the same preset files for each of its
        plugins); nothing when it must be scanned. */
    const CachedBundle* unchanged(const std::string& path, const BundleStamp& stamp,
                                  const std::vector<std::filesystem::path>& presetFolders) const;
    const CachedBundle* find(const std::string& path) const;

    void put(const std::string& path, CachedBundle entry) { bundles[path] = std::move(entry); }
    /** Drops the bundles not found any more. */
    void keepOnly(const std::vector<std::string>& paths);

private:
    std::map<std::string, CachedBundle> bundles;
};

} // namespace vren::refresh
