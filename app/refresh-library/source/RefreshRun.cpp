/*
 * Runs one refresh of a content library: it understands the command line, finds VST3 bundles,
 * reuses the cached scans of unchanged bundles and scans the rest in child processes, then writes
 * templates, presets, the registry, artwork and both indexes. runRefresh fixes the order: it
 * probes that the output folders can be written, takes the library's lock, searches, checks the
 * cache, scans, saves the cache, writes the content, syncs the file system once, then writes the
 * registry, the artwork and the indexes. Progress goes out as @PROGRESS lines that never move
 * backwards. Every return path of runRefresh prints exactly one @RESULT line.
 */
#include "RefreshRun.h"

#include "AssetImporter.h"
#include "AssetManifestIO.h"
#include "AtomicFile.h"
#include "ImageNormalizer.h"
#include "IndexBuilder.h"
#include "JsonFields.h"
#include "LibraryContent.h"
#include "ScanCache.h"
#include "ScanChildren.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vren::refresh
{

namespace
{
// Writes the @PROGRESS protocol lines to one stream and remembers the highest percent reported so
// far.
class Progress
{
public:
    explicit Progress(std::ostream& stream) : out(stream) {}

    // The percent is clamped to 0..100 and then raised to the last value, so a call with 90 after
    // 94 prints 94 again with the new message.
    void operator()(int percent, const std::string& message)
    {
        // Never backwards: the app shows one bar.
        last = std::max(last, std::clamp(percent, 0, 100));
        out << "@PROGRESS " << last << " " << message << std::endl;
    }

private:
    std::ostream& out;
    int last = 0;
};

std::string nowText()
{
    return juce::Time::getCurrentTime().toISO8601(true).toStdString();
}

// The whole text must be consumed, so "12x" is refused (used 2, size 3). stoi throws on text that
// is not a number or that is out of int range, and both become false; value is changed only on
// success.
bool parseInt(const std::string& text, int low, int& value)
{
    try
    {
        std::size_t used = 0;
        const int parsed = std::stoi(text, &used);
        if (used != text.size() || parsed < low)
            return false;
        value = parsed;
        return true;
    }
    catch (...)
    {
        return false;
    }
}

// Joins with ", " and puts no separator before the first name: {"A", "B"} becomes "A, B", and an
// empty list gives "".
std::string names(const std::vector<std::string>& list)
{
    std::string joined;
    for (const auto& n : list)
        joined += (joined.empty() ? "" : ", ") + n;
    return joined;
}

// The file name without its extension: "/usr/lib/vst3/Foo.vst3" gives "Foo".
std::string bundleName(const std::string& path)
{
    return fs::path(path).stem().string();
}

/** An exclusive lock on a file, held while this lives (and dropped by the kernel however the tool ends). */
class RefreshLock
{
public:
    // O_CREAT makes the lock file on the first run. LOCK_NB makes a second refresh fail at once
    // instead of waiting. O_CLOEXEC keeps the scan children started by exec from holding the
    // descriptor. locked is false when open itself failed.
    explicit RefreshLock(const fs::path& file)
        : fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)),
          locked(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
    {
    }
    // Closing the descriptor releases the flock.
    ~RefreshLock()
    {
        if (fd >= 0)
            ::close(fd);
    }
    RefreshLock(const RefreshLock&) = delete;
    RefreshLock& operator=(const RefreshLock&) = delete;

    bool held() const noexcept { return locked; }

private:
    int fd;
    bool locked;
};

/** The first folder a refresh writes to that cannot take a file (made, written and removed again), or none.
    Checked before scanning: a library that cannot be written is one clear message, not one per plugin. */
std::optional<fs::path> unwritableFolder(const std::vector<fs::path>& folders)
{
    // Each folder is created first, then tested with a real write, so a read-only mount or missing
    // permission is caught even where the folder already exists. The probe name carries the
    // process id, so two runs never probe the same file. The remove reuses error, so a probe that
    // cannot be removed also marks the folder.
    for (const auto& folder : folders)
    {
        std::error_code error;
        fs::create_directories(folder, error);
        const auto probe = folder / (".vren-refresh-probe-" + std::to_string(::getpid()));
        const bool wrote = !error && storage::writeFileAtomically(probe, "probe", storage::Flush::Later);
        fs::remove(probe, error);
        if (!wrote || error)
            return folder;
    }
    return std::nullopt;
}
} // namespace

