/*
 * Drives the rack on the audio device from the message thread. The master processor is attached to
 * the device manager through the player. MIDI inputs are rescanned once a second, and each one is
 * routed either to the master's sequencer collector or to a controller router that forwards to its
 * keyboard collector. Graph configurations are published by storing a raw pointer in the master
 * with release ordering. The outgoing one is kept in retired, tagged with the block count read
 * after the store, until the count has advanced two past that tag. Most calls do nothing until
 * start has created the master.
 */
#include "JuceAudioEngine.h"

#include "GraphBuilder.h"

#include <algorithm>
#include <thread>

using vren::host::GraphConfig;

namespace
{
// Seconds from the high-resolution millisecond counter, used as the time stamp for queued MIDI.
double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

juce::StringArray identifiersOf(const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::StringArray ids;
    for (const auto& d : devices)
        ids.add(d.identifier);
    return ids;
}
} // namespace

JuceAudioEngine::JuceAudioEngine() = default;

// Timers stop first so no rescan or note-off runs during teardown. MIDI callbacks come off before
// the routers and collectors they point at are destroyed. The audio callback and processor are
// detached before configurations and the master are freed, so the audio thread no longer reads
// them.
JuceAudioEngine::~JuceAudioEngine()
{
    autoOff.stopTimer();
    deviceListConnection.stopTimer();
    if (master != nullptr)
        for (const auto& device : knownInputs)
            unrouteMidiDevice_(device.identifier);
    // Routers left after unrouting, such as when the master was never created, are still
    // deregistered here.
    for (const auto& [identifier, router] : routers)
        deviceManager.removeMidiInputDeviceCallback(juce::String(identifier), router.get());
    routers.clear();
    deviceManager.removeAudioCallback(&player);
    player.setProcessor(nullptr);
    retired.clear();
    current.reset();
    master.reset();
}

void JuceAudioEngine::start()
{
    master = std::make_unique<vren::host::MasterProcessor>();
    // No input channels, two output channels, no saved state, and the default device selected.
    const auto error = deviceManager.initialise(0, 2, nullptr, true);
    // The device manager can answer with no error text although nothing opened: the open device decides.
    if (error.isNotEmpty() || deviceManager.getCurrentAudioDevice() == nullptr)
        juce::Logger::writeToLog(
            "Vren Rack: audio device init failed: " +
            (error.isNotEmpty() ? error : juce::String("no audio device could be opened")));
    deviceManager.addAudioCallback(&player);
    player.setProcessor(master.get());
    // The first scan runs at once; afterwards the timer repeats it every 1000 ms.
    refreshMidiInputs();
    deviceListConnection.onChange = [this] { refreshMidiInputs(); };
    deviceListConnection.startTimer(1000);
}

// New devices are enabled, routed and then recorded. Devices no longer listed are unrouted and
// forgotten. Because routing happens before push_back, routeMidiDevice_ finds a new device's name
// through its available-devices fallback.
void JuceAudioEngine::refreshMidiInputs()
{
    const auto available = juce::MidiInput::getAvailableDevices();
    for (const auto& device : available)
    {
        const bool known = std::any_of(knownInputs.begin(), knownInputs.end(),
                                       [&](const auto& k) { return k.identifier == device.identifier; });
        if (known)
            continue;
        deviceManager.setMidiInputDeviceEnabled(device.identifier, true);
        routeMidiDevice_(device.identifier);
        knownInputs.push_back(device);
    }
    const auto present = identifiersOf(available);
    // Walking backwards means erasing by index never shifts an entry that is still to be visited.
    for (auto i = static_cast<std::ptrdiff_t>(knownInputs.size()) - 1; i >= 0; --i)
    {
        const auto identifier = knownInputs[static_cast<std::size_t>(i)].identifier;
        if (present.contains(identifier))
            continue;
        if (master != nullptr)
            unrouteMidiDevice_(identifier);
        // Erases the router here too, because unrouting is skipped when there is no master.
        routers.erase(identifier.toStdString());
        knownInputs.erase(knownInputs.begin() + i);
    }
}

// Returns pairs of display name and identifier, in discovery order.
std::vector<std::pair<std::string, std::string>> JuceAudioEngine::midiInputList() const
{
    std::vector<std::pair<std::string, std::string>> list;
    for (const auto& d : knownInputs)
        list.emplace_back(d.name.toStdString(), d.identifier.toStdString());
    return list;
}

void JuceAudioEngine::setDeviceRoleLookup(std::function<bool(const std::string&)> lookup)
{
    roleLookup = std::move(lookup);
}

// Re-routes every known device under the current role lookup, then raises the master's panic flag.
void JuceAudioEngine::applyDeviceRoles()
{
    for (const auto& device : knownInputs)
        routeMidiDevice_(device.identifier);
    if (master != nullptr)
        master->panicRequested = true;
}

// Existing routers get the new action now; routers created later copy controllerAction when they
// are made.
void JuceAudioEngine::setControllerAction(
    std::function<void(const vren::app::ControllerRouter::Action&)> action)
{
    controllerAction = std::move(action);
    for (auto& [identifier, router] : routers)
        router->onAction = controllerAction;
}

