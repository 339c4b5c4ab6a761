#pragma once

#include "BlockChannel.h"
#include "ControlChannel.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace olvar::rack::isolation
{

/** One plugin in a host process of its own (vren-plugin-host), reached through its block channel. The
    process runs in its own group, inherits nothing of the app but the channel, dies with the app, and is
    killed and reaped when this goes. Message thread, but for channel(), which is the audio thread's. */
class PluginProcess
{
public:
    /** Starts the host program on the plugin, created and prepared for the rate and block size, and waits up
        to timeout for it to say it is ready. Null with the reason in error when it could not be started, the
        plugin could not be created, or it did not answer in time. */
    static std::unique_ptr<PluginProcess> start(const std::string& hostProgram, const std::string& plugin,
                                                double sampleRate, int blockSize, std::string& error,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(20));
    /** The same, with the parameter region (a SharedParameters memfd) the host maps and keeps current. */
    static std::unique_ptr<PluginProcess> start(const std::string& hostProgram, const std::string& plugin,
                                                double sampleRate, int blockSize, int parametersFd,
                                                std::string& error,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(20));
    ~PluginProcess();
    PluginProcess(const PluginProcess&) = delete;
    PluginProcess& operator=(const PluginProcess&) = delete;

    /** The plugin's name, as it gave it. */
    const std::string& name() const noexcept { return pluginName; }
    /** Audio thread: the blocks go through here. */
    AppEnd& channel() noexcept { return end; }
    /** Whether the process is still there (it may have crashed). */
    bool running() noexcept;
    pid_t processId() const noexcept { return pid; }

    /** Asks the host and waits for its answer up to timeout: the answer (ok or error), or nothing when the
        host did not answer in time or is gone. Answers to earlier requests that came too late are skipped.
        Message thread. */
    std::optional<Frame> request(FrameKind kind, std::string payload, std::chrono::milliseconds timeout);

private:
    PluginProcess() = default;

    SharedBlock block;
    AppEnd end{block.get()};
    pid_t pid = -1;
    bool exited = false;
    int control = -1;
    std::uint32_t lastRequest = 0;
    std::string pluginName;
};

} // namespace olvar::rack::isolation
