#pragma once

#include "MasterProcessor.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>

namespace vren::host
{

/** Plays the master processor on the audio device. JUCE's AudioProcessorPlayer locks on every callback and
    releases the processor whenever the device stops; this callback hands the device's channels straight
    to the master and leaves the plugins to the message thread. */
class MasterPlayer : public juce::AudioIODeviceCallback
{
public:
    /** Message thread, while no device calls back: the master to play, or null. */
    void setMaster(MasterProcessor* newMaster) noexcept { master = newMaster; }

    /** Any thread: whether a device is calling back (between its start and its stop). */
    bool running() const noexcept { return isRunning.load(); }

    /** Called on the thread that starts or stops the device (never the audio callback), after the
        running state changed; the engine schedules its reaction on the message thread. */
    std::function<void()> onDeviceStateChange;

    void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                          int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

private:
    MasterProcessor* master = nullptr;
    std::atomic<bool> isRunning{false};
};

} // namespace vren::host
