/*
 * Hands each device callback to the master processor, or writes silence when none is set, and
 * tracks whether the device runs, calling onDeviceStateChange after each change.
 */
#include "MasterPlayer.h"

namespace vren::host
{

void MasterPlayer::audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs,
                                                    float* const* outputs, int numOutputs, int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    if (master != nullptr)
        master->renderDevice(inputs, numInputs, outputs, numOutputs, numSamples);
    else
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::clear(outputs[ch], numSamples);
}

void MasterPlayer::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    // The device's real input count reaches the master with every callback; only rate and size here.
    if (master != nullptr && device != nullptr)
        master->prepareToPlay(device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
    // Set after prepareToPlay, so running() turns true once the master is sized for this device.
    isRunning.store(true);
    if (onDeviceStateChange)
        onDeviceStateChange();
}

void MasterPlayer::audioDeviceStopped()
{
    isRunning.store(false);
    if (onDeviceStateChange)
        onDeviceStateChange();
}

} // namespace vren::host
