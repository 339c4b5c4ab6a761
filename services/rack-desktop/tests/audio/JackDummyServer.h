#pragma once

// A private JACK server on the dummy backend (48 kHz, 256-sample periods) for tests that need a real
// audio device whose callbacks run. It is started under its own server name, which this process uses
// from then on, and killed by PID at the end.

#include <string>
#include <vector>

namespace olvar::testing
{

class JackDummyServer
{
public:
    /** Starts the server with the given number of capture ports (the dummy backend's inputs); with
        startNow false, only its name is taken (start() starts it), as for a server started later. */
    explicit JackDummyServer(int capturePorts = 2, bool startNow = true);
    ~JackDummyServer();
    JackDummyServer(const JackDummyServer&) = delete;
    JackDummyServer& operator=(const JackDummyServer&) = delete;

    bool running() const { return ready; }
    const std::string& name() const { return serverName; }

    /** Kills the server, as when it crashes or the user restarts it. */
    void kill();
    /** Starts it again under the same name; true once clients can connect. */
    bool start();

private:
    std::string serverName;
    int captures = 2;
    int pid = -1;
    bool ready = false;
};

/** A JACK client that listens to every audio output port of other clients (except the system's), keeps
    the peak level it heard and can record it; it can also feed a constant level into other clients'
    inputs, standing in for a signal at the device's capture port. */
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
    /** Asks the server to run with another period (block size); true when it accepted. */
    bool setBufferSize(int frames);
    /** Records what it hears from now on (up to two seconds). */
    void startRecording();
    std::vector<float> takeRecording();
    /** Feeds a constant level into every audio input port of other clients whose name starts with prefix;
        returns how many it connected. */
    int feed(const std::string& prefix, float level);

private:
    void* client = nullptr;
    void* input = nullptr;
    struct Shared;
    Shared* shared;
};

} // namespace olvar::testing
