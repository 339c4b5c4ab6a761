/*
 * Runs a private jackd on the dummy backend as a child process, plus a JACK client that measures
 * what other clients output and feeds a constant signal into their inputs. The constructor exports
 * the server name as JACK_DEFAULT_SERVER, so later client opens in this process, the probe's
 * included, go to this server. start() forks jackd and polls until a client can connect. The
 * probe's realtime callback and the test thread share only the Shared block: the callback raises
 * the peak, appends to the recording and writes the feed level, while takePeak, startRecording,
 * takeRecording and feed reset or read those values.
 */
#include "JackDummyServer.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace olvar::testing
{

// The name carries this process's ID, so test processes running side by side each get their own
// server.
JackDummyServer::JackDummyServer(int capturePorts, bool startNow)
    : serverName("olvar-test-" + std::to_string(::getpid())), captures(capturePorts)
{
    ::setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    if (startNow)
        start();
}

bool JackDummyServer::start()
{
    // Cleared first, so a restart that never becomes reachable leaves running() false and start()
    // returns false.
    ready = false;
    const auto captureCount = std::to_string(captures);
    pid = ::fork();
    if (pid == 0)
    {
        // In the child, output goes to /dev/null and execlp replaces the process with jackd: no
        // realtime scheduling, this server's name, the dummy driver at 48000 Hz with 256-frame
        // periods and the given number of capture channels. Exit code 127 means jackd could not be
        // executed.
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        ::execlp("jackd", "jackd", "--no-realtime", "-n", serverName.c_str(), "-d", "dummy", "-r", "48000",
                 "-p", "256", "-C", captureCount.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Up to 100 tries 100 ms apart, about ten seconds. JackNoStartServer makes the open fail
    // rather than start some other server, so a successful open shows this one is accepting
    // clients.
    for (int attempt = 0; attempt < 100 && !ready; ++attempt)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        jack_status_t status{};
        if (auto* c = jack_client_open("olvar-wait", JackNoStartServer, &status))
        {
            jack_client_close(c);
            ready = true;
        }
    }
    return ready;
}

void JackDummyServer::kill()
{
    // SIGKILL stops it abruptly, like a crash, and waitpid reaps the child. Resetting pid keeps a
    // second kill() or the destructor from signalling a reused ID.
    if (pid > 0)
    {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    pid = -1;
    ready = false;
}

JackDummyServer::~JackDummyServer()
{
    // SIGTERM lets jackd shut down in order; waitpid blocks until it has exited.
    if (pid > 0)
    {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

struct JackLevelProbe::Shared
{
    // Running maximum of absolute sample values since the last takePeak.
    std::atomic<float> peak{0.0f};
    std::atomic<float> feedLevel{0.0f};
    std::atomic<bool> recording{false};
    std::atomic<std::size_t> recorded{0};
    // 2 × 48000 = 96000 slots, two seconds at the server's rate. They are atomics because the test
    // thread reads them while the callback may still write; samples past the end are dropped.
    std::vector<std::atomic<float>> recording_ = std::vector<std::atomic<float>>(2 * 48000);
    jack_port_t* port = nullptr;
    jack_port_t* output = nullptr;
};

JackLevelProbe::JackLevelProbe() : shared(new Shared)
{
    jack_status_t status{};
    auto* c = jack_client_open("olvar-probe", JackNoStartServer, &status);
    // On any failure client stays null, so open() is false and listenTo and feed return 0.
    if (c == nullptr)
        return;
    shared->port = jack_port_register(c, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    shared->output = jack_port_register(c, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    // The lambda captures nothing, so it converts to the C callback pointer; shared comes back as
    // arg.
    jack_set_process_callback(
        c,
        [](jack_nframes_t frames, void* arg) -> int
        {
            auto* s = static_cast<Shared*>(arg);
            const auto* samples = static_cast<const float*>(jack_port_get_buffer(s->port, frames));
            // Example: a stored peak of 0.3 and a block whose largest magnitude is 0.5 leave 0.5.
            float level = s->peak.load();
            for (jack_nframes_t i = 0; i < frames; ++i)
                level = std::max(level, std::abs(samples[i]));
            s->peak.store(level);
            if (s->recording.load())
            {
                auto at = s->recorded.load();
                for (jack_nframes_t i = 0; i < frames && at < s->recording_.size(); ++i)
                    s->recording_[at++].store(samples[i], std::memory_order_relaxed);
                s->recorded.store(at);
            }
            auto* out = static_cast<float*>(jack_port_get_buffer(s->output, frames));
            // Every frame of the output carries the same feed level, so a connected input receives
            // a constant signal.
            std::fill(out, out + frames, s->feedLevel.load());
            return 0;
        },
        shared);
    if (jack_activate(c) != 0)
    {
        jack_client_close(c);
        return;
    }
    client = c;
}

JackLevelProbe::~JackLevelProbe()
{
    // The client is closed before Shared is deleted, so the callback cannot touch freed state.
    if (client != nullptr)
        jack_client_close(static_cast<jack_client_t*>(client));
    delete shared;
}

int JackLevelProbe::listenTo(const std::string& prefix)
{
    if (client == nullptr)
        return 0;
    auto* c = static_cast<jack_client_t*>(client);
    int connected = 0;
    if (const char** ports = jack_get_ports(c, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput))
    {
        for (int i = 0; ports[i] != nullptr; ++i)
        {
            const std::string name = ports[i];
            // Skips the probe's own ports and the system ports. An empty prefix matches every
            // other name, because rfind("", 0) is 0.
            const bool ours = name.rfind("olvar-probe", 0) == 0 || name.rfind("system:", 0) == 0;
            if (!ours && name.rfind(prefix, 0) == 0 &&
                jack_connect(c, ports[i], jack_port_name(shared->port)) == 0)
                ++connected;
        }
        jack_free(ports);
    }
    return connected;
}

float JackLevelProbe::takePeak()
{
    // Returns the peak and resets it to zero in one atomic step.
    return shared->peak.exchange(0.0f);
}

void JackLevelProbe::startRecording()
{
    // Recording is switched off while the count goes back to zero, then switched on again.
    shared->recording.store(false);
    shared->recorded.store(0);
    shared->recording.store(true);
}

std::vector<float> JackLevelProbe::takeRecording()
{
    shared->recording.store(false);
    const auto count = shared->recorded.load();
    std::vector<float> samples;
    for (std::size_t i = 0; i < count; ++i)
        samples.push_back(shared->recording_[i].load(std::memory_order_relaxed));
    return samples;
}

int JackLevelProbe::feed(const std::string& prefix, float level)
{
    if (client == nullptr)
        return 0;
    // The level is stored before connecting, so an input hears it from its first connected block.
    shared->feedLevel.store(level);
    auto* c = static_cast<jack_client_t*>(client);
    int connected = 0;
    if (const char** ports = jack_get_ports(c, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput))
    {
        for (int i = 0; ports[i] != nullptr; ++i)
        {
            const std::string name = ports[i];
            const bool ours = name.rfind("olvar-probe", 0) == 0 || name.rfind("system:", 0) == 0;
            if (!ours && name.rfind(prefix, 0) == 0 &&
                jack_connect(c, jack_port_name(shared->output), ports[i]) == 0)
                ++connected;
        }
        jack_free(ports);
    }
    return connected;
}

bool JackLevelProbe::setBufferSize(int frames)
{
    // The period is a server-wide setting, so all clients, the engine included, get the new block
    // size.
    return client != nullptr && jack_set_buffer_size(static_cast<jack_client_t*>(client),
                                                     static_cast<jack_nframes_t>(frames)) == 0;
}

} // namespace olvar::testing
