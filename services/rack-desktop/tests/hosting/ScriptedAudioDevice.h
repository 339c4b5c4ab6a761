#pragma once

// An audio device the test drives. It goes through JUCE's device manager like a real one (opened, started,
// stopped, reconfigured), but calls its callback only when the test renders blocks, on the test's thread,
// so every step is deterministic. Its rate, block size and input count change the way a user or a sound
// server would change them, and it can vanish and come back like an unplugged interface.

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

namespace olvar::testing
{

/** What the next device the type creates looks like, and whether it exists at all. */
struct ScriptedDeviceSettings
{
    double sampleRate = 48000.0;
    int blockSize = 256;
    int inputs = 2;
    bool present = true;
    /** A rate the device will not open at (0: none), as hardware that cannot run at it. */
    double refusedRate = 0.0;
};

class ScriptedAudioDevice : public juce::AudioIODevice
{
public:
    explicit ScriptedAudioDevice(const ScriptedDeviceSettings& settings);
    ~ScriptedAudioDevice() override;

    /** Renders blocks on the calling thread; each input channel carries its constant level (missing ones
        are silent). numSamples overrides the block size (a device may deliver a longer block). Returns the
        device's first two output channels over all rendered blocks. */
    std::vector<std::vector<float>> render(int blocks, const std::vector<float>& inputLevels = {},
                                           int numSamples = -1);
    /** Stops and closes, as when the interface is unplugged or the sound server dies. */
    void vanish();

    juce::StringArray getOutputChannelNames() override { return {"Out 1", "Out 2"}; }
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override { return {44100.0, 48000.0, 96000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {64, 128, 256, 512, 1024, 2048}; }
    int getDefaultBufferSize() override { return settings.blockSize; }
    juce::String open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                      double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback* newCallback) override;
    void stop() override;
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    ScriptedDeviceSettings settings;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger activeInputs, activeOutputs;
    double rate = 0.0;
    int block = 0;
    bool opened = false;
};

class ScriptedDeviceType : public juce::AudioIODeviceType
{
public:
    explicit ScriptedDeviceType(ScriptedDeviceSettings& settings);

    /** Like a real type, it lists what is there when asked to scan, not before. */
    void scanForDevices() override;
    juce::StringArray getDeviceNames(bool wantInputNames) const override;
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool) const override
    {
        return device != nullptr ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override;

private:
    ScriptedDeviceSettings& settings;
    juce::StringArray names;
};

/** The device a manager has open, if it is a scripted one. */
ScriptedAudioDevice* scriptedDevice(juce::AudioDeviceManager& devices);

} // namespace olvar::testing
