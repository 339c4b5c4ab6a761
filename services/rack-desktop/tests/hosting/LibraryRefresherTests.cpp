/*
 * Tests drive the library refresher against small shell scripts written into temporary folders,
 * and record every progress and finish callback as a string in a shared vector so whole runs
 * compare as plain event lists. Protocol parsing is tested directly through emitLine. Whole runs
 * go through runToCompletion, which starts the runner, pumps the message loop until a finish event
 * appears, waits for the runner's thread, then pumps once more so that late posts would show up.
 * Cancel and destroy tests have the script write its process id to a file, poll that file without
 * pumping, and then check that the process is gone. Tool lookup is tested by calling
 * findRefreshExe on file trees built for each case.
 */
#include "LibraryRefresher.h"
#include "MessagePump.h"
#include "TestFiles.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

using namespace olvar::testing;
namespace fs = std::filesystem;

namespace
{
using Events = std::vector<std::string>;

// The finish message expected for every failure that has no result line. It is built through
// juce::String::fromUTF8 so that its non-ASCII bytes compare the same way the runner's
// juce::String output does.
const std::string failedMessage =
    juce::String::fromUTF8("Refresh failed \xe2\x80\x94 see the terminal for details.").toStdString();

// Rounds the fraction to three decimal places, so an expected 0.45 and a delivered fraction that
// differs only in later digits give the same text.
std::string progressEvent(double fraction, const juce::String& message)
{
    return "progress " + juce::String(fraction, 3).toStdString() + " [" + message.toStdString() + "]";
}

// Writes "ok [message]" or "failed [message]". hasFinished looks for exactly these two prefixes.
std::string finishedEvent(const std::string& message, bool ok)
{
    return std::string(ok ? "ok" : "failed") + " [" + message + "]";
}

juce::File fileAt(const fs::path& path)
{
    return juce::File(juce::String(path.string()));
}

void makeExecutable(const fs::path& path)
{
    // Adds execute bits for owner and group to the existing permissions. Without them the runner
    // reports that the tool could not be started, as the "not executable" case checks.
    fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec, fs::perm_options::add);
}

/** A stand-in for the refresh tool: a shell script with the given body. */
juce::File writeTool(const fs::path& path, const std::string& body)
{
    // The interpreter line comes first so that exec runs the body under /bin/sh.
    writeText(path, "#!/bin/sh\n" + body);
    makeExecutable(path);
    return fileAt(path);
}

// The events live in a shared vector: posted calls hold it, never the test's stack.
void record(LibraryRefresher& runner, const std::shared_ptr<Events>& events)
{
    // Each callback checks that it is running on the message thread and records a marker event if
    // it is not. A call delivered from the runner's thread therefore makes the event list
    // mismatch.
    runner.onProgress = [events](double fraction, juce::String message)
    {
        if (!juce::MessageManager::existsAndIsCurrentThread())
            events->push_back("progress off the message thread");
        events->push_back(progressEvent(fraction, message));
    };
    runner.onFinished = [events](juce::String message, bool ok)
    {
        if (!juce::MessageManager::existsAndIsCurrentThread())
            events->push_back("finish off the message thread");
        events->push_back(finishedEvent(message.toStdString(), ok));
    };
}

// Upper bound for polling waits. A test that never sees the pid fails after this time instead of
// hanging.
constexpr auto patience = std::chrono::seconds(10);

/** Waits, without delivering any posted call, until the tool has written its process id. */
pid_t waitForPid(const fs::path& pidFile)
{
    // Polls every 5 ms. The text counts only once it ends in a newline, so a read that catches the
    // file half-written is retried instead of parsed. Returns 0 on timeout, and callers assert a
    // positive pid.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline)
    {
        const auto text = readText(pidFile);
        if (!text.empty() && text.back() == '\n')
            return static_cast<pid_t>(std::stol(text));
        juce::Thread::sleep(5);
    }
    return 0;
}