// Commas are inserted from the right every three digits. 1234567 has seven digits, so i=4 gives
// "1234,567" and i=1 gives "1,234,567". The sign is handled separately so that '-' is never
// counted as a digit.
std::string withThousands(long long value)
{
    auto digits = std::to_string(value < 0 ? -value : value);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<std::size_t>(i), ",");
    return (value < 0 ? "-" : "") + digits;
}

std::string usage()
{
    return "usage: vren-refresh <library-folder> [--assets-only] [--plugin-path <folder>]... [--jobs <n>]\n"
           "                    [--timeout <seconds>] [--rescan] [--cache <folder>]\n"
           "\n"
           "Builds the content library in <library-folder>: scans the VST3 plugins (each in a process of "
           "its\n"
           "own), writes the plugin registry, a template per plugin and presets for its default, its "
           "factory\n"
           "programs and the .vstpreset files found for it, imports artwork and writes both indexes.\n"
           "\n"
           "  --assets-only          only import artwork and rebuild the indexes\n"
           "  --plugin-path <folder> search this folder for plugins instead of the default folders\n"
           "                         (repeatable)\n"
           "  --jobs <n>             plugins scanned at once (default: the number of cores)\n"
           "  --timeout <seconds>    time a plugin may take to be scanned (default: 30)\n"
           "  --rescan               scan every plugin again, changed or not\n"
           "  --cache <folder>       keep the scan cache there (default: the library's \"cache\" folder)\n"
           "  --help                 this text\n"
           "\n"
           "Prints \"@PROGRESS <percent> <message>\" lines and one \"@RESULT <summary>\" line; exits 0 on "
           "success,\n"
           "1 when the library cannot be written, 2 on a bad command line.\n";
}

// The arguments are read in one pass. The value lambda advances i past the value, so it is never
// taken for the library folder. When a value is missing, the lambda's error is kept in place of
// the range message of --jobs or --timeout. Any other word starting with "--" is unknown. The
// first plain word is the library, and a second plain word is an error.
std::optional<RefreshOptions> parseOptions(const std::vector<std::string>& arguments, std::string& error)
{
    RefreshOptions options;
    bool haveLibrary = false;
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& a = arguments[i];
        const auto value = [&](const char* what) -> const std::string*
        {
            if (i + 1 >= arguments.size())
            {
                error = std::string(what) + " needs a value";
                return nullptr;
            }
            return &arguments[++i];
        };
        if (a == "--assets-only")
            options.assetsOnly = true;
        else if (a == "--rescan")
            options.rescan = true;
        else if (a == "--cache")
        {
            const auto* v = value("--cache");
            if (v == nullptr)
                return std::nullopt;
            options.cache = *v;
        }
        else if (a == "--plugin-path")
        {
            const auto* v = value("--plugin-path");
            if (v == nullptr)
                return std::nullopt;
            options.pluginPaths.emplace_back(*v);
        }
        else if (a == "--jobs")
        {
            const auto* v = value("--jobs");
            if (v == nullptr || !parseInt(*v, 1, options.jobs) || options.jobs > maxJobs)
            {
                error = error.empty() ? "--jobs needs a whole number from 1 to " + std::to_string(maxJobs)
                                      : error;
                return std::nullopt;
            }
        }
        else if (a == "--timeout")
        {
            const auto* v = value("--timeout");
            if (v == nullptr || !parseInt(*v, 1, options.timeoutSeconds))
            {
                error = error.empty() ? "--timeout needs a whole number of seconds, at least 1" : error;
                return std::nullopt;
            }
        }
        else if (a.rfind("--", 0) == 0)
        {
            error = "unknown option " + a;
            return std::nullopt;
        }
        else if (!haveLibrary)
        {
            options.library = a;
            haveLibrary = true;
        }
        else
        {
            error = "more than one library folder given";
            return std::nullopt;
        }
    }
    if (!haveLibrary || options.library.empty())
    {
        error = "no library folder given";
        return std::nullopt;
    }
    // jobs stays 0 only when --jobs was not given, because parseInt refuses 0.
    // hardware_concurrency may report 0, which the clamp turns into 1.
    if (options.jobs == 0)
        options.jobs = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, maxJobs);
    return options;
}

