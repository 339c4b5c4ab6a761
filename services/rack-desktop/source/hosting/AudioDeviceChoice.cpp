/*
 * Chooses, opens and watches the audio device of a juce::AudioDeviceManager and keeps the user's
 * choice in an XML file. keepIn loads the kept choice into preferred and must run before
 * openAtStart for that choice to be used. The choose methods change one setting through apply_,
 * which stores the resulting state whenever a device is open. watch is called repeatedly; it
 * rescans device lists, switches to the preferred device once it appears, opens any device when
 * none has played yet, and reopens the last good setup after a loss. noteOutcome_ keeps lastError,
 * the last good setup and the hadDevice and lost flags that watch reads.
 */
#include "AudioDeviceChoice.h"

#include "AtomicFile.h"

#include <algorithm>
#include <dlfcn.h>

namespace
{
// The kept choice is a few hundred bytes; anything much larger is not one.
constexpr juce::int64 choiceFileLimit = 64 * 1024;

// Looking for a JACK server that is not running makes libjack print its failure to connect on every try;
// the application looks once a second. JUCE silences it the same way once a JACK device is open.
void quietenJack()
{
    // The static lambda runs on the first call only, and later calls do nothing. If libjack cannot
    // be loaded nothing changes. The handle is never closed, so the empty reporters stay
    // installed.
    static const bool quiet = []
    {
        if (void* jack = dlopen("libjack.so.0", RTLD_LAZY))
        {
            using SetReporter = void (*)(void (*)(const char*));
            for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
                if (auto set = reinterpret_cast<SetReporter>(dlsym(jack, name)))
                    set([](const char*) {});
        }
        return true;
    }();
    (void)quiet;
}

// The output name when set, else the input name, for messages about a setup.
juce::String deviceName(const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    return setup.outputDeviceName.isNotEmpty() ? setup.outputDeviceName : setup.inputDeviceName;
}

// The system's sound cards, cheaply: when the list changes, ALSA's devices are listed again.
juce::String readSoundCards()
{
    return juce::File("/proc/asound/cards").loadFileAsString();
}
} // namespace

// soundCards starts from the current list, so the first rescan_ rebuilds ALSA only if the cards
// changed after construction.
AudioDeviceChoice::AudioDeviceChoice(juce::AudioDeviceManager& deviceManager,
                                     std::function<bool()> deviceCallsBack)
    : devices(deviceManager), callsBack(std::move(deviceCallsBack)), soundCards(readSoundCards())
{
}

AudioDeviceChoice::~AudioDeviceChoice() = default;

void AudioDeviceChoice::keepIn(const juce::File& choiceFile)
{
    file = choiceFile;
    // preferred is cleared first, so a missing, oversized or unreadable file leaves no kept choice
    // and the default device is used.
    preferred.reset();
    if (!file.existsAsFile())
        return;
    if (file.getSize() > choiceFileLimit)
    {
        juce::Logger::writeToLog("Vren Rack: ignored the audio device settings in " + file.getFullPathName() +
                                 ": larger than any such file");
        return;
    }
    auto xml = juce::parseXML(file.loadFileAsString());
    // Only a DEVICESETUP element is taken, the root tag of the state keepChoice_ stores.
    if (xml == nullptr || !xml->hasTagName("DEVICESETUP"))
    {
        juce::Logger::writeToLog("Vren Rack: ignored the audio device settings in " + file.getFullPathName() +
                                 ": not readable");
        return;
    }
    preferred = std::move(xml);
}

bool AudioDeviceChoice::working_() const
{
    // An open device counts as working only while the callback check also reports it is being
    // called back; one that has stopped does not.
    return devices.getCurrentAudioDevice() != nullptr && callsBack();
}