bool processGone(pid_t pid)
{
    // Signal 0 sends nothing and only probes for the process. ESRCH means there is no such process
    // at all; a zombie that has not been reaped still answers, so this also proves it was reaped.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool hasFinished(const Events& events)
{
    // rfind with start position 0 matches only at the start of the string, so only events that
    // begin with "ok " or "failed " count as a finish.
    return std::any_of(events.begin(), events.end(),
                       [](const std::string& e)
                       { return e.rfind("ok ", 0) == 0 || e.rfind("failed ", 0) == 0; });
}

/** One whole run against tool: everything delivered until the runner's thread has ended. */
Events runToCompletion(const juce::File& tool, const juce::String& libraryRoot = {}, bool assetsOnly = false)
{
    auto events = std::make_shared<Events>();
    LibraryRefresher runner;
    record(runner, events);
    // The run's fields are passed by position: library root, assets-only flag, an empty third
    // value, then the tool file.
    EXPECT_TRUE(runner.start({libraryRoot, assetsOnly, {}, tool}));
    EXPECT_TRUE(pumpUntil([&] { return hasFinished(*events); })) << "no finish call";
    // Anything posted after the finish call would arrive now.
    EXPECT_TRUE(runner.waitForThreadToExit(5000));
    // The runner's thread has already exited. Any call it posted after the finish is delivered
    // here, would appear in the returned events and would fail the comparison.
    pumpMessages();
    return *events;
}

TEST(LibraryRefresher, InterpretsProtocolLines)
{
    struct Case
    {
        const char* line;
        Events progress;
        std::string result;
    };
    // Each result starts as "earlier", so an unchanged result shows the line was not a result
    // line. The cases fix these rules. The percent is clamped to 0..100 and divided by 100. A
    // missing number reads as 0. Spaces before the percent are skipped. A result is trimmed of
    // surrounding spaces. A keyword counts only at the first column, spelled exactly and followed
    // by a space or the end of the line.
    const std::vector<Case> cases{
        {"@PROGRESS 45 Scanning plugins", {progressEvent(0.45, "Scanning plugins")}, "earlier"},
        {"@PROGRESS 150 Almost", {progressEvent(1.0, "Almost")}, "earlier"},
        {"@PROGRESS -5 Starting", {progressEvent(0.0, "Starting")}, "earlier"},
        {"@PROGRESS Scanning", {progressEvent(0.0, "")}, "earlier"},
        {"@PROGRESS    7 spaces before the percent",
         {progressEvent(0.07, "spaces before the percent")},
         "earlier"},
        {"@PROGRESS 80", {progressEvent(0.8, "")}, "earlier"},
        {"@RESULT   1200 presets, 85 plugins  ", {}, "1200 presets, 85 plugins"},
        {"@RESULTS 3", {}, "earlier"},
        {"@PROGRESSIVE 30 rock", {}, "earlier"},
        {" @PROGRESS 30 indented", {}, "earlier"},
        {"Scanning /usr/lib/vst3", {}, "earlier"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        auto events = std::make_shared<Events>();
        LibraryRefresher runner;
        record(runner, events);
        juce::String result("earlier");
        runner.emitLine(c.line, result);
        // Delivers any progress call that emitLine posted before the events are compared. The
        // result comes back through the reference argument.
        pumpMessages();
        EXPECT_EQ(c.progress, *events);
        EXPECT_EQ(c.result, result.toStdString());
    }
}

TEST(LibraryRefresher, ReportsWhatTheToolPrintsAndHowItEnds)
{
    struct Case
    {
        const char* name;
        std::string script;
        Events expected;
    };
    // Taken together, the cases require these rules. A result line overrides the default finish
    // text on both success and failure. The exit status decides ok or failed, and death by a
    // signal counts as a failure. A CR before the LF is dropped. A last line without a line feed
    // is still parsed. A later result replaces an earlier one. Standard error is read like
    // standard output. A line or a multi-byte character split across writes is joined before it is
    // parsed.
    std::vector<Case> cases{
        {"result and success",
         "echo '@PROGRESS 45 Scanning plugins'\necho '@RESULT 1200 presets, 85 plugins'\nexit 0\n",
         {progressEvent(0.45, "Scanning plugins"), finishedEvent("1200 presets, 85 plugins", true)}},
        {"success without a result", "echo 'scanning'\nexit 0\n", {finishedEvent("Refresh complete.", true)}},
        {"failure without a result",
         "echo 'error: no disk'\nexit 2\n",
         {finishedEvent(failedMessage, false)}},
        {"failure with a result",
         "echo '@RESULT 3 presets unreadable'\nexit 2\n",
         {finishedEvent("3 presets unreadable", false)}},
        {"killed by a signal",
         "echo '@PROGRESS 50 Half'\nkill -KILL $$\n",
         {progressEvent(0.5, "Half"), finishedEvent(failedMessage, false)}},
        {"carriage return line ends",
         "printf '@PROGRESS 30 Presets\\r\\n@RESULT 12 presets\\r\\n'\n",
         {progressEvent(0.3, "Presets"), finishedEvent("12 presets", true)}},
        {"result on a last line without line feed",
         "printf '@PROGRESS 10 One\\n@RESULT no line feed'\n",
         {progressEvent(0.1, "One"), finishedEvent("no line feed", true)}},
        {"progress on a last line without line feed",
         "printf '@RESULT done\\n@PROGRESS 60 Tail'\n",
         {progressEvent(0.6, "Tail"), finishedEvent("done", true)}},
        {"a later result replaces an earlier one",
         "echo '@RESULT first'\necho '@RESULT second'\n",
         {finishedEvent("second", true)}},
        {"standard error and a line split across writes",
         "printf '@PROG'\nsleep 0.2\nprintf 'RESS 20 Joined\\n'\necho '@RESULT from stderr' >&2\n",
         {progressEvent(0.2, "Joined"), finishedEvent("from stderr", true)}},
        {"a character split across writes",
         "printf '@RESULT caf\\303'\nsleep 0.2\nprintf '\\251\\n'\n",
         {finishedEvent(juce::String::fromUTF8("caf\xc3\xa9").toStdString(), true)}},
    };

    // Many lines, well beyond one read: every one arrives, in order, and all before the finish.
    Case many{"many progress lines",
              "i=0\nwhile [ $i -le 100 ]; do\n"
              "  echo \"@PROGRESS $i Step $i of a long scan over many folders\"\n"
              "  i=$((i + 1))\ndone\necho '@RESULT all steps'\n",
              {}};
    // 101 progress events at i/100, so 0 through 1.0, then the result. This is enough output to
    // span many pipe reads, and it checks that order holds and every line arrives before the
    // finish.
    for (int i = 0; i <= 100; ++i)
        many.expected.push_back(
            progressEvent(i / 100.0, "Step " + juce::String(i) + " of a long scan over many folders"));
    many.expected.push_back(finishedEvent("all steps", true));
    cases.push_back(many);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case keeps one script's files from affecting the next case.
        TempFolder temp;
        EXPECT_EQ(c.expected, runToCompletion(writeTool(temp.path / "vren-refresh", c.script)));
    }
}

TEST(LibraryRefresher, ReportsAToolThatCannotBeFoundOrStarted)
{
    const std::string notFound = "Could not find the library refresh tool next to the app.";
    const std::string notStarted = "Failed to launch the library refresh tool.";
    struct Case
    {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string message;
    };
    // A missing path and a directory both count as not found. A file that exists but cannot be
    // run, because it lacks execute bits or names an interpreter that does not exist, counts as
    // found but not started. In every case exactly one failed finish event arrives.
    const std::vector<Case> cases{
        {"no tool", [](const fs::path&) {}, notFound},
        {"a folder in its place", [](const fs::path& p) { fs::create_directories(p); }, notFound},
        {"not executable", [](const fs::path& p) { writeText(p, "#!/bin/sh\necho '@RESULT ran'\n"); },
         notStarted},
        {"missing interpreter",
         [](const fs::path& p)
         {
             writeText(p, "#!/nonexistent/sh\n");
             makeExecutable(p);
         },
         notStarted},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const auto path = temp.path / "vren-refresh";
        c.make(path);
        EXPECT_EQ(Events{finishedEvent(c.message, false)}, runToCompletion(fileAt(path)));
    }
}

TEST(LibraryRefresher, PassesTheLibraryRootAndAssetsOnly)
{
    for (const bool assetsOnly : {false, true})
    {
        SCOPED_TRACE(assetsOnly ? "assets only" : "everything");
        TempFolder temp;
        // The space in the folder name checks that the root reaches the tool as a single argument.
        const auto root = temp.path / "My Library";
        const auto arguments = temp.path / "arguments.txt";
        const auto tool =
            writeTool(temp.path / "vren-refresh", "printf '%s\\n' \"$@\" > '" + arguments.string() + "'\n");

        const auto events = runToCompletion(tool, juce::String(root.string()), assetsOnly);

        EXPECT_EQ(Events{finishedEvent("Refresh complete.", true)}, events);
        // The root alone, or the root followed by --assets-only; no other argument is passed.
        EXPECT_EQ(root.string() + "\n" + (assetsOnly ? "--assets-only\n" : ""), readText(arguments));
    }
}

TEST(LibraryRefresher, CancellingKillsTheToolAndReportsCancelled)
{
    TempFolder temp;
    const auto pidFile = temp.path / "pid";
    auto events = std::make_shared<Events>();
    LibraryRefresher runner;
    record(runner, events);
    // exec replaces the shell with sleep, so the pid written to the file is the long-running
    // process itself.
    const auto tool = writeTool(temp.path / "vren-refresh", "echo '@RESULT 1200 presets, 85 plugins'\n"
                                                            "echo $$ > '" +
                                                                pidFile.string() + "'\nexec sleep 60\n");
    ASSERT_TRUE(runner.start({{}, false, {}, tool}));
    // A second start while a run is active must be refused.
    EXPECT_FALSE(runner.start({{}, false, {}, tool})) << "one run at a time";
    const auto pid = waitForPid(pidFile);
    ASSERT_GT(pid, 0) << "the tool did not start";

    // This is the cancel request. The finish must read "Refresh cancelled." even though the tool
    // already printed a result, so cancelling overrides the result.
    runner.signalThreadShouldExit();

    ASSERT_TRUE(pumpUntil([&] { return hasFinished(*events); })) << "no finish call";
    EXPECT_EQ(Events{finishedEvent("Refresh cancelled.", false)}, *events);
    EXPECT_TRUE(processGone(pid)) << "the tool is still running (or was never reaped)";
}

// Cancelling asks the tool to stop first (SIGTERM to its group), so it can clear up after itself; one that
// does not stop is killed after the grace. Nothing the app holds open reaches the tool.
TEST(LibraryRefresher, CancellingLetsTheToolClearUpAndItInheritsNoDescriptor)
{
    TempFolder temp;
    // Without O_CLOEXEC this descriptor would survive a plain fork and exec. The tool lists its
    // own /proc fds so the test can check that this number is absent.
    const auto open = ::open((temp.path / "held").c_str(), O_WRONLY | O_CREAT, 0600); // no O_CLOEXEC
    // Descriptors 0 to 2 are the standard streams, so a newly opened one is at least 3.
    ASSERT_GE(open, 3);
    struct Case
    {
        const char* name;
        const char* onTerm; // the tool's trap for SIGTERM
        bool clearsUp;
    };
    // In the first case the TERM trap writes a marker file beside the script ($0) and exits. In
    // the second the trap is empty, so the shell ignores TERM and only the later forced kill ends
    // it.
    for (const auto& c : {Case{"a tool that stops", "echo cleared > \"$0.cleared\"; exit 0", true},
                          Case{"a tool that ignores the request", "", false}})
    {
        SCOPED_TRACE(c.name);
        const auto base = temp.path / (c.clearsUp ? "stops" : "ignores");
        const auto pidFile = base.string() + ".pid";
        auto events = std::make_shared<Events>();
        LibraryRefresher runner;
        record(runner, events);
        const auto tool =
            writeTool(base, std::string("trap '") + c.onTerm + "' TERM\nls /proc/$$/fd > '" + base.string() +
                                ".fds'\necho $$ > '" + pidFile + "'\nwhile :; do sleep 0.05; done\n");
        ASSERT_TRUE(runner.start({{}, false, {}, tool}));
        const auto pid = waitForPid(pidFile);
        ASSERT_GT(pid, 0) << "the tool did not start";
        const auto cancelled = std::chrono::steady_clock::now();
        runner.signalThreadShouldExit();
        ASSERT_TRUE(pumpUntil([&] { return hasFinished(*events); })) << "no finish call";
        const auto took = std::chrono::steady_clock::now() - cancelled;
        EXPECT_TRUE(processGone(pid));
        EXPECT_EQ(fs::exists(base.string() + ".cleared"), c.clearsUp);
        // The two limits bracket the grace period: under 1.5 s when the tool obeys, at least 1.9 s
        // when it has to be killed.
        if (c.clearsUp)
            EXPECT_LT(took, std::chrono::milliseconds(1500)) << "it stopped when asked";
        else
            EXPECT_GE(took, std::chrono::milliseconds(1900)) << "it had its grace";

        std::ifstream fds(base.string() + ".fds");
        std::set<int> inherited;
        // ls prints one fd number per token, and each one is read into the set.
        for (int fd; fds >> fd;)
            inherited.insert(fd);
        EXPECT_EQ(inherited.count(open), 0u) << "the app's descriptor " << open << " reached the tool";
    }
    ::close(open);
}

// The tool's progress call may already be posted but not yet delivered when the runner is
// destroyed. The later pump must deliver nothing, so destroying the runner drops calls it has
// queued as well as killing the tool within five seconds.
TEST(LibraryRefresher, DestroyingTheRunnerStopsTheToolAndDeliversNothing)
{
    TempFolder temp;
    const auto pidFile = temp.path / "pid";
    auto events = std::make_shared<Events>();
    auto runner = std::make_unique<LibraryRefresher>();
    record(*runner, events);
    const auto tool = writeTool(temp.path / "vren-refresh", "echo '@PROGRESS 10 Started'\n"
                                                            "echo $$ > '" +
                                                                pidFile.string() + "'\nexec sleep 60\n");
    ASSERT_TRUE(runner->start({{}, false, {}, tool}));
    const auto pid = waitForPid(pidFile);
    ASSERT_GT(pid, 0) << "the tool did not start";

    const auto destroying = std::chrono::steady_clock::now();
    runner.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - destroying, std::chrono::seconds(5));
    EXPECT_TRUE(processGone(pid)) << "the tool outlived the runner";

    pumpMessages();
    EXPECT_EQ(Events{}, *events);
}

