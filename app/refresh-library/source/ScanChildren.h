#pragma once

#include "PluginScan.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vren::refresh
{

/** The most plugins scanned at once (--jobs): every child must fit the table its signal handler kills. */
inline constexpr int maxJobs = 64;

/** How the scan of one bundle ended: its scan, or why there is none. */
struct ScanOutcome
{
    std::string bundle;
    std::optional<olvar::rack::scan::BundleScan> scan;
    std::string failure; // "crashed (…)", "timed out after 30 s", …; empty when scan is set
};

/** Scans bundles out of process: the tool starts itself once per bundle ("--scan-one"), up to `jobs` at
    once, each in its own process group and with a time limit. A plugin that crashes, hangs or aborts costs
    only its own child. Children die with the tool: they ask the kernel for that themselves, and a tool
    ended by SIGTERM, SIGINT or SIGHUP kills their groups before it goes. */
class ChildScanner
{
public:
    ChildScanner(std::filesystem::path tool, std::filesystem::path libraryRoot, std::filesystem::path scratch,
                 int jobs, std::chrono::milliseconds timeout);

    /** Scans every bundle; onDone runs on the calling thread as each one ends, in the order they end. */
    void run(const std::vector<std::string>& bundles, const std::function<void(const ScanOutcome&)>& onDone);

    /** Installs the signal handlers that take the children along when the tool is ended: the first SIGTERM,
        SIGINT or SIGHUP kills the running scans and asks the tool to stop (run returns, having cleared its
        results away; see stopRequested); a second one ends the tool at once. */
    static void killChildrenOnTermination();
    /** Whether the tool was asked to stop: whoever runs a long step checks it between steps. */
    static bool stopRequested() noexcept;

private:
    std::filesystem::path tool;
    std::filesystem::path libraryRoot;
    std::filesystem::path scratch; // where the children write their results
    int jobs;
    std::chrono::milliseconds timeout;
};

/** The child's side of "--scan-one": dies with its parent, scans, writes the result file atomically.
    Returns the process's exit status. */
int runScanOne(const std::filesystem::path& bundle, const std::filesystem::path& libraryRoot,
               const std::filesystem::path& resultFile, long parentPid);

} // namespace vren::refresh
