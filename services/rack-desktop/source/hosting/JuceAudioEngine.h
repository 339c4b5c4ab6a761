#pragma once

#include "ControllerRouter.h"
#include "GraphConfig.h"
#include "JucePluginHost.h"
#include "MasterProcessor.h"
#include "Rack.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/** Runs the rack on the audio device: the master processor renders the published graph configuration,
    MIDI inputs are routed as keyboards (through controller routers) or sequencers. Every operation here is
    message thread only; the audio thread sees only the published configuration and the master's atomics,
    and configurations are freed here once the audio thread has certainly moved past them. */
class JuceAudioEngine
{
public:
    struct Retired
    {
        std::shared_ptr<const vren::host::GraphConfig> config;
        std::uint64_t generation = 0;
    };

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
    ~JuceAudioEngine();
    JuceAudioEngine(const JuceAudioEngine&) = delete;
    JuceAudioEngine& operator=(const JuceAudioEngine&) = delete;

    /** Opens the default devices (no inputs, two outputs), attaches the master and the MIDI inputs. A
        device that cannot be opened is logged and the engine runs on without one. */
    void start();

    void refreshMidiInputs();
    std::vector<std::pair<std::string, std::string>> midiInputList() const;
    void setDeviceRoleLookup(std::function<bool(const std::string&)> lookup);
    void applyDeviceRoles();
    void setControllerAction(std::function<void(const vren::app::ControllerRouter::Action&)> action);

    void rebuildGraph(const JucePluginHost& host, const vren::core::Rack& rack);
    void releaseGraph();

    void setMidiKeyboardTarget(int track);
    void setMuteSolo(const vren::core::Rack& rack);
    void setTempo(double bpm);
    double tempo() const;
    void sendNow(const juce::MidiMessage& message);
    void setInProcessSequencer(vren::host::InProcessSequencerSource* source);
    void playTestNote();
    void panic();

    std::string inputDeviceName() const;
    std::string outputDeviceName() const;
    std::vector<std::string> inputDevices();
    std::vector<std::string> outputDevices();
    std::vector<InputPair> inputPairs() const;
    void setInputDevice(const std::string& name, const JucePluginHost& host, const vren::core::Rack& rack);
    void setOutputDevice(const std::string& name, const JucePluginHost& host, const vren::core::Rack& rack);

    juce::AudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    std::vector<juce::MidiDeviceInfo> knownInputs;
    std::function<bool(const std::string&)> roleLookup;
    std::map<std::string, std::shared_ptr<vren::app::ControllerRouter>> routers;
    std::function<void(const vren::app::ControllerRouter::Action&)> controllerAction;
    std::int32_t nextRouterId = 1;
    /** JUCE 7.0.5 has no device-list notification: the list is compared once a second instead. */
    struct DeviceListWatch : juce::Timer
    {
        void timerCallback() override
        {
            if (onChange)
                onChange();
        }
        std::function<void()> onChange;
    };
    DeviceListWatch deviceListConnection;
    AutoOff autoOff;
    std::unique_ptr<vren::host::MasterProcessor> master;
    std::shared_ptr<const vren::host::GraphConfig> current;
    std::vector<Retired> retired;

private:
    void routeMidiDevice_(const juce::String& identifier);
    void unrouteMidiDevice_(const juce::String& identifier);
    void publish_(std::shared_ptr<const vren::host::GraphConfig> config);
    void waitForAudioThreadToPass_(std::uint64_t generation) const;
    std::uint64_t blockCount_() const;
    void useDevice_(const std::string& name, bool input, const JucePluginHost& host,
                    const vren::core::Rack& rack);
};
