/*
 * Starts a plugin host program as a child process and keeps the handle the message thread uses to
 * reach it. start creates the shared block, a pipe and a socket pair, and launches the child with
 * the block, the parameter region and one socket end passed as descriptors. It then reads the
 * child's first line on the pipe to learn the plugin's name or why it failed. Afterwards request
 * sends numbered frames over the control socket and waits for the matching answer, running checks
 * whether the child is still alive, and the destructor kills the child's process group and reaps
 * it.
 */
#include "PluginProcess.h"

#include "ChildProcess.h"
#include "SharedParameters.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace olvar::rack::isolation
{

namespace
{
/** The host's first protocol line ("@READY …" or "@ERROR …"), read up to the deadline; empty when none came.
 */
std::string firstLine(int fd, std::chrono::steady_clock::time_point deadline)
{
    std::string text;
    char buffer[256];
    while (text.find('\n') == std::string::npos)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd wanted{fd, POLLIN, 0};
        // A poll timeout or interruption loops back, and the recomputed time left ends the loop
        // once the deadline has passed.
        if (::poll(&wanted, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const auto n = ::read(fd, buffer, sizeof buffer);
        // On end of file or a read error, a partial line is still returned if it starts with "@",
        // so a host that writes "@ERROR reason" and exits without a newline still reports its
        // reason.
        if (n <= 0)
            return text.rfind("@", 0) == 0 ? text : std::string();
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text.substr(0, text.find('\n'));
}
} // namespace

std::unique_ptr<PluginProcess> PluginProcess::start(const std::string& hostProgram, const std::string& plugin,
                                                    double sampleRate, int blockSize, std::string& error,
                                                    std::chrono::milliseconds timeout)
{
    Shared<SharedParameters> parameters;
    if (!parameters.valid())
    {
        error = "no shared memory for the plugin's process";
        return nullptr;
    }
    return start(hostProgram, plugin, sampleRate, blockSize, parameters.fd(), error, timeout);
}

std::unique_ptr<PluginProcess> PluginProcess::start(const std::string& hostProgram, const std::string& plugin,
                                                    double sampleRate, int blockSize, int parametersFd,
                                                    std::string& error, std::chrono::milliseconds timeout)
{
    std::unique_ptr<PluginProcess> process(new PluginProcess());
    if (!process->block.valid())
    {
        error = "no shared memory for the plugin's process";
        return nullptr;
    }
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
    {
        error = "no pipe to the plugin's process";
        return nullptr;
    }
    int sockets[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
    {
        ::close(ends[0]);
        ::close(ends[1]);
        error = "no pipe to the plugin's process";
        return nullptr;
    }
    // Once the control end is stored in the process, the destructor closes it on every early
    // return below.
    process->control = sockets[0];
    // The child finds its block channel, parameter region and control socket as descriptors 3, 4 and 5.
    vren::storage::ChildLaunch launch;
    launch.arguments = {hostProgram, plugin, std::to_string(sampleRate), std::to_string(blockSize), "3",
                        "4",         "5"};
    launch.output = ends[1];
    // This order matches the "3", "4" and "5" arguments above.
    launch.passed = {process->block.fd(), parametersFd, sockets[1]};
    int failed = 0;
    process->pid = vren::storage::launchChild(launch, failed);
    ::close(ends[1]);
    ::close(sockets[1]);
    if (failed != 0)
    {
        ::close(ends[0]);
        // A pid of -1 keeps the destructor from killing or waiting on anything.
        process->pid = -1;
        error = "the plugin's process could not be started";
        return nullptr;
    }
    const auto line = firstLine(ends[0], std::chrono::steady_clock::now() + timeout);
    ::close(ends[0]);
    if (line.rfind("@READY ", 0) == 0)
    {
        // Seven characters is the length of "@READY ", and also of "@ERROR " below.
        process->pluginName = line.substr(7);
        return process;
    }
    error =
        line.rfind("@ERROR ", 0) == 0 ? line.substr(7) : std::string("the plugin's process did not answer");
    return nullptr; // its destructor ends the process
}

std::optional<Frame> PluginProcess::request(FrameKind kind, std::string payload,
                                            std::chrono::milliseconds timeout)
{
    if (!running())
        return std::nullopt;
    // Ids start at 1 and wrap with the 32-bit counter.
    const auto id = ++lastRequest;
    if (!writeFrame(control, {kind, id, std::move(payload)}))
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Frame answer;
    // Frames with other ids are late answers to earlier requests and are dropped. Any result other
    // than a frame, such as a timeout or a closed socket, ends the wait.
    while (readFrame(control, answer, deadline) == ReadResult::frame)
        if (answer.id == id)
            return answer;
    return std::nullopt;
}

bool PluginProcess::running() noexcept
{
    if (exited || pid <= 0)
        return false;
    siginfo_t info{};
    // WNOWAIT leaves an exited child unreaped for the destructor's waitpid, and si_pid stays 0
    // while it has not exited. Once exited is set, later calls return false without asking again.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0)
        return true;
    exited = true;
    return false;
}

PluginProcess::~PluginProcess()
{
    if (control >= 0)
        ::close(control);
    if (pid <= 0)
        return;
    // Killed before it is reaped: its group id is still its own.
    ::kill(-pid, SIGKILL);
    int status = 0;
    // The loop retries only when a signal interrupts the wait, then blocks until the killed child
    // is reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}

} // namespace olvar::rack::isolation