// Requires a master, since it dereferences it. Both collectors are removed whichever one was
// registered, along with the device's router if it has one.
void JuceAudioEngine::unrouteMidiDevice_(const juce::String& identifier)
{
    deviceManager.removeMidiInputDeviceCallback(identifier, &master->sequencerCollector);
    deviceManager.removeMidiInputDeviceCallback(identifier, &master->keyboardCollector);
    if (const auto found = routers.find(identifier.toStdString()); found != routers.end())
    {
        deviceManager.removeMidiInputDeviceCallback(identifier, found->second.get());
        routers.erase(found);
    }
}

// A device counts as a sequencer only when a lookup is set and returns true for its identifier.
// Unrouting first keeps a device from being registered twice. Otherwise a new router with the next
// id and a profile matched by device name is registered and forwards to the keyboard collector.
void JuceAudioEngine::routeMidiDevice_(const juce::String& identifier)
{
    if (master == nullptr)
        return;
    const bool sequencer = roleLookup && roleLookup(identifier.toStdString());
    unrouteMidiDevice_(identifier);
    if (sequencer)
    {
        deviceManager.addMidiInputDeviceCallback(identifier, &master->sequencerCollector);
        return;
    }

    juce::String name;
    for (const auto& d : knownInputs)
        if (d.identifier == identifier)
            name = d.name;
    if (name.isEmpty())
        for (const auto& d : juce::MidiInput::getAvailableDevices())
            if (d.identifier == identifier)
                name = d.name;

    auto router =
        std::make_shared<vren::app::ControllerRouter>(nextRouterId++, vren::app::matchFactoryProfile(name));
    router->forward = &master->keyboardCollector;
    router->onAction = controllerAction;
    deviceManager.addMidiInputDeviceCallback(identifier, router.get());
    routers[identifier.toStdString()] = std::move(router);
}

std::uint64_t JuceAudioEngine::blockCount_() const
{
    // 0 before start, so generation arithmetic still works without a master.
    return master != nullptr ? master->blockCounter.load() : 0;
}

// Returns at once when no device is playing. Otherwise it polls every millisecond until the block
// count reaches generation + 2, giving up after about a second. Example: a configuration retired
// at count 10 waits until the count reads 12.
void JuceAudioEngine::waitForAudioThreadToPass_(std::uint64_t generation) const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || !device->isPlaying())
        return; // nothing is processing
    const auto deadline = juce::Time::getMillisecondCounter() + 1000;
    while (blockCount_() < generation + 2 && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Swaps in the new configuration and retires the old one with the current block count. Entries are
// freed only here, on a later publish, once the count has reached their generation + 2. Example:
// an entry retired at 40 is freed by a publish that reads 42 or more.
void JuceAudioEngine::publish_(std::shared_ptr<const GraphConfig> config)
{
    auto outgoing = std::move(current);
    current = std::move(config);
    if (master != nullptr)
        master->config.store(current.get(), std::memory_order_release);
    // The pointer is stored before the counter is read: any block that may still use the outgoing
    // configuration started no later than this read.
    if (outgoing != nullptr)
        retired.push_back({std::move(outgoing), blockCount_()});
    const auto now = blockCount_();
    std::erase_if(retired, [now](const Retired& r) { return now >= r.generation + 2; });
}

void JuceAudioEngine::rebuildGraph(const JucePluginHost& host, const vren::core::Rack& rack)
{
    // Falls back to 44100 Hz and 512 samples when there is no master.
    const double rate = master != nullptr ? master->sampleRate.load() : 44100.0;
    const int block = master != nullptr ? master->blockSize.load() : 512;
    // An instance that a retired configuration still holds may be inside a block right now; it is only
    // prepared again once the audio thread has moved past that configuration.
    auto beforePrepare = [this](const juce::AudioPluginInstance& instance)
    {
        // May block the message thread for up to a second per retired configuration that holds the
        // instance.
        for (const auto& r : retired)
            for (const auto& track : r.config->tracks)
                for (const auto& processor : track.chain)
                    if (processor.get() == &instance)
                        waitForAudioThreadToPass_(r.generation);
    };
    // The live configuration is passed in as the previous one.
    auto config =
        vren::host::buildGraphConfig(host, rack, rate, block, current.get(),
                                     master != nullptr ? &master->playHead : nullptr, beforePrepare);
    juce::Logger::writeToLog("Vren Rack: multi-track graph rebuilt");
    publish_(std::move(config));
}

// Publishes an empty configuration, which moves the live one into retired.
void JuceAudioEngine::releaseGraph()
{
    publish_(std::make_shared<GraphConfig>());
}

void JuceAudioEngine::setMidiKeyboardTarget(int track)
{
    if (master != nullptr)
        master->keyboardTarget = track;
}

void JuceAudioEngine::setMuteSolo(const vren::core::Rack& rack)
{
    if (master == nullptr)
        return;
    // Track i uses bit i of each half: solo in the low 32 bits, mute in the high 32. Example:
    // track 0 soloed and track 2 muted gives solo 1, mute 4, so the word is (4 << 32) | 1.
    std::uint64_t solo = 0, mute = 0;
    for (int i = 0; i < vren::core::Rack::trackCount; ++i)
    {
        const auto& t = rack.track(i);
        solo |= t.soloed ? (std::uint64_t{1} << i) : 0;
        mute |= t.muted ? (std::uint64_t{1} << i) : 0;
    }
    master->muteSolo = (mute << 32) | solo;
}

void JuceAudioEngine::setTempo(double bpm)
{
    if (master != nullptr)
        master->playHead.bpm = bpm;
}

double JuceAudioEngine::tempo() const
{
    // Reports 120 BPM before start.
    return master != nullptr ? master->playHead.bpm.load() : 120.0;
}

// Copies the message, stamps it with the current time and queues it on the keyboard collector, the
// same collector controller routers forward to.
void JuceAudioEngine::sendNow(const juce::MidiMessage& message)
{
    if (master == nullptr)
        return;
    auto stamped = message;
    stamped.setTimeStamp(nowSeconds());
    master->keyboardCollector.addMessageToQueue(stamped);
}

void JuceAudioEngine::setInProcessSequencer(vren::host::InProcessSequencerSource* source)
{
    if (master != nullptr)
        master->sequencer = source;
}

// Sends note 60 at velocity 100 on channel 1, with its note-off due two seconds later. Calling
// again restarts that timer; panic cancels it.
void JuceAudioEngine::playTestNote()
{
    if (master == nullptr)
        return;
    sendNow(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)));
    autoOff.action = [this]
    {
        if (master != nullptr)
            sendNow(juce::MidiMessage::noteOff(1, 60));
    };
    autoOff.startTimer(2000);
}

