#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

/** Rebuilds the content library by running the refresh tool "vren-refresh" on its own thread, and reports
    the tool's progress and outcome on the message thread.

    The tool prints "@PROGRESS <percent> <message>" and "@RESULT <summary>" lines on standard output or
    standard error (anything else is ignored) and exits with 0 on success. One run per start, whose request
    the runner's thread only reads; cancelling is signalThreadShouldExit(), after which the tool is killed
    and "Refresh cancelled." reported.

    Every callback is delivered by posting to the message thread, in the order the tool's lines arrived,
    with exactly one onFinished per run after all of its progress calls. Nothing is delivered once the
    runner is destroyed, even calls already posted. */
class LibraryRefresher : public juce::Thread, private juce::Thread::Listener
{
public:
    /** What a cancelled run reports: the user's own doing, no failure to show. */
    static constexpr const char* cancelledText = "Refresh cancelled.";

    /** Message thread: an idle runner. */
    LibraryRefresher();
    /** Message thread: stops the run (killing the tool), waiting up to 5000 ms for the thread. */
    ~LibraryRefresher() override;
    LibraryRefresher(const LibraryRefresher&) = delete;
    LibraryRefresher& operator=(const LibraryRefresher&) = delete;

    /** Called on the message thread with the fraction done (0 to 1) and the tool's message. */
    std::function<void(double, juce::String)> onProgress;
    /** Called on the message thread once per run with the message for the user and whether it succeeded. */
    std::function<void(juce::String, bool)> onFinished;
    /** One run of the tool, fixed when it starts. */
    struct Request
    {
        /** The library folder the tool refreshes. */
        juce::String libraryRoot;
        /** Passes "--assets-only" to the tool. */
        bool assetsOnly = false;
        /** Where the tool keeps its scan cache ("--cache"); empty: the tool's own default. */
        juce::String cacheFolder;
        /** The tool to run instead of the one findRefreshExe() locates; empty in the application. */
        juce::File tool;
    };

    /** Message thread: starts a run of the request on the runner's thread; false (and nothing started)
        while a run is going on. */
    bool start(Request request);
    /** Message thread: from start until onFinished is delivered (its thread may still be ending then). */
    bool busy() const noexcept { return runGoing; }
    /** Message thread: the tool later runs use when their request names none (a stand-in in tests); the
        empty file: the one findRefreshExe() locates. */
    void useTool(const juce::File& file) { standInTool = file; }

    /** Any thread: the tool next to the running executable, else in a development build tree above it;
        the empty file when there is none. */
    static juce::File findRefreshExe();
    /** Any thread: the same search, starting from executableFolder instead of the executable's folder. */
    static juce::File findRefreshExe(const juce::File& executableFolder);

    /** The runner's thread: one run of the tool, ending with the finish call. */
    void run() override;

    /** The runner's thread (or the message thread, when no run is going on): interprets one line of the
        tool's output, without its line end. A progress line is posted to onProgress; a result line
        replaces result with its trimmed text; other lines are ignored. */
    void emitLine(const juce::String& line, juce::String& result);

private:
    void exitSignalSent() override;
    // Written by start before the thread starts, only read by the thread while it runs.
    Request request;
    juce::File standInTool;
    void finish_(const juce::String& message, bool ok);

    // Cleared by the destructor. Posted calls check it rather than the runner, which may be gone by the
    // time they run; they also carry copies of the callbacks for the same reason.
    bool runGoing = false; // message thread only
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
};
