#include "LibraryRefresher.h"

#include "ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const juce::String toolName{"vren-refresh"};
#if OLVAR_DEVELOPMENT_BUILD
const juce::String developmentToolPath{"app/refresh-library/vren-refresh_artefacts/RelWithDebInfo"};
#endif
const juce::String progressPrefix{"@PROGRESS "};
const juce::String resultPrefix{"@RESULT "};
constexpr int readBlockBytes = 4096;
constexpr int idlePauseMs = 40;
constexpr int stopTimeoutMs = 5000;

/** The tool as a child process whose standard output and standard error arrive on one pipe.

    Not juce::ChildProcess: on Linux it reads with a blocking fread of the whole block, so progress would
    arrive in 4096-byte lumps or only at the end and a silent tool could never be cancelled; it also
    starts "successfully" a file that cannot be executed, and reports a tool killed by a signal as exit
    code 0. Here the pipe is non-blocking, exec failures are launch failures and a signal is a failure. */
class ToolProcess
{
public:
    ToolProcess() = default;
    ~ToolProcess()
    {
        if (!exited)
            kill();
        if (readEnd >= 0)
            ::close(readEnd);
    }
    static constexpr juce::uint32 graceMs = 2000;

    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    bool start(const juce::StringArray& arguments)
    {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;

        vren::storage::ChildLaunch launch;
        for (const auto& argument : arguments)
            launch.arguments.push_back(argument.toStdString());
        // The tool never reads input: it must not compete with a terminal the app was started from. Nothing
        // the app holds open (its audio device, MIDI ports, files) reaches the tool or its children, and its
        // own process group lets stopping it reach the scans it started too.
        launch.output = ends[1];
        launch.errors = ends[1];
        int failure = 0;
        pid = vren::storage::launchChild(launch, failure);
        ::close(ends[1]);

        if (failure != 0)
        {
            ::close(ends[0]);
            pid = -1;
            return false;
        }
        readEnd = ends[0];
        ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) | O_NONBLOCK);
        exited = false;
        return true;
    }

    /** The number of bytes read into dest; 0 when nothing is ready now or the output has ended. */
    int read(char* dest, int maxBytes)
    {
        for (;;)
        {
            const auto n = ::read(readEnd, dest, static_cast<size_t>(maxBytes));
            if (n > 0)
                return static_cast<int>(n);
            if (n < 0 && errno == EINTR)
                continue;
            return 0;
        }
    }

    bool running()
    {
        if (exited)
            return false;
        int status = 0;
        pid_t reaped = 0;
        do
            reaped = ::waitpid(pid, &status, WNOHANG);
        while (reaped < 0 && errno == EINTR);
        if (reaped == 0)
            return true;
        noteExit(reaped == pid ? status : -1);
        return false;
    }

    /** Asks the tool to stop (SIGTERM to its group: it stops its scans and clears up after itself), kills the
        group after graceMs if it has not ended, and reaps the tool, so that it is gone (not a zombie) once
        this returns. */
    void kill()
    {
        if (exited)
            return;
        ::kill(-pid, SIGTERM);
        // Its end is observed without reaping it: until it is reaped its id stays its own, so the group kill
        // below can never reach a process that was given the id since.
        const auto deadline = juce::Time::getMillisecondCounter() + graceMs;
        for (;;)
        {
            siginfo_t info{};
            const int observed = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
            if ((observed == 0 && info.si_pid != 0) || (observed < 0 && errno != EINTR) ||
                juce::Time::getMillisecondCounter() >= deadline)
                break;
            juce::Thread::sleep(10);
        }
        // Whatever is left of its group (the tool itself past its grace, a scan that did not stop) goes.
        ::kill(-pid, SIGKILL);
        int status = 0;
        pid_t reaped = 0;
        do
            reaped = ::waitpid(pid, &status, 0);
        while (reaped < 0 && errno == EINTR);
        noteExit(reaped == pid ? status : -1);
    }

    /** After the child has exited: its exit code, or 128 + the signal that ended it, or -1 if unknown. */
    int exitCode() const { return code; }

private:
    void noteExit(int status)
    {
        exited = true;
        if (status < 0)
            code = -1; // reaped by someone else: the outcome is unknown, so it is no success
        else if (WIFEXITED(status))
            code = WEXITSTATUS(status);
        else
            code = 128 + WTERMSIG(status);
    }

    pid_t pid = -1;
    int readEnd = -1;
    bool exited = true;
    int code = -1;
};

juce::StringArray commandLine(const juce::File& exe, const juce::String& libraryRoot, bool assetsOnly,
                              const juce::String& cacheFolder)
{
    juce::StringArray arguments{
        exe.getFullPathName(),
        juce::File::getCurrentWorkingDirectory().getChildFile(libraryRoot).getFullPathName()};
    if (assetsOnly)
        arguments.add("--assets-only");
    if (cacheFolder.isNotEmpty())
        arguments.addArray({"--cache", cacheFolder});
    return arguments;
}
} // namespace