TEST(LibraryRefresher, FindsTheToolBesideTheAppOrInABuildTreeAbove)
{
    // A compile-time flag. The build-tree cases expect a path only when it is set.
    const bool development = OLVAR_DEVELOPMENT_BUILD;
    const std::string built = "app/refresh-library/vren-refresh_artefacts/RelWithDebInfo/vren-refresh";
    struct Case
    {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::string executableFolder;
        std::string expected; // empty: not found
    };
    // Case rules: the tool beside the executable is tried first. In a development build, the fixed
    // RelWithDebInfo artefact path is also tried in the executable's folder and in a folder above
    // it. Only regular files count. Other build configurations and build trees inside subfolders
    // are never found.
    const std::vector<Case> cases{
        {"beside the executable", {"bin/vren-refresh"}, {}, "bin", "bin/vren-refresh"},
        {"beside wins over a build tree",
         {"bin/vren-refresh", "bin/" + built},
         {},
         "bin",
         "bin/vren-refresh"},
        // Only a development build looks in a build tree; a normal one runs only the tool beside the app.
        {"build tree in the executable's folder",
         {"build/" + built},
         {},
         "build",
         development ? "build/" + built : ""},
        {"build tree two folders up",
         {built},
         {"build/app/vren-rack-app"},
         "build/app/vren-rack-app",
         development ? built : ""},
        {"nothing anywhere", {"bin/readme.txt"}, {}, "bin", ""},
        {"a folder is not the tool", {}, {"bin/vren-refresh", built}, "bin", ""},
        {"another build configuration",
         {"app/refresh-library/vren-refresh_artefacts/Debug/vren-refresh"},
         {"bin"},
         "bin",
         ""},
        {"a build tree below is not searched", {"bin/sub/" + built}, {}, "bin", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        for (const auto& f : c.files)
            writeText(temp.path / f, "");
        for (const auto& f : c.folders)
            fs::create_directories(temp.path / f);

        const auto found = LibraryRefresher::findRefreshExe(fileAt(temp.path / c.executableFolder));

        // An empty expectation compares against an empty string, which is the full path of a
        // default juce::File returned when nothing is found.
        EXPECT_EQ(c.expected.empty() ? std::string() : (temp.path / c.expected).string(),
                  found.getFullPathName().toStdString());
    }
}
} // namespace
