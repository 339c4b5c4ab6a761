/*
 * Implements the scripted test device and its device type. The device copies its settings when it
 * is created, so later changes to the test's settings reach only devices created afterwards. The
 * type holds the settings by reference, so the test can change whether a device is present and
 * rescan. open trims the requested channels to the ones the device has and fixes the rate and
 * block size. start and stop hand the callback over with its about-to-start and stopped notices,
 * and render calls the callback on the caller's thread.
 */
#include "ScriptedAudioDevice.h"

namespace olvar::testing
{

// settings is declared before rate and block, so both can read the copied settings here.
ScriptedAudioDevice::ScriptedAudioDevice(const ScriptedDeviceSettings& deviceSettings)
    : AudioIODevice("Scripted Device", "Scripted"), settings(deviceSettings), rate(settings.sampleRate),
      block(settings.blockSize)
{
    // Reporting the preferred rate before opening makes the device manager choose it, as with real
    // hardware that runs at its own rate.
}

ScriptedAudioDevice::~ScriptedAudioDevice()
{
    // close stops first, so an attached callback gets audioDeviceStopped before the device is
    // destroyed.
    close();
}

// Names run from "In 1" to "In N", where N is the scripted input count.
juce::StringArray ScriptedAudioDevice::getInputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < settings.inputs; ++i)
        names.add("In " + juce::String(i + 1));
    return names;
}

juce::String ScriptedAudioDevice::open(const juce::BigInteger& inputChannels,
                                       const juce::BigInteger& outputChannels, double sampleRate,
                                       int bufferSizeSamples)
{
    // Closing first means a reopen detaches any running callback before the new configuration
    // takes effect.
    close();
    // A non-empty string tells the caller that opening failed, and the device stays closed.
    if (sampleRate > 0.0 && sampleRate == settings.refusedRate)
        return "this device cannot run at " + juce::String(sampleRate, 0) + " Hz";
    activeInputs = inputChannels;
    // Clears every requested bit from settings.inputs up to the highest one. With 2 inputs and
    // bits 0 to 3 requested (highest 3), setRange(2, 2, false) clears bits 2 and 3. When the
    // highest bit is below the input count, the length is 0.
    activeInputs.setRange(settings.inputs, std::max(0, activeInputs.getHighestBit() + 1 - settings.inputs),
                          false);
    activeOutputs = outputChannels;
    // Only outputs 0 and 1 exist. If the highest bit is 5, setRange(2, 4) clears bits 2 to 5. With
    // no bits set, the highest bit is -1 and the length is max(0, -2) = 0.
    activeOutputs.setRange(2, std::max(0, activeOutputs.getHighestBit() - 1), false);
    // A zero or negative request falls back to the scripted rate or block size.
    rate = sampleRate > 0.0 ? sampleRate : settings.sampleRate;
    block = bufferSizeSamples > 0 ? bufferSizeSamples : settings.blockSize;
    opened = true;
    return {};
}

void ScriptedAudioDevice::close()
{
    stop();
    opened = false;
}

void ScriptedAudioDevice::start(juce::AudioIODeviceCallback* newCallback)
{
    // Ignored when the device is closed, when the callback is null, or when it is already the
    // running one, so it is never notified twice.
    if (!opened || newCallback == nullptr || newCallback == callback)
        return;
    stop();
    newCallback->audioDeviceAboutToStart(this);
    callback = newCallback;
}

void ScriptedAudioDevice::stop()
{
    // The callback is cleared before the notice, so isPlaying already reports false while
    // audioDeviceStopped runs.
    if (auto* old = callback)
    {
        callback = nullptr;
        old->audioDeviceStopped();
    }
}

void ScriptedAudioDevice::vanish()
{
    close();
}

std::vector<std::vector<float>> ScriptedAudioDevice::render(int blocks, const std::vector<float>& inputLevels,
                                                            int numSamples)
{
    const int n = numSamples > 0 ? numSamples : block;
    const int ins = activeInputs.countNumberOfSetBits();
    const int outs = activeOutputs.countNumberOfSetBits();
    // Buffers always have at least one channel, but the callback is given the real counts, which
    // may be zero.
    juce::AudioBuffer<float> in(std::max(1, ins), n), out(std::max(1, outs), n);
    std::vector<std::vector<float>> heard(2);
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < ins; ++ch)
        {
            // Channels beyond the given levels are filled with silence.
            const float level = static_cast<std::size_t>(ch) < inputLevels.size()
                                    ? inputLevels[static_cast<std::size_t>(ch)]
                                    : 0.0f;
            juce::FloatVectorOperations::fill(in.getWritePointer(ch), level, n);
        }
        // Cleared on every block, so rendering with no callback yields silence.
        out.clear();
        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext(in.getArrayOfReadPointers(), ins,
                                                       out.getArrayOfWritePointers(), outs, n, {});
        // Outputs that are not active are padded with zeros, so both returned vectors always hold
        // blocks × n samples, for example 3 blocks of 256 give 768 each.
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& side = heard[static_cast<std::size_t>(ch)];
            if (ch < outs)
                side.insert(side.end(), out.getReadPointer(ch), out.getReadPointer(ch) + n);
            else
                side.insert(side.end(), static_cast<std::size_t>(n), 0.0f);
        }
    }
    return heard;
}

ScriptedDeviceType::ScriptedDeviceType(ScriptedDeviceSettings& deviceSettings)
    : AudioIODeviceType("Scripted"), settings(deviceSettings)
{
}

void ScriptedDeviceType::scanForDevices()
{
    // The names are fixed at scan time, so a change to present shows only after the next scan.
    names = settings.present ? juce::StringArray{"Scripted Device"} : juce::StringArray{};
}

juce::StringArray ScriptedDeviceType::getDeviceNames(bool) const
{
    return names;
}

juce::AudioIODevice* ScriptedDeviceType::createDevice(const juce::String&, const juce::String&)
{
    // Returns a new device owned by the caller, or null when the settings say no device is
    // present.
    return settings.present ? new ScriptedAudioDevice(settings) : nullptr;
}

ScriptedAudioDevice* scriptedDevice(juce::AudioDeviceManager& devices)
{
    // Null when no device is open or when the open one is not scripted.
    return dynamic_cast<ScriptedAudioDevice*>(devices.getCurrentAudioDevice());
}

} // namespace olvar::testing