LibraryRefresher::LibraryRefresher() : juce::Thread("vren-library-refresh")
{
    addListener(this);
}

LibraryRefresher::~LibraryRefresher()
{
    alive->store(false);
    stopThread(stopTimeoutMs);
    removeListener(this);
}

juce::File LibraryRefresher::findRefreshExe()
{
    return findRefreshExe(
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory());
}

juce::File LibraryRefresher::findRefreshExe(const juce::File& executableFolder)
{
    const auto beside = executableFolder.getChildFile(toolName);
    if (beside.existsAsFile())
        return beside;
#if OLVAR_DEVELOPMENT_BUILD
    for (auto folder = executableFolder; folder.exists() && folder != folder.getParentDirectory();
         folder = folder.getParentDirectory())
    {
        const auto built = folder.getChildFile(developmentToolPath).getChildFile(toolName);
        if (built.existsAsFile())
            return built;
    }
#endif
    return {};
}

bool LibraryRefresher::start(Request next)
{
    if (runGoing)
        return false;
    // The last run has reported its end and is only leaving its thread: a moment at most.
    if (isThreadRunning() && !waitForThreadToExit(1000))
        return false;
    runGoing = true;
    request = std::move(next);
    if (request.tool == juce::File())
        request.tool = standInTool;
    return startThread();
}

void LibraryRefresher::run()
{
    const auto exe = request.tool.getFullPathName().isNotEmpty() ? request.tool : findRefreshExe();
    if (!exe.existsAsFile())
    {
        finish_("Could not find the library refresh tool next to the app.", false);
        return;
    }

    ToolProcess process;
    if (!process.start(commandLine(exe, request.libraryRoot, request.assetsOnly, request.cacheFolder)))
    {
        finish_("Failed to launch the library refresh tool.", false);
        return;
    }

    // Lines are split on bytes: a line feed never occurs inside a UTF-8 sequence, whereas a read may end
    // in the middle of one.
    std::string pending;
    juce::String result;
    char buffer[readBlockBytes];
    bool exited = false;
    while (!threadShouldExit())
    {
        const int n = process.read(buffer, readBlockBytes);
        if (n > 0)
        {
            pending.append(buffer, static_cast<size_t>(n));
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n'))
            {
                emitLine(juce::String::fromUTF8(pending.data(), static_cast<int>(end)).trimEnd(), result);
                pending.erase(0, end + 1);
            }
            continue;
        }
        if (exited)
            break;
        // What the tool wrote before exiting may still sit in the pipe: read it all before leaving.
        if (!process.running())
        {
            exited = true;
            continue;
        }
        wait(idlePauseMs);
    }

    const bool cancelled = threadShouldExit();
    if (cancelled)
        process.kill();

    const auto last = juce::String::fromUTF8(pending.data(), static_cast<int>(pending.size()));
    if (last.trim().isNotEmpty())
        emitLine(last.trimEnd(), result);

    if (cancelled)
    {
        finish_(cancelledText, false);
        return;
    }
    const bool ok = process.exitCode() == 0;
    if (result.isNotEmpty())
        finish_(result, ok);
    else
        finish_(ok ? juce::String("Refresh complete.")
                   : juce::String::fromUTF8("Refresh failed \xe2\x80\x94 see the terminal for details."),
                ok);
}

void LibraryRefresher::emitLine(const juce::String& line, juce::String& result)
{
    if (line.startsWith(progressPrefix))
    {
        const auto rest = line.substring(progressPrefix.length()).trimStart();
        const int space = rest.indexOfChar(' ');
        const auto percent = (space < 0 ? rest : rest.substring(0, space)).getLargeIntValue();
        const auto message = space < 0 ? juce::String() : rest.substring(space + 1);
        if (onProgress)
        {
            const double fraction = std::clamp(static_cast<double>(percent) / 100.0, 0.0, 1.0);
            juce::MessageManager::callAsync(
                [callback = onProgress, token = alive, fraction, message]
                {
                    if (token->load())
                        callback(fraction, message);
                });
        }
    }
    else if (line.startsWith(resultPrefix))
    {
        result = line.substring(resultPrefix.length()).trim();
    }
}

void LibraryRefresher::exitSignalSent()
{
    // Cancelling only raises the flag; wake the run loop from its pause so the tool is killed at once.
    notify();
}

void LibraryRefresher::finish_(const juce::String& message, bool ok)
{
    juce::MessageManager::callAsync(
        [this, callback = onFinished, token = alive, message, ok]
        {
            if (!token->load())
                return; // the runner is gone
            runGoing = false;
            if (callback)
                callback(message, ok);
        });
}
