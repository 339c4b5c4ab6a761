#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vren::hosting
{
/** Which audio device the rack plays on, and how: the audio system (ALSA, JACK), the input and output
    devices, the sample rate and the buffer size. The user's choice is kept in a file between runs and
    preferred from then on: at start, and whenever it appears later (an interface plugged in, a JACK server
    started after the application). With no choice, or until the chosen device appears, any device plays.
    A device that goes away is opened again when it comes back. Every failure to open one is kept as a
    sentence for the Setup screen.

    Message thread only. It drives the device manager it is given; the device's callback is not its
    business (deviceCallsBack tells it whether the device is really running). */
class AudioDeviceChoice
{
public:
    AudioDeviceChoice(juce::AudioDeviceManager& devices, std::function<bool()> deviceCallsBack);
    ~AudioDeviceChoice();
    AudioDeviceChoice(const AudioDeviceChoice&) = delete;
    AudioDeviceChoice& operator=(const AudioDeviceChoice&) = delete;

    /** Keeps the choice in this file from now on, and takes the one it holds (read within a size limit;
        a file that cannot be read, or holds something else, is no choice). */
    void keepIn(const juce::File& file);

    /** Opens the chosen device when it is there, else the default one (no inputs, two outputs). */
    void openAtStart();

    /** The user's choices: each is applied at once, written to the file and preferred from then on. */
    void chooseType(const juce::String& type);
    void chooseDevice(const juce::String& name, bool input);
    void chooseSampleRate(double rate);
    void chooseBufferSize(int size);

    /** Once a second: looks for devices that came or went, opens the chosen device when it appears (or any
        device while none plays), reopens one that went away. Returns whether the devices on offer or the
        one in use changed, so a screen that lists them reads them again. */
    bool watch();

    /** Why the last choice failed (until the next one), else why no device or not the chosen one plays;
        empty while all is well. */
    juce::String error() const;
    /** Why the last choice could not be kept for the next start (its file not written); empty when it was. */
    const juce::String& keepFailure() const noexcept { return keepError; }

    /** The audio systems, and the open device's choices. */
    juce::StringArray types() const;
    juce::String type() const;
    juce::Array<double> sampleRates() const;
    juce::Array<int> bufferSizes() const;

    /** Latency in milliseconds of the open device, as it reports it (at least one buffer); 0 without one. */
    double outputLatencyMs() const;
    double inputLatencyMs() const;

private:
    bool working_() const;
    void noteOutcome_(const juce::String& errorText, const juce::String& what);
    void keepChoice_();
    /** Opens the setup on that system; when it does not open, the device that played plays on. */
    juce::String apply_(const juce::String& typeName, juce::AudioDeviceManager::AudioDeviceSetup setup);
    bool watch_();
    bool preferredIsThere_();
    bool preferredIsOpen_() const;
    bool openPreferred_();
    juce::StringArray defaultTypes_() const;
    bool openedTheDefault_() const;
    /** Opens the default device of the first system whose default device opens; the error text when none
        does. */
    juce::String openDefault_();
    /** Lists the devices again where they may have changed; sound servers only while searching. Returns
        whether any list changed. */
    bool rescan_(bool searching);

    juce::AudioDeviceManager& devices;
    std::function<bool()> callsBack;
    juce::File file;
    std::unique_ptr<juce::XmlElement> preferred; // the kept choice, as the device manager writes it
    juce::String stateError;
    juce::String choiceError;
    juce::String keepError; // the kept choice's file could not be written

    // What to open again after a loss: the device manager forgets the device after a failed attempt.
    juce::AudioDeviceManager::AudioDeviceSetup lastGoodSetup;
    juce::String lastGoodType;
    bool hadDevice = false;
    bool lost = false;
    bool preferredFailed = false;
    int quietWatches = 0;
    juce::String
        soundCards; // the system's list of sound cards as last read: ALSA is rescanned when it changes
};

} // namespace vren::hosting