void AudioDeviceChoice::noteOutcome_(const juce::String& errorText, const juce::String& what)
{
    // Any open device, even one opened alongside an error, becomes the setup to reopen, and lost
    // is cleared.
    if (devices.getCurrentAudioDevice() != nullptr)
    {
        // What to open again should it go away.
        hadDevice = true;
        lost = false;
        lastGoodSetup = devices.getAudioDeviceSetup();
        lastGoodType = devices.getCurrentAudioDeviceType();
    }
    if (devices.getCurrentAudioDevice() != nullptr && errorText.isEmpty())
    {
        lastError.clear();
        return;
    }
    // No device with an empty error still records a message, so a failure never leaves lastError
    // empty. what prefixes it, as in "Couldn't open X: ..." from apply_.
    lastError = errorText.isNotEmpty() ? errorText : juce::String("no audio device could be opened");
    if (what.isNotEmpty())
        lastError = what + ": " + lastError;
}

void AudioDeviceChoice::openAtStart()
{
    quietenJack();
    // With a kept choice whose device is missing, the default device plays until the chosen one appears.
    const auto error = devices.initialise(0, 2, preferred.get(), true);
    if (error.isNotEmpty() || devices.getCurrentAudioDevice() == nullptr)
        juce::Logger::writeToLog(
            "Vren Rack: audio device init failed: " +
            (error.isNotEmpty() ? error : juce::String("no audio device could be opened")));
    noteOutcome_(error, {});
}

juce::String AudioDeviceChoice::apply_(juce::AudioDeviceManager::AudioDeviceSetup setup)
{
    const auto error = devices.setAudioDeviceSetup(setup, true);
    noteOutcome_(error, "Couldn't open " + deviceName(setup));
    // The choice is stored only when some device is open after the change; with none open, the
    // kept choice stays as it was.
    if (devices.getCurrentAudioDevice() != nullptr)
        keepChoice_();
    return error;
}

void AudioDeviceChoice::keepChoice_()
{
    // preferred is updated even without a file, so watch compares against the latest choice.
    auto state = devices.createStateXml();
    if (state == nullptr)
        return;
    preferred = std::make_unique<juce::XmlElement>(*state);
    // No file was given to keepIn, so the choice lives only in memory.
    if (file == juce::File())
        return;
    (void)file.getParentDirectory().createDirectory();
    if (!vren::storage::writeFileAtomically(file.getFullPathName().toStdString(),
                                            state->toString().toStdString()))
        juce::Logger::writeToLog("Vren Rack: could not keep the audio device settings in " +
                                 file.getFullPathName());
}

void AudioDeviceChoice::chooseType(const juce::String& newType)
{
    // Choosing the current type again does nothing, so the open device is not reset.
    if (newType == devices.getCurrentAudioDeviceType())
        return;
    devices.setCurrentAudioDeviceType(newType, true);
    if (auto* type = devices.getCurrentDeviceTypeObject())
        type->scanForDevices();
    // The new system's default devices, with the rate and size that device offers by default.
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    if (auto* type = devices.getCurrentDeviceTypeObject())
    {
        const auto outputs = type->getDeviceNames(false);
        if (!outputs.isEmpty())
            setup.outputDeviceName = outputs[std::max(0, type->getDefaultDeviceIndex(false))];
    }
    // Inputs are left off, so a new type opens with output only until an input is chosen.
    setup.useDefaultInputChannels = false;
    (void)apply_(setup);
}

void AudioDeviceChoice::chooseDevice(const juce::String& name, bool input)
{
    auto setup = devices.getAudioDeviceSetup();
    if (input)
    {
        setup.inputDeviceName = name;
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        // Enables the first 32 input channels, and the output branch the first 2 output channels.
        setup.inputChannels.setRange(0, 32, true);
    }
    else
    {
        setup.outputDeviceName = name;
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.clear();
        setup.outputChannels.setRange(0, 2, true);
    }
    (void)apply_(setup);
}

void AudioDeviceChoice::chooseSampleRate(double rate)
{
    auto setup = devices.getAudioDeviceSetup();
    setup.sampleRate = rate;
    (void)apply_(setup);
}

void AudioDeviceChoice::chooseBufferSize(int size)
{
    auto setup = devices.getAudioDeviceSetup();
    setup.bufferSize = size;
    (void)apply_(setup);
}

