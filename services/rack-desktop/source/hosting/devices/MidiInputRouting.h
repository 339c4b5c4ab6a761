#pragma once

#include "ControllerRouter.h"
#include "MidiEventQueue.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vren::hosting
{

/** Which MIDI inputs are open and where their messages go: a sequencer-role device straight into the
    sequencer queue, a keyboard-role device through a controller router of its own (with the factory
    profile its name matches) into the keyboard queue. Message thread only. */
class MidiInputRouting
{
public:
    using Action = vren::app::ControllerRouter::Action;

    explicit MidiInputRouting(juce::AudioDeviceManager& deviceManager);
    /** Detaches every device. */
    ~MidiInputRouting();
    MidiInputRouting(const MidiInputRouting&) = delete;
    MidiInputRouting& operator=(const MidiInputRouting&) = delete;

    /** The queues devices feed (null for both while there is no master): every known device is routed
        again. */
    void attach(vren::host::MidiEventQueue* keyboard, vren::host::MidiEventQueue* sequencer);

    /** Opens and routes devices that appeared, forgets those that are gone (their routers with them). */
    void refresh();
    /** Routes every known device again, as its role now says. */
    void routeAll();
    /** The known devices as (name, identifier), in the order they were found. */
    std::vector<std::pair<std::string, std::string>> list() const;

    /** Answers whether a device identifier is a sequencer; empty means every device is a keyboard. Takes
        effect when a device is next routed. */
    void setRoleLookup(std::function<bool(const std::string&)> lookup);
    /** The handler every router delivers bound controls to (existing routers get a copy). */
    void setControllerAction(std::function<void(const Action&)> action);

private:
    void route_(const juce::String& identifier);
    void unroute_(const juce::String& identifier);

    juce::AudioDeviceManager& devices;
    std::vector<juce::MidiDeviceInfo> knownInputs;
    std::function<bool(const std::string&)> roleLookup;
    std::map<std::string, std::shared_ptr<vren::app::ControllerRouter>> routers;
    std::function<void(const Action&)> controllerAction;
    std::int32_t nextRouterId = 1;
    vren::host::MidiEventQueue* keyboardQueue = nullptr;
    vren::host::MidiEventQueue* sequencerQueue = nullptr;
};

} // namespace vren::hosting