std::vector<fs::path> defaultPluginFolders(const fs::path& toolFolder)
{
    std::vector<fs::path> folders;
    // The folders are listed in order: JUCE's defaults, then each non-empty entry of VST3_PATH
    // ("a::b" gives a and b), then the tool's own "vst3" folder. Repeats are left for findBundles
    // to collapse.
    const auto defaults = juce::VST3PluginFormat().getDefaultLocationsToSearch();
    for (int i = 0; i < defaults.getNumPaths(); ++i)
        folders.emplace_back(defaults[i].getFullPathName().toStdString());
    if (const char* variable = std::getenv("VST3_PATH"); variable != nullptr)
    {
        std::stringstream list(variable);
        std::string folder;
        while (std::getline(list, folder, ':'))
            if (!folder.empty())
                folders.emplace_back(folder);
    }
    folders.push_back(toolFolder / "vst3");
    return folders;
}

std::vector<std::string> findBundles(const std::vector<fs::path>& folders, int& skipped)
{
    std::set<std::string> found;
    std::set<fs::path> seen;
    for (const auto& folder : folders)
    {
        std::error_code error;
        if (!fs::is_directory(folder, error))
            continue;
        // skip_permission_denied and the error_code overloads make an unreadable part stop the
        // walk of that folder quietly instead of throwing. The walk then moves on to the next
        // folder.
        for (fs::recursive_directory_iterator
                 it(folder, fs::directory_options::skip_permission_denied, error),
             end;
             !error && it != end; it.increment(error))
        {
            if (it->path().extension() != ".vst3")
                continue;
            // A bundle may be a directory or a single file, and both kinds are kept. Recursion is
            // cut only for a directory, so nothing inside a bundle is reported as a bundle of its
            // own.
            if (it->is_directory(error))
                it.disable_recursion_pending();
            const auto path = it->path().lexically_normal().string();
            if (!vren::storage::jsonio::isValidUtf8(path))
            {
                ++skipped;
                continue;
            }
            // The same bundle reached through two search folders (or a link) is scanned once.
            std::error_code canonicalError;
            const auto canonical = fs::weakly_canonical(it->path(), canonicalError);
            // The canonical path is the key for repeats. When it cannot be found, the path as
            // reached is used instead. The returned list comes out of a std::set, so it is sorted.
            if (seen.insert(canonicalError ? it->path() : canonical).second)
                found.insert(path);
        }
    }
    return {found.begin(), found.end()};
}

