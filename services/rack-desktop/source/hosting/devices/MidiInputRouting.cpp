/*
 * Keeps a list of known MIDI inputs in step with the system's list. Each new input is enabled on
 * the device manager and given one callback: the sequencer queue itself, or a ControllerRouter of
 * its own that forwards into the keyboard queue. route_ always unroutes first, so a device never
 * carries both callbacks. attach and routeAll route every known device again, and while either
 * queue is null nothing is routed.
 */
#include "MidiInputRouting.h"

#include <algorithm>

namespace vren::hosting
{

MidiInputRouting::MidiInputRouting(juce::AudioDeviceManager& deviceManager) : devices(deviceManager) {}

MidiInputRouting::~MidiInputRouting()
{
    // Leaves the device manager with no callback pointing at a queue or at a router this object
    // owns.
    for (const auto& device : knownInputs)
        unroute_(device.identifier);
    routers.clear();
}

void MidiInputRouting::attach(vren::host::MidiEventQueue* keyboard, vren::host::MidiEventQueue* sequencer)
{
    // Unroutes with the old queue pointers before they are replaced, because unroute_ removes the
    // sequencer callback by the pointer it was registered with.
    for (const auto& device : knownInputs)
        unroute_(device.identifier);
    keyboardQueue = keyboard;
    sequencerQueue = sequencer;
    routeAll();
}

void MidiInputRouting::refresh()
{
    const auto available = juce::MidiInput::getAvailableDevices();
    for (const auto& device : available)
    {
        // Devices are matched by identifier, so calling refresh again adds nothing twice.
        const bool known = std::any_of(knownInputs.begin(), knownInputs.end(),
                                       [&](const auto& k) { return k.identifier == device.identifier; });
        if (known)
            continue;
        devices.setMidiInputDeviceEnabled(device.identifier, true);
        knownInputs.push_back(device);
        route_(device.identifier);
    }
    // Walks backwards so erasing entry i shifts no entry still to be visited. A signed index keeps
    // an empty list safe: size 0 gives i = -1 and the loop never runs.
    for (auto i = static_cast<std::ptrdiff_t>(knownInputs.size()) - 1; i >= 0; --i)
    {
        const auto identifier = knownInputs[static_cast<std::size_t>(i)].identifier;
        const bool present = std::any_of(available.begin(), available.end(),
                                         [&](const auto& d) { return d.identifier == identifier; });
        if (present)
            continue;
        unroute_(identifier);
        knownInputs.erase(knownInputs.begin() + i);
    }
}

void MidiInputRouting::routeAll()
{
    for (const auto& device : knownInputs)
        route_(device.identifier);
}

std::vector<std::pair<std::string, std::string>> MidiInputRouting::list() const
{
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& d : knownInputs)
        result.emplace_back(d.name.toStdString(), d.identifier.toStdString());
    return result;
}

void MidiInputRouting::setRoleLookup(std::function<bool(const std::string&)> lookup)
{
    roleLookup = std::move(lookup);
}

void MidiInputRouting::setControllerAction(std::function<void(const Action&)> action)
{
    controllerAction = std::move(action);
    for (auto& [identifier, router] : routers)
        router->onAction = controllerAction;
}

void MidiInputRouting::unroute_(const juce::String& identifier)
{
    // Which callback a device got depends on the role it had when routed, so both kinds are
    // removed.
    if (sequencerQueue != nullptr)
        devices.removeMidiInputDeviceCallback(identifier, sequencerQueue);
    if (const auto found = routers.find(identifier.toStdString()); found != routers.end())
    {
        // Removing the callback waits for the device's thread to leave it; only then may the router go.
        devices.removeMidiInputDeviceCallback(identifier, found->second.get());
        found->second->forward = nullptr;
        routers.erase(found);
    }
}

void MidiInputRouting::route_(const juce::String& identifier)
{
    // Unrouting first makes route_ safe to repeat after a role change.
    unroute_(identifier);
    if (keyboardQueue == nullptr || sequencerQueue == nullptr)
        return;
    // An empty lookup routes every device as a keyboard.
    if (roleLookup && roleLookup(identifier.toStdString()))
    {
        devices.addMidiInputDeviceCallback(identifier, sequencerQueue);
        return;
    }

    // The name picks the factory profile. A device not yet in knownInputs takes its name from the
    // system list.
    juce::String name;
    for (const auto& d : knownInputs)
        if (d.identifier == identifier)
            name = d.name;
    if (name.isEmpty())
        for (const auto& d : juce::MidiInput::getAvailableDevices())
            if (d.identifier == identifier)
                name = d.name;

    // Every routing takes a fresh id, so routing the same device again gives its new router a
    // different id.
    auto router =
        std::make_shared<vren::app::ControllerRouter>(nextRouterId++, vren::app::matchFactoryProfile(name));
    router->forward = keyboardQueue;
    router->onAction = controllerAction;
    devices.addMidiInputDeviceCallback(identifier, router.get());
    routers[identifier.toStdString()] = std::move(router);
}

} // namespace vren::hosting
