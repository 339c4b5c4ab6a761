#pragma once

#include "PluginProcess.h"
#include "SharedParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace olvar::rack::isolation
{

/** The audio thread's deadline for every plugin in another process during the block it renders: each waits
    for its process only until then. Without one (offline rendering) a plugin waits up to two seconds. Audio
    thread: no system call. */
void setBlockDeadline(std::chrono::steady_clock::time_point deadline) noexcept;
void clearBlockDeadline() noexcept;

/** A plugin that plays in a process of its own (vren-plugin-host) and is everything an instance in this
    process is to the rest of the app: its parameters, state, programs and sound go through the process. A
    block the process does not finish within the deadline is silent for a voice and passes its input
    through for an effect; so does every block while the process is gone. A process that dies, or stops
    answering for seconds, is restarted with the plugin's last known state (taken when the state is read
    or set, and every ten seconds); after three crashes in a minute it stays stopped until restart().

    Message thread, except processBlock (the audio thread: no allocation, no lock, a bounded wait) and the
    parameters' values (any thread). */
class IsolatedPlugin final : public juce::AudioPluginInstance, private juce::Timer
{
public:
    enum class Role
    {
        voice, // silent when it cannot play
        effect // passes its input through when it cannot play
    };
    enum class Health
    {
        running,
        notResponding, // blocks are missed: its process is busy or stuck
        crashed,       // its process died; it is being restarted
        stopped        // crashed three times in a minute, or could not be restarted: restart() brings it back
    };

    /** Starts a host process on the plugin file, prepared for the rate and block size. Null with the reason
        when the process could not start or the plugin could not be created there. */
    static std::unique_ptr<IsolatedPlugin> create(const std::string& hostProgram, const std::string& file,
                                                  double sampleRate, int blockSize, Role role,
                                                  std::string& error);
    ~IsolatedPlugin() override;

    Health health() const noexcept { return state; }
    /** How many blocks came back late or not at all. */
    std::uint64_t missedBlocks() const noexcept { return misses.load(); }
    /** The file the plugin was created from. */
    const std::string& file() const noexcept { return pluginFile; }
    /** Starts the process again with the last known state; false with the reason when it could not. */
    bool restart(std::string& error);
    /** Told of every change of health, with a sentence for the performer; and of every crash (crashed),
        though the plugin runs again when it was restarted at once. */
    std::function<void(IsolatedPlugin&, Health, const std::string& sentence)> onHealthChanged;
    /** The plugin's editor, in a window of its process. */
    bool showEditor();
    void hideEditor();
    /** Asks for the plugin's state now (the state is also taken every ten seconds on its own). */
    bool refreshLastState();
    /** How long a crash is remembered, and how many in that time stop the plugin. */
    static constexpr auto crashWindow = std::chrono::seconds(60);
    static constexpr int crashesToStop = 3;
    /** The process the plugin runs in now, -1 while there is none. */
    pid_t processId() const noexcept;

    /** Audio thread: when a block's MIDI is known before the block is rendered (an instrument at the head
        of its chain), hands it to the process at once, so that every such process works while the device
        thread does the rest; the processBlock that must follow in the same device block collects it. */
    void sendAhead(const juce::MidiBuffer& midi, int numSamples) noexcept;

    // ---- juce::AudioPluginInstance ----
    void fillInPluginDescription(juce::PluginDescription& description) const override;
    const juce::String getName() const override { return name; }
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioPluginInstance::processBlock;
    double getTailLengthSeconds() const override { return tail; }
    bool acceptsMidi() const override { return midiIn; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return editor; }
    int getNumPrograms() override { return static_cast<int>(programs.size()); }
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destination) override;
    /** Throws when the process refused the state or died of it (the last known state stays). */
    void setStateInformation(const void* data, int sizeInBytes) override;

private:
    class Parameter;
    IsolatedPlugin(const std::string& hostProgram, const std::string& file, Role role);

    bool describe_(const std::string& text, std::string& error);
    bool read_(const nlohmann::json& description, std::string& error);
    std::optional<Frame> request_(FrameKind kind, std::string payload, std::chrono::milliseconds timeout);
    juce::String parameterText_(int index, float value);
    void timerCallback() override;
    void retire_();
    void crashed_(const std::string& why);
    /** A new process with the last known state; the health is the caller's to tell. */
    bool start_(std::string& error);
    void setHealth_(Health health, const std::string& sentence);

    const std::string program;
    const std::string pluginFile;
    const Role role;
    Shared<SharedParameters> parameters;
    std::unique_ptr<PluginProcess> process;    // message thread
    std::atomic<PluginProcess*> live{nullptr}; // what the audio thread plays, null while there is none
    std::atomic<bool> inBlock{false};
    std::atomic<std::uint64_t> misses{0};
    std::atomic<int> consecutiveMisses{0};
    // Audio thread only: a block sent ahead and not yet collected.
    PluginProcess* aheadTo = nullptr;
    int aheadSamples = 0;
    bool send_(PluginProcess& running, const juce::AudioBuffer<float>* input, const juce::MidiBuffer& midi,
               int numSamples) noexcept;

    juce::String name;
    juce::PluginDescription description;
    std::vector<juce::String> programs;
    bool editor = false, midiIn = false;
    double tail = 0.0;
    double preparedRate = 0.0;
    int preparedBlock = 0;
    juce::MemoryBlock lastState;
    Health state = Health::running;
    std::deque<std::chrono::steady_clock::time_point> crashes;
    std::chrono::steady_clock::time_point lastStateTaken, unresponsiveSince, textUnanswered;
};

} // namespace olvar::rack::isolation
