#include "AudioDeviceChoice.h"

#include "AtomicFile.h"

#include <algorithm>
#include <dlfcn.h>

namespace vren::hosting
{
namespace
{
// The kept choice is a few hundred bytes; anything much larger is not one.
constexpr juce::int64 choiceFileLimit = 64 * 1024;

// Looking for a JACK server that is not running makes libjack print its failure to connect on every try;
// the application looks once a second. JUCE silences it the same way once a JACK device is open.
void quietenJack()
{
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

AudioDeviceChoice::AudioDeviceChoice(juce::AudioDeviceManager& deviceManager,
                                     std::function<bool()> deviceCallsBack)
    : devices(deviceManager), callsBack(std::move(deviceCallsBack)), soundCards(readSoundCards())
{
}

AudioDeviceChoice::~AudioDeviceChoice() = default;

juce::String AudioDeviceChoice::error() const
{
    return choiceError.isNotEmpty() ? choiceError : stateError;
}

void AudioDeviceChoice::keepIn(const juce::File& choiceFile)
{
    file = choiceFile;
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
    return devices.getCurrentAudioDevice() != nullptr && callsBack();
}

void AudioDeviceChoice::noteOutcome_(const juce::String& errorText, const juce::String& what)
{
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
        stateError.clear();
        return;
    }
    stateError = errorText.isNotEmpty() ? errorText : juce::String("no audio device could be opened");
    stateError = (what.isNotEmpty() ? what : juce::String("No audio device plays")) + ": " + stateError;
}

void AudioDeviceChoice::openAtStart()
{
    quietenJack();
    auto error = devices.initialise(0, 2, preferred.get(), false);
    // With no choice, or a chosen device that is missing, a default device plays until the chosen one
    // appears.
    if (devices.getCurrentAudioDevice() == nullptr || (preferred == nullptr && !openedTheDefault_()))
        error = openDefault_();
    if (error.isNotEmpty() || devices.getCurrentAudioDevice() == nullptr)
        juce::Logger::writeToLog(
            "Vren Rack: audio device init failed: " +
            (error.isNotEmpty() ? error : juce::String("no audio device could be opened")));
    noteOutcome_(error, {});
}

juce::StringArray AudioDeviceChoice::defaultTypes_() const
{
    // A JACK server that runs is where a Linux musician's sound goes; after it, the systems in JUCE's order.
    juce::StringArray order;
    for (auto* type : devices.getAvailableDeviceTypes())
        if (!type->getDeviceNames(false).isEmpty())
        {
            if (type->getTypeName() == "JACK")
                order.insert(0, type->getTypeName());
            else
                order.add(type->getTypeName());
        }
    return order;
}

bool AudioDeviceChoice::openedTheDefault_() const
{
    const auto order = defaultTypes_();
    return devices.getCurrentAudioDevice() != nullptr && !order.isEmpty() &&
           devices.getCurrentAudioDeviceType() == order[0];
}

juce::String AudioDeviceChoice::openDefault_()
{
    juce::String error = "no audio device found";
    for (const auto& name : defaultTypes_())
    {
        if (devices.getCurrentAudioDeviceType() != name)
            devices.setCurrentAudioDeviceType(name, false);
        auto* type = devices.getCurrentDeviceTypeObject();
        if (type == nullptr)
            continue;
        const auto outputs = type->getDeviceNames(false);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName =
            outputs[juce::jlimit(0, outputs.size() - 1, type->getDefaultDeviceIndex(false))];
        setup.useDefaultInputChannels = false;
        error = devices.setAudioDeviceSetup(setup, false);
        if (devices.getCurrentAudioDevice() != nullptr)
            return error;
        error = name + ": " + (error.isNotEmpty() ? error : juce::String("the device did not open"));
    }
    return error;
}

juce::String AudioDeviceChoice::apply_(const juce::String& typeName,
                                       juce::AudioDeviceManager::AudioDeviceSetup setup)
{
    const auto previousType = devices.getCurrentAudioDeviceType();
    const auto previous = devices.getAudioDeviceSetup();
    const bool played = devices.getCurrentAudioDevice() != nullptr;
    if (typeName != previousType)
        devices.setCurrentAudioDeviceType(typeName, false);
    const auto error = devices.setAudioDeviceSetup(setup, true);
    if (devices.getCurrentAudioDevice() != nullptr)
    {
        noteOutcome_({}, {});
        choiceError = error.isNotEmpty() ? deviceName(setup) + ": " + error : juce::String();
        keepChoice_();
        return error;
    }
    const auto why = error.isNotEmpty() ? error : juce::String("it did not open");
    juce::Logger::writeToLog("Vren Rack: couldn't open " + typeName + " " + deviceName(setup) + ": " + why);
    // The device that played goes on playing; the choice is not kept.
    if (played)
    {
        devices.setCurrentAudioDeviceType(previousType, false);
        (void)devices.setAudioDeviceSetup(previous, false);
    }
    noteOutcome_({}, {});
    // Shown until the next choice: the performer must be able to read why the choice did not take.
    choiceError = "Couldn't open " + deviceName(setup) + ": " + why;
    return why;
}

void AudioDeviceChoice::keepChoice_()
{
    auto state = devices.createStateXml();
    if (state == nullptr)
        return;
    preferred = std::make_unique<juce::XmlElement>(*state);
    if (file == juce::File())
        return;
    (void)file.getParentDirectory().createDirectory();
    keepError.clear();
    if (!vren::storage::writeFileAtomically(file.getFullPathName().toStdString(),
                                            state->toString().toStdString()))
    {
        keepError = "Couldn't keep the audio device settings in " + file.getFullPathName() + ".";
        juce::Logger::writeToLog("Vren Rack: could not keep the audio device settings in " +
                                 file.getFullPathName());
    }
}

void AudioDeviceChoice::chooseType(const juce::String& newType)
{
    if (newType == devices.getCurrentAudioDeviceType())
        return;
    juce::StringArray outputs;
    int first = 0;
    for (auto* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == newType)
        {
            type->scanForDevices();
            outputs = type->getDeviceNames(false);
            first = juce::jlimit(0, std::max(0, outputs.size() - 1), type->getDefaultDeviceIndex(false));
        }
    if (outputs.isEmpty())
    {
        choiceError = newType + " offers no audio output";
        return;
    }
    // The system's default output first; a system lists devices that may not open (a sound server that
    // is not running), so the first of its outputs that opens is the choice, and the picker then offers
    // the others.
    outputs.move(first, 0);
    juce::String firstError;
    for (const auto& output : outputs)
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = output;
        setup.useDefaultInputChannels = false;
        const auto error = apply_(newType, setup);
        if (devices.getCurrentAudioDeviceType() == newType && devices.getCurrentAudioDevice() != nullptr)
            return;
        if (firstError.isEmpty())
            firstError = choiceError;
    }
    choiceError = firstError;
}

void AudioDeviceChoice::chooseDevice(const juce::String& name, bool input)
{
    auto setup = devices.getAudioDeviceSetup();
    if (input)
    {
        setup.inputDeviceName = name;
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        setup.inputChannels.setRange(0, 32, true);
    }
    else
    {
        setup.outputDeviceName = name;
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.clear();
        setup.outputChannels.setRange(0, 2, true);
    }
    (void)apply_(devices.getCurrentAudioDeviceType(), setup);
}

void AudioDeviceChoice::chooseSampleRate(double rate)
{
    auto setup = devices.getAudioDeviceSetup();
    setup.sampleRate = rate;
    (void)apply_(devices.getCurrentAudioDeviceType(), setup);
}

void AudioDeviceChoice::chooseBufferSize(int size)
{
    auto setup = devices.getAudioDeviceSetup();
    setup.bufferSize = size;
    (void)apply_(devices.getCurrentAudioDeviceType(), setup);
}

bool AudioDeviceChoice::preferredIsOpen_() const
{
    if (preferred == nullptr)
        return true;
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr || device->getTypeName() != preferred->getStringAttribute("deviceType"))
        return false;
    const auto wanted = preferred->getStringAttribute("audioOutputDeviceName");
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
            return (output.isEmpty() || type->getDeviceNames(false).contains(output)) &&
                   (input.isEmpty() || type->getDeviceNames(true).contains(input)) &&
                   (output.isNotEmpty() || input.isNotEmpty());
        }
    return false;
}

