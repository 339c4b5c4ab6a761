#pragma once

#include "AudioDeviceChoice.h"
#include "ControllerRouter.h"
#include "GraphConfig.h"
#include "GraphPreparation.h"
#include "GraphPublisher.h"
#include "JucePluginHost.h"
#include "MasterPlayer.h"
#include "MasterProcessor.h"
#include "MidiInputRouting.h"
#include "Rack.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/** Runs the rack on the audio device: the master processor renders the published graph configuration,
    MIDI inputs are routed as keyboards (through controller routers) or sequencers.

    Every operation here is message thread only. The audio thread sees only the published configuration
    and the master's atomics. Plugins are prepared here, never while the audio thread may be processing
    them, and only when the device needs a rate or block size they were not prepared for; configurations
    are freed here once the audio thread has certainly moved past them. When the device stops, restarts
    or changes its rate or block size by any road, the engine notices, logs it and brings the graph to the
    new device. */
class JuceAudioEngine : private juce::ChangeListener,
                        private juce::AsyncUpdater,
                        private juce::AudioProcessorListener
{
public:
    using Retired = vren::host::GraphPublisher::Retired;

    struct InputPair
    {
        std::string label;
        std::int32_t firstChannel = 0;
    };

    /** One-shot timer that ends the test note. */
    struct AutoOff : juce::Timer
    {
        void timerCallback() override
        {
            stopTimer();
            if (action)
                action();
        }
        std::function<void()> action;
    };

    JuceAudioEngine();
    ~JuceAudioEngine() override;
    JuceAudioEngine(const JuceAudioEngine&) = delete;
    JuceAudioEngine& operator=(const JuceAudioEngine&) = delete;

    /** Message thread: opens the default devices (no inputs, two outputs), attaches the master and the
        MIDI inputs. A device that cannot be opened is logged and the engine runs on without one. Calling
        it again starts over with a new master once the old one is off the device. */
    void start();
    /** Message thread: creates the master without opening any device, prepared for the rate and block
        size; the caller renders blocks with master()->renderBuffer, as a device would (offline rendering,
        tests), and the engine treats it as a device that plays: what it retires is freed once the caller
        has rendered past it. */
    void startWithoutDevice(double sampleRate, int blockSize);

    /** Message thread: opens and routes MIDI inputs that appeared, forgets those that are gone. */
    void refreshMidiInputs();
    /** Message thread: whether at least one MIDI input is open. */
    bool hasMidiInput() const { return !midiInputList().empty(); }
    /** Message thread: the share of the device's block time the audio callback takes, 0..1. */
    double cpuUsage() const { return std::clamp(deviceManager.getCpuUsage(), 0.0, 1.0); }
    /** Message thread: the known MIDI inputs as (name, identifier). */
    std::vector<std::pair<std::string, std::string>> midiInputList() const;
    /** Message thread: which devices are sequencers; applies from the next routing. */
    void setDeviceRoleLookup(std::function<bool(const std::string&)> lookup);
    /** Message thread: routes every input again by its role, then requests a panic. */
    void applyDeviceRoles();
    /** Message thread: where bound controls of every keyboard-role device are delivered. */
    void setControllerAction(std::function<void(const vren::app::ControllerRouter::Action&)> action);

    /** Message thread: builds, prepares and publishes the rack's graph. Instances the audio thread may be
        playing and that need preparing (only after a device change) are first taken out of the graph:
        their tracks are silent until the audio thread has let go of them; the timer finishes the rest.
        Never waits for the audio thread. */
    void rebuildGraph(const JucePluginHost& host, const vren::core::Rack& rack);
    /** Message thread: publishes a configuration of 16 silent tracks. */
    void releaseGraph();
    /** Message thread: takes the instance's track out of the graph (it fades out and is silent meanwhile),
        runs work on the instance once no audio callback can be processing it, then brings the track back,
        the instance prepared again first if its buses or latency changed. With no device calling back,
        work runs before this returns; otherwise the timer runs it a few blocks later. Whatever the plugin
        does meanwhile (locks, re-prepares itself, asks to be reloaded) cannot hold up a device block.
        Instances whose buses or latency change at any other time go through the same. */
    void whileOutOfGraph(std::shared_ptr<juce::AudioPluginInstance> instance, std::function<void()> work);

    /** Message thread: the track keyboard MIDI plays from the next block (others: nowhere); the previous
        target's held keys are let go. */
    void setMidiKeyboardTarget(int track);
    /** Message thread: the rack's mute and solo flags, ramped in over a few milliseconds. */
    void setMuteSolo(const vren::core::Rack& rack);
    /** Message thread: the tempo the plugins' play head reports. */
    void setTempo(double bpm);
    double tempo() const;
    /** Message thread (or any thread: the queue is lock-free): plays a message on the keyboard target. */
    void sendNow(const juce::MidiMessage& message);
    /** Message thread: an in-process MIDI source read on the audio thread every block, or null. */
    void setInProcessSequencer(vren::host::InProcessSequencerSource* source);
    /** Message thread: middle C on the keyboard target for two seconds. */
    void playTestNote();
    /** Message thread: releases every held note on every plugin track, then holds all tracks silent for a
        quarter of a second. Meanwhile every instance is reset once the audio thread has let go of it, so a
        plugin that ignores release messages falls silent too; the graph comes back after. */
    void panic();
    /** Message thread: releases what the track's instrument holds (note-offs, sound off) in the next block;
        every other track plays on untouched. */
    void releaseTrack(int track);

    /** Message thread, before start: the device and its settings are kept in this file between runs. */
    void rememberDeviceIn(const juce::File& file) { choice.keepIn(file); }
    /** Message thread: the audio systems on offer and the one in use. */
    juce::StringArray deviceTypes() const { return choice.types(); }
    juce::String deviceType() const { return choice.type(); }
    /** Message thread: the open device's sample rates and buffer sizes, and its latency in milliseconds. */
    juce::Array<double> sampleRates() const { return choice.sampleRates(); }
    juce::Array<int> bufferSizes() const { return choice.bufferSizes(); }
    double outputLatencyMs() const { return choice.outputLatencyMs(); }
    double inputLatencyMs() const { return choice.inputLatencyMs(); }
    /** Message thread: why no device plays, or why the last choice failed; empty while all is well. */
    juce::String deviceError() const { return choice.error(); }
    /** Why the last device choice could not be kept for the next start; empty when it was. Message thread. */
    juce::String deviceChoiceNotKept() const { return choice.keepFailure(); }
    /** Message thread: the user's choices, kept for the next run. The device restarts; the graph follows it
        (prepared again, its plugins created again on a new rate). */
    void setDeviceType(const juce::String& type) { choice.chooseType(type); }
    void setSampleRate(double rate) { choice.chooseSampleRate(rate); }
    void setBufferSize(int size) { choice.chooseBufferSize(size); }

    /** Message thread: the devices in use and on offer. */
    std::string inputDeviceName() const;
    std::string outputDeviceName() const;
    std::vector<std::string> inputDevices();
    std::vector<std::string> outputDevices();
    /** Message thread: the open device's inputs as stereo pairs (and a last mono one). */
    std::vector<InputPair> inputPairs() const;
    /** Message thread: switches the device and rebuilds the graph for it. */
    void setInputDevice(const std::string& name, const JucePluginHost& host, const vren::core::Rack& rack);
    void setOutputDevice(const std::string& name, const JucePluginHost& host, const vren::core::Rack& rack);

    /** Message thread: called now and whenever the device's rate or block size changes, so new plugins
        are created ready for it (the application points the host's instantiation at these values). */
    void setPlayConfigurationListener(std::function<void(double, int)> listener);
    /** Message thread: the host creates new plugins ready for the device from now on, and on every change
        of the device's rate its plugins are created again for the new rate (some read it only when they
        are created: prepared again, they would play out of tune) and the graph is rebuilt with them.
        Replaces the play-configuration listener; host and rack must outlive this engine. */
    void followDeviceWith(JucePluginHost& host, const vren::core::Rack& rack);
    /** Message thread: the rate and block size the graph is prepared for (44100 / 512 without a master). */
    double sampleRate() const;
    int blockSize() const;
    /** Any thread: whether an audio device is calling back. */
    bool deviceRunning() const { return player.running(); }

    /** Any thread: tracks silenced because their output was not finite (bit i: track i), until cleared. */
    std::uint32_t nonFiniteTracks() const;
    /** Message thread: forgets those flags; a track that fails again is flagged and logged again. */
    void clearNonFiniteTracks(std::uint32_t mask);

    /** Message thread: the configuration last published, and those the audio thread may still read. */
    const vren::host::GraphConfig* currentGraph() const { return graphs.current().get(); }
    const std::vector<Retired>& retiredGraphs() const { return graphs.retired(); }
    /** Message thread: the master processor, null before start. */
    vren::host::MasterProcessor* master() { return master_.get(); }
    /** Message thread: the devices, for choosing and inspecting them. */
    juce::AudioDeviceManager& devices() { return deviceManager; }
    /** Message thread: how many times a plugin was prepared for a graph. */
    int preparations() const { return preparation.preparedCount(); }

    /** Message thread, on a timer (every 50 ms, every 5 ms while something waits for the audio thread):
        frees configurations the audio thread has passed, re-checks plugins that reported a change of buses
        or latency, finishes a deferred graph, a panic's reset or out-of-graph work, logs newly silenced
        tracks. */
    void tidyUp();
    /** Message thread, every second on a timer: follows the MIDI device list, opens an audio device that
        appeared (the chosen one, or any while none plays) and reopens one that was lost. Device lists that
        changed are announced as a change of devices(). */
    void watchDevices();

private:
    struct Ticker : juce::Timer
    {
        void timerCallback() override
        {
            if (tick)
                tick();
        }
        std::function<void()> tick;
    };

    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;
    // Any thread (plugins call from where they like): only notes that something changed; tidyUp looks.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override;

    /** What an instance looked like when last checked: a change of any of it means preparing it again. */
    struct Watched
    {
        std::weak_ptr<juce::AudioPluginInstance> instance;
        int inputs = 0;
        int outputs = 0;
        int latency = 0;
    };
    struct OutOfGraph
    {
        std::shared_ptr<juce::AudioPluginInstance> instance;
        std::function<void()> work;
    };
    void watch_(const vren::host::GraphConfig& config);
    void unwatchAll_();
    /** Records the instance as it is now; true when its buses or latency differ from the last record. */
    bool shapeChanged_(const std::shared_ptr<juce::AudioPluginInstance>& instance);
    void revalidate_();
    bool isOutOfGraph_(const juce::AudioPluginInstance* instance) const;
    void finishOutOfGraph_();
    void recommit_();

    /** Who may be rendering blocks: a device's callback, the caller (offline), or nobody. */
    vren::host::GraphPublisher::Renderer renderer_() const;
    void attachMaster_(std::unique_ptr<vren::host::MasterProcessor> newMaster);
    void detachMaster_();
    void pointPluginsAt_(juce::AudioPlayHead* transport);
    void deviceChanged_();
    void commit_(std::shared_ptr<vren::host::GraphConfig> candidate);
    void publish_(std::shared_ptr<const vren::host::GraphConfig> config);
    void finishDeferred_();
    void finishPanicReset_();
    void keepTidying_();
    bool deferredStillInFlight_() const;
    void useDevice_(const std::string& name, bool input, const JucePluginHost& host,
                    const vren::core::Rack& rack);

    juce::AudioDeviceManager deviceManager;
    vren::host::MasterPlayer player;
    vren::hosting::AudioDeviceChoice choice{deviceManager, [this] { return player.running(); }};
    vren::hosting::MidiInputRouting midiInputs{deviceManager};
    Ticker deviceListConnection; // JUCE 7.0.5 has no device-list notification: checked once a second
    Ticker housekeeping;
    AutoOff autoOff;
    std::unique_ptr<vren::host::MasterProcessor> master_;
    vren::host::GraphPublisher graphs;
    vren::host::GraphPreparation preparation;
    std::shared_ptr<const vren::host::GraphConfig> desired; // the graph wanted, complete
    std::shared_ptr<vren::host::GraphConfig> deferred;      // desired, while some of it waits
    bool resetPending = false; // a panic waits for the audio thread to let go of every instance
    std::vector<OutOfGraph> outOfGraph;
    std::map<const juce::AudioPluginInstance*, Watched> watched;
    std::atomic<bool> shapesChanged{false};
    bool working = false; // an out-of-graph work runs: what the plugin reports meanwhile is checked after
    std::function<void(double, int)> playConfigurationListener;
    double reportedRate = 0.0;
    int reportedBlock = 0;
    bool wasRunning = false;
    bool offline = false; // started without a device: the caller renders
    std::uint32_t loggedNonFinite = 0;
};