bool AudioDeviceChoice::preferredIsOpen_() const
{
    // With no kept choice, whatever is open counts as preferred, so watch has nothing to switch
    // to.
    if (preferred == nullptr)
        return true;
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr || device->getTypeName() != preferred->getStringAttribute("deviceType"))
        return false;
    const auto wanted = preferred->getStringAttribute("audioOutputDeviceName");
    // A kept choice that names no output matches any open device of the right type.
    return wanted.isEmpty() || devices.getAudioDeviceSetup().outputDeviceName == wanted;
}

bool AudioDeviceChoice::preferredIsThere_()
{
    if (preferred == nullptr)
        return false;
    for (auto* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == preferred->getStringAttribute("deviceType"))
        {
            const auto output = preferred->getStringAttribute("audioOutputDeviceName");
            const auto input = preferred->getStringAttribute("audioInputDeviceName");
            // Every named device must be listed by that type, and at least one must be named, so a
            // choice naming neither is never there.
            return (output.isEmpty() || type->getDeviceNames(false).contains(output)) &&
                   (input.isEmpty() || type->getDeviceNames(true).contains(input)) &&
                   (output.isNotEmpty() || input.isNotEmpty());
        }
    return false;
}

bool AudioDeviceChoice::openPreferred_()
{
    if (!preferredIsThere_())
        return false;
    // false: no fallback to the default device here, because only the kept choice is wanted.
    const auto error = devices.initialise(0, 2, preferred.get(), false);
    noteOutcome_(error, {});
    if (devices.getCurrentAudioDevice() == nullptr)
        return false;
    juce::Logger::writeToLog("Vren Rack: audio device opened as chosen: " +
                             devices.getCurrentAudioDevice()->getName());
    return true;
}

bool AudioDeviceChoice::rescan_()
{
    quietenJack();
    bool changed = false;
    const auto cards = readSoundCards();
    auto* current = devices.getCurrentAudioDevice();
    // Iterates a copy of the type list, because the ALSA branch removes a type and adds another
    // while looping.
    for (auto* type : juce::Array<juce::AudioIODeviceType*>(devices.getAvailableDeviceTypes().begin(),
                                                            devices.getAvailableDeviceTypes().size()))
    {
        // Both directions' names in one string, compared with the same string after the scan to
        // tell whether the list changed.
        const auto before = type->getDeviceNames(false).joinIntoString("\n") + "\t" +
                            type->getDeviceNames(true).joinIntoString("\n");
        const bool inUse = current != nullptr && current->getTypeName() == type->getTypeName();
        if (type->getTypeName() == "ALSA")
        {
            // JUCE lists ALSA's devices once per type object: a fresh one sees a card plugged in since.
            // Its devices keep nothing of the type, so one that is open plays on.
            if (cards == soundCards)
                continue;
            devices.removeAudioDeviceType(type);
            devices.addAudioDeviceType(std::unique_ptr<juce::AudioIODeviceType>(
                juce::AudioIODeviceType::createAudioIODeviceType_ALSA()));
            // The new ALSA type is added at the end, so getLast picks it up for the scan below.
            // Its list differs from the old one exactly when a card was added or removed.
            type = devices.getAvailableDeviceTypes().getLast();
        }
        else if (inUse)
            continue; // a JACK device in use is told of changes by its server; asking again costs a client
        type->scanForDevices();
        const auto after = type->getDeviceNames(false).joinIntoString("\n") + "\t" +
                           type->getDeviceNames(true).joinIntoString("\n");
        changed = changed || after != before;
    }
    // Updated after the loop, so the next call compares with this list.
    soundCards = cards;
    return changed;
}