bool AudioDeviceChoice::openPreferred_()
{
    // A chosen device that is listed but will not open is tried again once the devices change.
    if (preferredFailed || !preferredIsThere_())
        return false;
    const auto before = devices.getCurrentAudioDevice() != nullptr
                            ? lastGoodSetup
                            : juce::AudioDeviceManager::AudioDeviceSetup();
    const auto beforeType = lastGoodType;
    const auto error = devices.initialise(0, 2, preferred.get(), false);
    if (devices.getCurrentAudioDevice() == nullptr)
    {
        preferredFailed = true;
        const auto why = error.isNotEmpty() ? error : juce::String("it did not open");
        if (deviceName(before).isNotEmpty())
        {
            // Back to the device that played.
            devices.setCurrentAudioDeviceType(beforeType, false);
            (void)devices.setAudioDeviceSetup(before, false);
        }
        noteOutcome_(why, "Couldn't open " + preferred->getStringAttribute("audioOutputDeviceName"));
        return false;
    }
    noteOutcome_(error, {});
    juce::Logger::writeToLog("Vren Rack: audio device opened as chosen: " +
                             devices.getCurrentAudioDevice()->getName());
    return true;
}

bool AudioDeviceChoice::rescan_(bool searching)
{
    quietenJack();
    bool changed = false;
    const auto cards = readSoundCards();
    auto* current = devices.getCurrentAudioDevice();
    for (auto* type : juce::Array<juce::AudioIODeviceType*>(devices.getAvailableDeviceTypes().begin(),
                                                            devices.getAvailableDeviceTypes().size()))
    {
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
            type = devices.getAvailableDeviceTypes().getLast();
        }
        else if (inUse || !searching)
            continue; // asking a sound server costs it a client coming and going: only while looking for one
        type->scanForDevices();
        const auto after = type->getDeviceNames(false).joinIntoString("\n") + "\t" +
                           type->getDeviceNames(true).joinIntoString("\n");
        changed = changed || after != before;
    }
    soundCards = cards;
    return changed;
}

