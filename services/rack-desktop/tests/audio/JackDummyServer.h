#pragma once

// A private JACK server on the dummy backend (48 kHz, 256-sample periods) for tests that need a real
// audio device whose callbacks run. It is started under its own server name, which this process uses
// from then on, and killed by PID at the end.

#include <string>

namespace olvar::testing
{

class JackDummyServer
{
public:
    JackDummyServer();
    ~JackDummyServer();
    JackDummyServer(const JackDummyServer&) = delete;
    JackDummyServer& operator=(const JackDummyServer&) = delete;

    bool running() const { return ready; }
    const std::string& name() const { return serverName; }

private:
    std::string serverName;
    int pid = -1;
    bool ready = false;
};

/** A JACK client that listens to every audio output port of other clients (except the system's) and
    keeps the peak level it heard. */
class JackLevelProbe
{
public:
    JackLevelProbe();
    ~JackLevelProbe();
    JackLevelProbe(const JackLevelProbe&) = delete;
    JackLevelProbe& operator=(const JackLevelProbe&) = delete;

    bool open() const { return client != nullptr; }
    /** Connects every output port of other clients (not the system's) whose name starts with prefix;
        JACK sums them into the probe's one input. Returns how many. */
    int listenTo(const std::string& prefix);
    float takePeak();

private:
    void* client = nullptr;
    void* input = nullptr;
    struct Shared;
    Shared* shared;
};

} // namespace olvar::testing