int runRefresh(const RefreshOptions& options, const fs::path& tool, std::ostream& out)
{
    Progress progress(out);
    const auto root = fs::absolute(options.library).lexically_normal();
    const auto paths = library::LibraryPaths::under(root);
    const auto now = nowText();
    progress(0, "Preparing the library");
    // A failure here is swallowed because the probe below names the folder that could not be made.
    try
    {
        library::initLibrary(root);
    }
    catch (const std::exception&)
    {
        // Said below, with the folder that could not be made.
    }
    std::vector<fs::path> outputs{paths.presets, paths.templates, paths.pluginStates, paths.index,
                                  paths.registry};
    // The cache folders are probed only when plugins will be scanned; an assets-only run never
    // writes them.
    if (!options.assetsOnly)
        outputs.insert(outputs.end(), {options.cacheFolder(), options.cacheFolder() / "scans"});
    if (const auto folder = unwritableFolder(outputs))
    {
        out << "@RESULT Could not write the library at " << root.string() << ": " << folder->string()
            << " cannot be written" << std::endl;
        return 1;
    }
    // One refresh of a library at a time: two would write the same files under each other.
    const RefreshLock lock(root / ".refresh.lock");
    if (!lock.held())
    {
        out << "@RESULT Another refresh of this library is running" << std::endl;
        return 1;
    }

    std::vector<std::string> failed;
    int skippedNames = 0;
    bool writeFailed = false;

    if (!options.assetsOnly)
    {
        progress(2, "Looking for plugins");
        const auto folders =
            options.pluginPaths.empty() ? defaultPluginFolders(tool.parent_path()) : options.pluginPaths;
        const auto bundles = findBundles(folders, skippedNames);
        const auto presetFolders = olvar::rack::scan::defaultPresetFolders();

        const auto cacheFile = ScanCache::fileIn(options.cacheFolder());
        // With --rescan the working cache starts empty, so every bundle is scanned. previous is
        // still loaded from the file, so a bundle that now fails can fall back on its last good
        // scan.
        auto cache = options.rescan ? ScanCache{} : ScanCache::load(cacheFile);
        const auto previous = ScanCache::load(cacheFile);
        std::vector<std::string> toScan;
        std::map<std::string, CachedBundle> results;
        for (const auto& bundle : bundles)
        {
            const auto stamp = stampOf(bundle);
            // An unchanged entry is reused as it stands, including one that failed, so that bundle
            // is not scanned this run.
            if (const auto* kept = cache.unchanged(bundle, stamp, presetFolders))
                results[bundle] = *kept;
            else
                toScan.push_back(bundle);
        }

        const int total = static_cast<int>(bundles.size());
        // done starts at the number of reused bundles, so the bar covers all bundles and not only
        // the scanned ones.
        int done = total - static_cast<int>(toScan.size());
        progress(5,
                 "Scanning " + std::to_string(toScan.size()) + " of " + std::to_string(total) + " plugins");
        ChildScanner scanner(tool, root, options.cacheFolder() / "scans", options.jobs,
                             std::chrono::seconds(options.timeoutSeconds));
        scanner.run(toScan,
                    [&](const ScanOutcome& outcome)
                    {
                        CachedBundle entry;
                        entry.stamp = stampOf(outcome.bundle);
                        // A scan that reports an error is treated as a failure, the same as no
                        // scan at all. The failure text comes from the scan's error when there is
                        // one, otherwise from the outcome.
                        if (outcome.scan && outcome.scan->error.empty())
                            entry.scan = outcome.scan;
                        else
                        {
                            entry.failure = outcome.scan ? outcome.scan->error : outcome.failure;
                            // The bundle's earlier presets stay while it fails to scan.
                            if (const auto* before = previous.find(outcome.bundle); before != nullptr)
                                entry.scan = before->scan;
                        }
                        results[outcome.bundle] = std::move(entry);
                        ++done;
                        // The scanning phase spans 5..80 percent: with 40 bundles and 10 done,
                        // 5+75*10/40 gives 23. With no bundles it reports 80.
                        progress(5 + (total > 0 ? 75 * done / total : 75),
                                 "Scanned " + bundleName(outcome.bundle) + " (" + std::to_string(done) + "/" +
                                     std::to_string(total) + ")");
                    });

        // This check comes before the cache is saved or any content is written.
        if (ChildScanner::stopRequested())
        {
            // Asked to stop: the library stays as the last refresh left it.
            out << "@RESULT Refresh stopped" << std::endl;
            return 1;
        }
        std::vector<olvar::rack::scan::BundleScan> live;
        // A failed bundle that kept an earlier scan still goes into live, so its presets are
        // written again rather than removed.
        for (const auto& [bundle, entry] : results)
        {
            if (!entry.failure.empty())
            {
                failed.push_back(bundleName(bundle));
                // For the terminal: the app reads only the protocol lines.
                out << "vren-refresh: " << bundle << ": " << entry.failure << std::endl;
            }
            if (entry.scan)
                live.push_back(*entry.scan);
            cache.put(bundle, entry);
        }
        // The cache gets every result and drops bundles no longer found. The save result is
        // ignored, because a cache that is lost or refused only costs a rescan.
        cache.keepOnly(bundles);
        (void)cache.save(cacheFile);

        progress(82, "Writing presets and templates");
        std::vector<registry::PluginRegistryEntry> previousRegistry;
        try
        {
            // When the registry cannot be read, previousRegistry stays empty, so no discoveredAt
            // is carried over from earlier entries.
            previousRegistry = registry::readRegistry(paths.registry / "plugins.json");
        }
        catch (...)
        {
            // An unreadable registry is rewritten from the scans.
        }
        // Only bundles scanned in this run count as scanned now; for the others, writeContent
        // writes documents only where they are missing.
        std::set<std::string> scannedNow(toScan.begin(), toScan.end());
        auto content = writeContent(paths, live, scannedNow, previousRegistry, now);
        // One flush for every sidecar and document written so far, before the registry and the indexes that
        // point at them.
        (void)storage::syncFileSystemOf(root);
        std::int32_t registrySkipped = 0;
        writeFailed |=
            !registry::writeRegistry(content.registry, paths.registry / "plugins.json", registrySkipped);
        // Content write failures and registry write failures both end in exit status 1 and the
        // "could not be written" note.
        writeFailed |= content.failed > 0;
        skippedNames += registrySkipped;
    }

    // Artwork is imported in every run, including assets-only, into the same manifest: first from
    // the default asset roots, then from the library's "curated-art" folder.
    progress(88, "Importing artwork");
    {
        olvar::rack::scan::JuceImageNormalizer normalizer;
        std::int32_t imported = 0, failedImages = 0, skipped = 0;
        auto manifest = asset::importAssets(asset::defaultAssetRoots(), paths.assets, normalizer, imported,
                                            failedImages, skipped);
        asset::importCuratedArt(asset::enumerateCuratedArt(root / "curated-art"), paths.assets, normalizer,
                                manifest, imported, failedImages, skipped);
        writeFailed |= !asset::writeManifest(manifest, paths.assets / "manifest.json");
        skippedNames += skipped;
    }

    progress(94, "Building the indexes");
    // The indexes are built from the library paths after all writes, so an assets-only run indexes
    // the presets already present.
    const auto built = library::buildIndex(paths);
    std::int32_t indexSkipped = 0, pluginIndexSkipped = 0;
    // && short-circuits: when the card index fails, the plugin index is not attempted. Either
    // failure ends the run with its own @RESULT line and no summary.
    const bool indexWritten = library::writeIndex(built.cards, paths, indexSkipped) &&
                              library::writePluginIndex(built.plugins, paths, pluginIndexSkipped);
    skippedNames += indexSkipped + pluginIndexSkipped;
    if (!indexWritten)
    {
        out << "@RESULT Could not write the library's indexes in " << paths.index.string() << std::endl;
        return 1;
    }
    progress(100, "Done");

    // The singular is used only for exactly one, so 0 gives "0 presets" and 1214 gives "1,214
    // presets".
    const auto count = [](std::size_t n, const char* one, const char* many)
    { return withThousands(static_cast<long long>(n)) + " " + (n == 1 ? one : many); };
    std::string summary = count(built.cards.size(), "preset", "presets") + ", " +
                          count(built.plugins.size(), "plugin", "plugins");
    std::vector<std::string> notes;
    if (!failed.empty())
        notes.push_back(std::to_string(failed.size()) + " failed: " + names(failed));
    if (skippedNames > 0)
        notes.push_back(std::to_string(skippedNames) + " skipped: names that are not UTF-8");
    if (writeFailed)
        notes.push_back("some files could not be written");
    // Notes are joined with "; " in parentheses, for example "1,214 presets, 37 plugins (2 failed:
    // A, B; some files could not be written)".
    if (!notes.empty())
    {
        summary += " (";
        for (std::size_t i = 0; i < notes.size(); ++i)
            summary += (i > 0 ? "; " : "") + notes[i];
        summary += ")";
    }
    out << "@RESULT " << summary << std::endl;
    // Bundles that failed to scan only add a note; only write failures make the exit status 1.
    return writeFailed ? 1 : 0;
}

} // namespace vren::refresh