bool AudioDeviceChoice::watch()
{
    const auto errorBefore = error();
    const bool changed = watch_();
    return changed || error() != errorBefore;
}

bool AudioDeviceChoice::watch_()
{
    // While the chosen device plays, only a card plugged in or out is looked for; else sound servers too.
    const bool listChanged = rescan_(!working_() || !preferredIsOpen_());
    if (listChanged)
        preferredFailed = false;
    if (working_())
    {
        noteOutcome_({}, {});
        // Until the chosen device appears another one plays; once it is there, it takes over.
        if (preferredIsOpen_())
            stateError.clear();
        else if (openPreferred_())
            return true;
        else if (!preferredFailed)
            stateError = preferred->getStringAttribute("audioOutputDeviceName") + " (" +
                         preferred->getStringAttribute("deviceType") + ") is not there; " +
                         devices.getCurrentAudioDevice()->getName() + " plays until it is";
        return listChanged;
    }
    if (!hadDevice)
    {
        // Nothing has played yet (no server, no interface): the chosen device, else any, once one is there.
        if (openPreferred_())
            return true;
        // A default that would not open is tried again when the devices change, else now and then.
        if (defaultTypes_().isEmpty() || (!listChanged && ++quietWatches % 5 != 0))
            return listChanged;
        const auto error = openDefault_();
        if (devices.getCurrentAudioDevice() != nullptr)
        {
            noteOutcome_(error, {});
            juce::Logger::writeToLog("Vren Rack: audio device appeared: " +
                                     devices.getCurrentAudioDevice()->getName());
            return true;
        }
        noteOutcome_(error, {});
        return listChanged;
    }
    // The device went away under us (a sound server restarted, an interface unplugged): keep trying to
    // open it again, so the rack plays on when it comes back.
    if (!lost)
    {
        juce::Logger::writeToLog("Vren Rack: audio device lost; reopening it when it comes back");
        stateError = deviceName(lastGoodSetup) + " went away; it is opened again when it comes back";
    }
    lost = true;
    if (devices.getCurrentAudioDevice() != nullptr)
        devices.closeAudioDevice();
    if (lastGoodType.isNotEmpty() && lastGoodType != devices.getCurrentAudioDeviceType())
        devices.setCurrentAudioDeviceType(lastGoodType, false);
    if (auto* type = devices.getCurrentDeviceTypeObject())
        type->scanForDevices();
    (void)devices.setAudioDeviceSetup(lastGoodSetup, true);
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
    const int samples = std::max(device->getOutputLatencyInSamples(), device->getCurrentBufferSizeSamples());
    return 1000.0 * samples / device->getCurrentSampleRate();
}

double AudioDeviceChoice::inputLatencyMs() const
{
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr || device->getCurrentSampleRate() <= 0.0 ||
        device->getActiveInputChannels().isZero())
        return 0.0;
    const int samples = std::max(device->getInputLatencyInSamples(), device->getCurrentBufferSizeSamples());
    return 1000.0 * samples / device->getCurrentSampleRate();
}

} // namespace vren::hosting
