#include "ScanChildren.h"

#include "AtomicFile.h"
#include "ChildProcess.h"
#include "DocumentLimits.h"
#include "JsonFields.h"
#include "PresetLibrary.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace vren::refresh
{

namespace
{
// The process groups of the running children, readable from a signal handler.
constexpr std::size_t maxChildren = static_cast<std::size_t>(maxJobs);
std::array<std::atomic<pid_t>, maxChildren> childGroups{};

void remember(pid_t pid)
{
    for (auto& slot : childGroups)
    {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pid))
            return;
    }
}

void forget(pid_t pid)
{
    for (auto& slot : childGroups)
    {
        pid_t expected = pid;
        if (slot.compare_exchange_strong(expected, 0))
            return;
    }
}

std::atomic<bool> stopping{false};

extern "C" void killChildrenAndStop(int signal)
{
    for (auto& slot : childGroups)
        if (const pid_t pid = slot.load(); pid > 0)
            ::kill(-pid, SIGKILL);
    // The first request lets the tool clear up (its scan results, its temporaries) and end; a second one, or
    // one the tool takes too long over, ends it here.
    if (stopping.exchange(true))
        ::_exit(128 + signal);
}

struct Running
{
    std::string bundle;
    pid_t pid = 0;
    fs::path resultFile;
    Clock::time_point started;
};

std::string signalName(int signal)
{
    const char* name = ::strsignal(signal);
    return "signal " + std::to_string(signal) + (name != nullptr ? std::string(", ") + name : std::string());
}

std::optional<olvar::rack::scan::BundleScan> readResult(const fs::path& file)
{
    // Written by a process that ran plugin code: read within the limits of every other document.
    try
    {
        const auto text = vren::storage::jsonio::readDocumentFile(file, "no scan result",
                                                                  vren::storage::limits::scanResultBytes);
        return olvar::rack::scan::bundleScanFromJson(vren::storage::jsonio::parseDocument(
            text, "scan result", vren::storage::jsonio::Trailing::Refused));
    }
    catch (...)
    {
        return std::nullopt;
    }
}
/** Kills and reaps the running scans and removes what this run left in the scratch folder. */
void clearAway(std::vector<Running>& running, const fs::path& scratch, const std::string& parent)
{
    for (const auto& child : running)
    {
        ::kill(-child.pid, SIGKILL);
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        forget(child.pid);
    }
    running.clear();
    // This run's results and the temporaries a scan killed while writing left (".scan-<parent>-….tmp-…").
    const auto mine = "scan-" + parent + "-";
    std::error_code error;
    for (fs::directory_iterator it(scratch, error), end; !error && it != end; it.increment(error))
    {
        const auto name = it->path().filename().string();
        if (name.rfind(mine, 0) == 0 || name.rfind("." + mine, 0) == 0)
            fs::remove(it->path(), error);
    }
}

} // namespace

ChildScanner::ChildScanner(fs::path toolPath, fs::path root, fs::path scratchFolder, int jobCount,
                           std::chrono::milliseconds limit)
    : tool(std::move(toolPath)), libraryRoot(std::move(root)), scratch(std::move(scratchFolder)),
      jobs(std::clamp(jobCount, 1, maxJobs)), timeout(limit)
{
}

bool ChildScanner::stopRequested() noexcept
{
    return stopping.load();
}

void ChildScanner::killChildrenOnTermination()
{
    struct sigaction action
    {
    };
    action.sa_handler = killChildrenAndStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void ChildScanner::run(const std::vector<std::string>& bundles,
                       const std::function<void(const ScanOutcome&)>& onDone)
{
    std::error_code error;
    fs::create_directories(scratch, error);
    const auto parent = std::to_string(::getpid());

    std::size_t next = 0;
    std::vector<Running> running;
    int serial = 0;
    while (next < bundles.size() || !running.empty())
    {
        if (stopRequested())
        {
            clearAway(running, scratch, parent);
            return;
        }
        while (next < bundles.size() && static_cast<int>(running.size()) < jobs)
        {
            Running child;
            child.bundle = bundles[next++];
            child.resultFile = scratch / ("scan-" + parent + "-" + std::to_string(++serial) + ".json");
            fs::remove(child.resultFile, error);

            const std::vector<std::string> arguments{tool.string(),
                                                     "--scan-one",
                                                     child.bundle,
                                                     "--library",
                                                     libraryRoot.string(),
                                                     "--result",
                                                     child.resultFile.string(),
                                                     "--parent",
                                                     parent};
            // Plugins print what they like: none of it may pass for the tool's own protocol lines, so their
            // output goes nowhere. Nothing the tool holds open (its lock, its output pipe) reaches a plugin,
            // and a plugin's helper processes go with it when its group is killed.
            vren::storage::ChildLaunch launch;
            launch.arguments = arguments;
            int failed = 0;
            child.pid = vren::storage::launchChild(launch, failed);
            if (failed != 0)
            {
                onDone({child.bundle, std::nullopt,
                        std::string("could not be started: ") + std::strerror(failed)});
                continue;
            }
            remember(child.pid);
            child.started = Clock::now();
            running.push_back(std::move(child));
        }

        bool ended = false;
        for (auto it = running.begin(); it != running.end();)
        {
            // The exit is observed without reaping: until the child is reaped its id stays its own, so the
            // kill of its group below can never reach a process that was given the id since.
            siginfo_t info{};
            const int observed =
                ::waitid(P_PID, static_cast<id_t>(it->pid), &info, WEXITED | WNOHANG | WNOWAIT);
            std::string failure;
            if (observed == 0 && info.si_pid == 0)
            {
                if (Clock::now() - it->started < timeout)
                {
                    ++it;
                    continue;
                }
                failure = "timed out after " + std::to_string((timeout.count() + 999) / 1000) + " s";
            }
            else if (observed != 0)
                failure = "vanished";
            else if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
                failure = "crashed (" + signalName(info.si_status) + ")";
            else if (info.si_code == CLD_EXITED && info.si_status != 0)
                failure = "failed (exit status " + std::to_string(info.si_status) + ")";
            // The child and whatever the plugin left running in its group go, then the child is reaped.
            ::kill(-it->pid, SIGKILL);
            int status = 0;
            ::waitpid(it->pid, &status, 0);
            forget(it->pid);

            ScanOutcome outcome{it->bundle, std::nullopt, failure};
            if (failure.empty())
            {
                outcome.scan = readResult(it->resultFile);
                if (!outcome.scan)
                    outcome.failure = "gave no readable result";
            }
            fs::remove(it->resultFile, error);
            it = running.erase(it);
            ended = true;
            onDone(outcome);
        }
        // A scan takes tens of milliseconds: a short pause keeps the next one from waiting on this loop.
        if (!ended && !running.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int runScanOne(const fs::path& bundle, const fs::path& libraryRoot, const fs::path& resultFile,
               long parentPid)
{
    // The kernel kills this process when the tool dies, however it dies; a tool gone before that request
    // counts too.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (parentPid > 0 && ::getppid() != static_cast<pid_t>(parentPid))
        return 3;

    juce::ScopedJuceInitialiser_GUI juce;
    const auto paths = vren::library::LibraryPaths::under(libraryRoot);
    const auto scan =
        olvar::rack::scan::scanBundle(bundle, paths.pluginStates, olvar::rack::scan::defaultPresetFolders());
    const auto text = olvar::rack::scan::toJson(scan).dump();
    return vren::storage::writeFileAtomically(resultFile, text, vren::storage::Flush::Later) ? 0 : 4;
}

} // namespace vren::refresh