void JuceAudioEngine::panic()
{
    if (master != nullptr)
        master->panicRequested = true;
    autoOff.stopTimer();
}

std::string JuceAudioEngine::inputDeviceName() const
{
    // Prefers the name in the device setup, then the open device's name, then an empty string.
    const auto setup = deviceManager.getAudioDeviceSetup();
    if (setup.inputDeviceName.isNotEmpty())
        return setup.inputDeviceName.toStdString();
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr ? device->getName().toStdString() : std::string();
}

std::string JuceAudioEngine::outputDeviceName() const
{
    const auto setup = deviceManager.getAudioDeviceSetup();
    if (setup.outputDeviceName.isNotEmpty())
        return setup.outputDeviceName.toStdString();
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr ? device->getName().toStdString() : std::string();
}

// Rescans devices on every call, which is why this is not const.
std::vector<std::string> JuceAudioEngine::inputDevices()
{
    std::vector<std::string> names;
    if (auto* type = deviceManager.getCurrentDeviceTypeObject())
    {
        type->scanForDevices();
        for (const auto& n : type->getDeviceNames(true))
            names.push_back(n.toStdString());
    }
    return names;
}

std::vector<std::string> JuceAudioEngine::outputDevices()
{
    std::vector<std::string> names;
    if (auto* type = deviceManager.getCurrentDeviceTypeObject())
    {
        type->scanForDevices();
        for (const auto& n : type->getDeviceNames(false))
            names.push_back(n.toStdString());
    }
    return names;
}

std::vector<JuceAudioEngine::InputPair> JuceAudioEngine::inputPairs() const
{
    std::vector<InputPair> pairs;
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return pairs;
    // Pairs adjacent channels and labels a leftover odd channel as mono. Example: five channels
    // give "In 1/2" at 0, "In 3/4" at 2 and "In 5 (mono)" at 4.
    const int c = device->getInputChannelNames().size();
    for (int i = 1; i < c; i += 2)
        pairs.push_back({"In " + std::to_string(i) + "/" + std::to_string(i + 1), i - 1});
    if (c % 2 == 1)
        pairs.push_back({"In " + std::to_string(c) + " (mono)", c - 1});
    return pairs;
}

// Input selection enables channels 0 to 31; output selection enables channels 0 and 1. The result
// of applying the setup is ignored.
void JuceAudioEngine::useDevice_(const std::string& name, bool input, const JucePluginHost& host,
                                 const vren::core::Rack& rack)
{
    auto setup = deviceManager.getAudioDeviceSetup();
    if (input)
    {
        setup.inputDeviceName = juce::String(name);
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        setup.inputChannels.setRange(0, 32, true);
    }
    else
    {
        setup.outputDeviceName = juce::String(name);
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.clear();
        setup.outputChannels.setRange(0, 2, true);
    }
    (void)deviceManager.setAudioDeviceSetup(setup, true);
    // Releasing first moves the old configuration into retired, so the rebuild's beforePrepare
    // waits for the audio thread before re-preparing any instance it held.
    releaseGraph();
    rebuildGraph(host, rack);
}

void JuceAudioEngine::setInputDevice(const std::string& name, const JucePluginHost& host,
                                     const vren::core::Rack& rack)
{
    useDevice_(name, true, host, rack);
}

void JuceAudioEngine::setOutputDevice(const std::string& name, const JucePluginHost& host,
                                      const vren::core::Rack& rack)
{
    useDevice_(name, false, host, rack);
}
