/*
 * Keeps, for each bundle path, a stamp of total size and newest modification time together with
 * the last scan outcome, loads it from one JSON file and saves it back whole. stampOf computes a
 * bundle's stamp, and unchanged compares it, plus each stereo plugin's preset files, against the
 * stored entry to tell a run whether scanning can be skipped. The run then updates the map with
 * put and keepOnly before calling save.
 */
#include "ScanCache.h"

#include "AtomicFile.h"
#include "JsonFields.h"

#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;
using nlohmann::json;

namespace vren::refresh
{

namespace
{
// The raw tick count since the file clock's epoch, stored as it is and compared only against other
// values made the same way.
std::int64_t ticks(fs::file_time_type time)
{
    return static_cast<std::int64_t>(time.time_since_epoch().count());
}
} // namespace

// A single-file bundle gives its own size and time. A directory sums the sizes of its regular
// files and takes the newest time among the directory itself and every entry. A walk error stops
// the sum early.
BundleStamp stampOf(const fs::path& bundle)
{
    BundleStamp stamp;
    std::error_code error;
    if (!fs::is_directory(bundle, error))
    {
        stamp.size = fs::file_size(bundle, error);
        stamp.modified = ticks(fs::last_write_time(bundle, error));
        return stamp;
    }
    stamp.modified = ticks(fs::last_write_time(bundle, error));
    for (fs::recursive_directory_iterator it(bundle, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error))
    {
        std::error_code fileError;
        if (it->is_regular_file(fileError))
            stamp.size += it->file_size(fileError);
        stamp.modified = std::max(stamp.modified, ticks(it->last_write_time(fileError)));
    }
    return stamp;
}

fs::path ScanCache::fileIn(const fs::path& cacheFolder)
{
    return cacheFolder / "scan-cache.json";
}

// Any exception, whether from an oversized file, bad JSON or a missing field, clears every entry
// instead of keeping a partial cache. A missing file gives an empty cache without error.
ScanCache ScanCache::load(const fs::path& file)
{
    ScanCache cache;
    try
    {
        // The cache lives in the library, which travels: it is read within the limits of any document.
        // One that is refused only costs a rescan.
        const auto text =
            vren::storage::jsonio::readOptionalFile(file, vren::storage::limits::scanCacheBytes);
        if (!text)
            return cache;
        const auto document = vren::storage::jsonio::parseDocument(*text, "scan cache",
                                                                   vren::storage::jsonio::Trailing::Refused);
        for (const auto& b : document.at("bundles"))
        {
            CachedBundle entry;
            entry.stamp = {b.at("size").get<std::uintmax_t>(), b.at("modified").get<std::int64_t>()};
            entry.failure = b.at("failure").get<std::string>();
            if (!b.at("scan").is_null())
                entry.scan = olvar::rack::scan::bundleScanFromJson(b.at("scan"));
            cache.bundles[b.at("path").get<std::string>()] = std::move(entry);
        }
    }
    catch (...)
    {
        cache.bundles.clear();
    }
    return cache;
}

// A bundle without a scan is saved as a null "scan", which load reads back as no scan. The parent
// folder is made first, and its error is ignored because a failed write then returns false.
bool ScanCache::save(const fs::path& file) const
{
    json list = json::array();
    for (const auto& [path, entry] : bundles)
        list.push_back({{"path", path},
                        {"size", entry.stamp.size},
                        {"modified", entry.stamp.modified},
                        {"failure", entry.failure},
                        {"scan", entry.scan ? olvar::rack::scan::toJson(*entry.scan) : json()}});
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    try
    {
        return vren::storage::writeFileAtomically(file,
                                                  json{{"version", 1}, {"bundles", std::move(list)}}.dump());
    }
    catch (...)
    {
        return false;
    }
}

const CachedBundle* ScanCache::find(const std::string& path) const
{
    const auto found = bundles.find(path);
    return found == bundles.end() ? nullptr : &found->second;
}

// A different stamp means a rescan. A failed entry with the same stamp is returned before its
// preset files are checked, so it is not retried until the bundle changes. An entry with neither a
// failure nor a scan is rescanned. For stereo plugins only, the preset files found now must equal
// the ones stored.
const CachedBundle* ScanCache::unchanged(const std::string& path, const BundleStamp& stamp,
                                         const std::vector<fs::path>& presetFolders) const
{
    const auto* entry = find(path);
    if (entry == nullptr || !(entry->stamp == stamp))
        return nullptr;
    if (!entry->failure.empty())
        return entry;
    if (!entry->scan)
        return nullptr;
    // New, changed or deleted preset files need the plugin to turn them into states.
    for (const auto& plugin : entry->scan->plugins)
        if (plugin.stereo && olvar::rack::scan::presetFilesFor(presetFolders, plugin.vendor, plugin.name) !=
                                 plugin.presetFiles)
            return nullptr;
    return entry;
}

// erase returns the next iterator, so the loop stays valid while entries for paths not in the list
// are removed.
void ScanCache::keepOnly(const std::vector<std::string>& paths)
{
    const std::set<std::string> keep(paths.begin(), paths.end());
    for (auto it = bundles.begin(); it != bundles.end();)
        it = keep.count(it->first) != 0 ? std::next(it) : bundles.erase(it);
}

} // namespace vren::refresh