bool AudioDeviceChoice::watch()
{
    const bool listChanged = rescan_();
    if (working_())
    {
        // Records the working device as the last good setup and clears any loss.
        noteOutcome_({}, {});
        // Until the chosen device appears another one plays; once it is there, it takes over.
        if (preferredIsOpen_())
            lastError.clear();
        else if (openPreferred_())
            return true;
        else
            lastError = preferred->getStringAttribute("audioOutputDeviceName") + " (" +
                        preferred->getStringAttribute("deviceType") + ") is not there; " +
                        devices.getCurrentAudioDevice()->getName() + " plays until it is";
        return listChanged;
    }
    // hadDevice is set only once some device has opened, so this branch covers a start with
    // nothing to play on.
    if (!hadDevice)
    {
        // Nothing has played yet (no server, no interface): the chosen device, else any, once one is there.
        if (openPreferred_())
            return true;
        const auto offered = [](juce::AudioIODeviceType* t) { return !t->getDeviceNames(false).isEmpty(); };
        const auto& types = devices.getAvailableDeviceTypes();
        // No type lists an output, so opening would fail; the next call tries again.
        if (std::none_of(types.begin(), types.end(), offered))
            return listChanged;
        // With no kept setup given, initialise opens the defaults.
        const auto error = devices.initialise(0, 2, nullptr, true);
        if (devices.getCurrentAudioDevice() != nullptr)
        {
            noteOutcome_(error, {});
            juce::Logger::writeToLog("Vren Rack: audio device appeared: " +
                                     devices.getCurrentAudioDevice()->getName());
            return true;
        }
        return listChanged;
    }
    // The device went away under us (a sound server restarted, an interface unplugged): keep trying to
    // open it again, so the rack plays on when it comes back.
    if (!lost)
    {
        juce::Logger::writeToLog("Vren Rack: audio device lost; reopening it when it comes back");
        lastError = deviceName(lastGoodSetup) + " went away; it is opened again when it comes back";
    }
    lost = true;
    // An open device that is no longer calling back is closed before the reopen.
    if (devices.getCurrentAudioDevice() != nullptr)
        devices.closeAudioDevice();
    if (lastGoodType.isNotEmpty() && lastGoodType != devices.getCurrentAudioDeviceType())
        devices.setCurrentAudioDeviceType(lastGoodType, false);
    if (auto* type = devices.getCurrentDeviceTypeObject())
        type->scanForDevices();
    (void)devices.setAudioDeviceSetup(lastGoodSetup, true);
    // While the device is lost every call reports a change.
    return true;
}

juce::StringArray AudioDeviceChoice::types() const
{
    juce::StringArray names;
    for (auto* type : devices.getAvailableDeviceTypes())
        names.add(type->getTypeName());
    return names;
}

juce::String AudioDeviceChoice::type() const
{
    return devices.getCurrentAudioDeviceType();
}

juce::Array<double> AudioDeviceChoice::sampleRates() const
{
    auto* device = devices.getCurrentAudioDevice();
    return device != nullptr ? device->getAvailableSampleRates() : juce::Array<double>();
}

juce::Array<int> AudioDeviceChoice::bufferSizes() const
{
    auto* device = devices.getCurrentAudioDevice();
    return device != nullptr ? device->getAvailableBufferSizes() : juce::Array<int>();
}

double AudioDeviceChoice::outputLatencyMs() const
{
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr || device->getCurrentSampleRate() <= 0.0)
        return 0.0;
    // The larger of the reported latency and one buffer, in milliseconds: 480 samples at 48000 Hz
    // gives 10 ms.
    const int samples = std::max(device->getOutputLatencyInSamples(), device->getCurrentBufferSizeSamples());
    return 1000.0 * samples / device->getCurrentSampleRate();
}

double AudioDeviceChoice::inputLatencyMs() const
{
    auto* device = devices.getCurrentAudioDevice();
    // With no input channels active there is no input latency to report, so 0 is returned.
    if (device == nullptr || device->getCurrentSampleRate() <= 0.0 ||
        device->getActiveInputChannels().isZero())
        return 0.0;
    const int samples = std::max(device->getInputLatencyInSamples(), device->getCurrentBufferSizeSamples());
    return 1000.0 * samples / device->getCurrentSampleRate();
}
