/*
 * Presents a plugin that runs in a separate host process as an ordinary JUCE plugin instance.
 * create starts the process, asks it to describe the plugin, builds parameters whose values live
 * in a shared memory block, takes a first state and starts a 20 Hz timer. The audio thread reaches
 * the process only through the atomic live pointer and the channel's shared buffers, and it marks
 * its use with inBlock so retire_ can wait for it. All other requests go as frames from the
 * message thread with a timeout. The timer turns runs of missed blocks into health changes,
 * refreshes the saved state, and restarts a dead or stuck process through crashed_ and start_,
 * which replay the last state.
 */
#include "IsolatedPlugin.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <thread>

namespace olvar::rack::isolation
{

namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Per thread, so each rendering thread sees only the deadline it set itself; budgetNow reads these
// two.
thread_local Clock::time_point blockDeadline{};
thread_local bool hasBlockDeadline = false;

std::string bytesOf(const juce::MemoryBlock& block)
{
    return block.getSize() == 0 ? std::string()
                                : std::string(static_cast<const char*>(block.getData()), block.getSize());
}

std::chrono::nanoseconds budgetNow() noexcept
{
    if (!hasBlockDeadline)
        return 2s;
    const auto left = blockDeadline - Clock::now();
    return left > std::chrono::nanoseconds::zero() ? left : std::chrono::nanoseconds::zero();
}

// How long the performer waits at most for each kind of answer; the process is never waited on longer.
constexpr auto stateTimeout = 5s;
// Used for parameter texts and for hiding the editor, where a slow answer is not worth waiting
// for.
constexpr auto quickTimeout = 500ms;
// The base period of the timer's state refresh, multiplied by the state's size in whole MiB.
constexpr auto idleStateEvery = 10s;
// Blocks missed in a row for this long mark the plugin not responding, and for the second this long its
// process is ended and started again, like a crash.
constexpr auto notRespondingAfter = 300ms;
// Counted from the moment notResponding is declared, so a process is ended after roughly 300 ms
// plus 3 s of missed blocks.
constexpr auto killedAfter = 3s;
} // namespace

// Called on the rendering thread before its processBlock calls; clearBlockDeadline brings back the
// two-second wait.
void setBlockDeadline(std::chrono::steady_clock::time_point deadline) noexcept
{
    blockDeadline = deadline;
    hasBlockDeadline = true;
}

void clearBlockDeadline() noexcept
{
    hasBlockDeadline = false;
}

// ---- parameters --------------------------------------------------------------------------------------

class IsolatedPlugin::Parameter final : public juce::HostedAudioProcessorParameter
{
public:
    // Each field falls back when the description lacks it: the id to the position, steps to the
    // largest int, automatable to true, and the default to 0 unless it is a number. A field of the
    // wrong type throws, and describe_ catches that.
    Parameter(IsolatedPlugin& plugin, int position, const nlohmann::json& d)
        : owner(plugin), index(position), id(d.value("id", std::to_string(position))),
          name(juce::String::fromUTF8(d.value("name", std::string()).c_str())),
          label(juce::String::fromUTF8(d.value("label", std::string()).c_str())),
          defaultValue(d.contains("default") && d["default"].is_number() ? d["default"].get<float>() : 0.0f),
          steps(d.value("steps", 0x7fffffff)), discrete(d.value("discrete", false)),
          boolean(d.value("boolean", false)), automatable(d.value("automatable", true)),
          meta(d.value("meta", false))
    {
    }

    juce::String getParameterID() const override { return id; }
    // The value is read and written by index in the shared block, so any thread can use it without
    // a request to the process.
    float getValue() const override { return readParameter(owner.parameters.get(), index); }
    void setValue(float newValue) override { writeParameter(owner.parameters.get(), index, newValue); }
    float getDefaultValue() const override { return defaultValue; }
    juce::String getName(int maximumLength) const override { return name.substring(0, maximumLength); }
    juce::String getLabel() const override { return label; }
    int getNumSteps() const override { return steps; }
    bool isDiscrete() const override { return discrete; }
    bool isBoolean() const override { return boolean; }
    bool isAutomatable() const override { return automatable; }
    bool isMetaParameter() const override { return meta; }
    juce::String getText(float value, int maximumLength) const override
    {
        // Goes through parameterText_, which may ask the process and so hold the message thread
        // for up to the quick timeout.
        return owner.parameterText_(index, value).substring(0, maximumLength);
    }
    // Only the leading number is parsed; for example, "0.5 dB" gives 0.5.
    float getValueForText(const juce::String& text) const override { return text.getFloatValue(); }

private:
    IsolatedPlugin& owner;
    const int index;
    const juce::String id, name, label;
    const float defaultValue;
    const int steps;
    const bool discrete, boolean, automatable, meta;
};

// ---- making and ending ---------------------------------------------------------------------------------

IsolatedPlugin::IsolatedPlugin(const std::string& hostProgram, const std::string& file, Role pluginRole)
    : AudioPluginInstance(pluginRole == Role::effect
                              ? BusesProperties()
                                    .withInput("Input", juce::AudioChannelSet::stereo())
                                    .withOutput("Output", juce::AudioChannelSet::stereo())
                              : BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo())),
      program(hostProgram), pluginFile(file), role(pluginRole)
{
}

// The order of steps matters here. The shared parameter block must exist before the process
// starts, because its descriptor is passed to the process. The description must be read before
// live is set, so the audio thread never sees an incomplete plugin. The first state is taken so
// that a crash right away can still restart with it.
std::unique_ptr<IsolatedPlugin> IsolatedPlugin::create(const std::string& hostProgram,
                                                       const std::string& file, double sampleRate,
                                                       int blockSize, Role role, std::string& error)
{
    // A block the shared channel cannot hold is rejected before any process starts.
    if (blockSize < 1 || blockSize > maxBlockSamples)
    {
        error = "a block of " + std::to_string(blockSize) + " samples is more than a plugin process takes";
        return nullptr;
    }
    // A voice has no input bus (its buffer is silence), an effect a stereo one: the process adapts either
    // to the buses its plugin has.
    std::unique_ptr<IsolatedPlugin> plugin(new IsolatedPlugin(hostProgram, file, role));
    if (!plugin->parameters.valid())
    {
        error = "no shared memory for the plugin's process";
        return nullptr;
    }
    plugin->process =
        PluginProcess::start(hostProgram, file, sampleRate, blockSize, plugin->parameters.fd(), error);
    if (plugin->process == nullptr)
        return nullptr;
    const auto answer = plugin->process->request(FrameKind::describe, {}, stateTimeout);
    if (!answer || answer->kind != FrameKind::ok)
    {
        error = answer ? answer->payload : "the plugin's process did not describe it";
        return nullptr;
    }
    if (!plugin->describe_(answer->payload, error))
        return nullptr;
    // start_ uses these prepared values when it restarts the process, and prepareToPlay compares
    // new values against them.
    plugin->setRateAndBufferSizeDetails(sampleRate, blockSize);
    plugin->preparedRate = sampleRate;
    plugin->preparedBlock = blockSize;
    plugin->live.store(plugin->process.get());
    plugin->refreshLastState();
    plugin->startTimerHz(20);
    return plugin;
}

bool IsolatedPlugin::describe_(const std::string& text, std::string& error)
{
    try
    {
        // Parsing without exceptions turns malformed text into a discarded value, which is not an
        // object, so read_ rejects it.
        return read_(nlohmann::json::parse(text, nullptr, false), error);
    }
    catch (const nlohmann::json::exception&) // a field of another type than ours writes
    {
        error = "the plugin's process described it in a way this app does not read";
        return false;
    }
}

bool IsolatedPlugin::read_(const nlohmann::json& d, std::string& error)
{
    if (!d.is_object() || !d.contains("parameters") || !d["parameters"].is_array())
    {
        error = "the plugin's process described it in a way this app does not read";
        return false;
    }
    name = juce::String::fromUTF8(d.value("name", std::string()).c_str());
    // The description XML is optional; when it is missing or unreadable, the description keeps its
    // defaults, except for the file set below.
    if (const auto xml =
            juce::parseXML(juce::String::fromUTF8(d.value("description", std::string()).c_str())))
        description.loadFromXml(*xml);
    description.fileOrIdentifier = juce::String::fromUTF8(pluginFile.c_str());
    editor = d.value("hasEditor", false);
    midiIn = d.value("acceptsMidi", false);
    tail = d.value("tail", 0.0);
    setLatencySamples(d.value("latency", 0));
    const auto programList = d.find("programs");
    // Non-string entries become empty names, so each list position still matches the process's
    // program number.
    for (const auto& p :
         programList != d.end() && programList->is_array() ? *programList : nlohmann::json::array())
        programs.push_back(p.is_string() ? juce::String::fromUTF8(p.get<std::string>().c_str())
                                         : juce::String());
    int index = 0;
    for (const auto& p : d["parameters"])
    {
        // Parameters beyond maxParameters, and everything from the first non-object entry on, are
        // dropped. The indices stay contiguous from zero, so each one names a slot in the shared
        // block.
        if (index >= maxParameters || !p.is_object())
            break;
        addHostedParameter(std::make_unique<Parameter>(*this, index++, p));
    }
    return true;
}

IsolatedPlugin::~IsolatedPlugin()
{
    // Stopped first so that no timer tick starts a new process while this one is being torn down.
    stopTimer();
    retire_();
}

void IsolatedPlugin::retire_()
{
    // Clearing live first means the next block finds no process. The wait on inBlock then lets a
    // block that already holds the old pointer finish, including one started by sendAhead and not
    // yet collected, before the process is freed.
    live.store(nullptr);
    // The audio thread finishes the block it is in within its budget; then nothing refers to the process.
    while (inBlock.load())
        std::this_thread::sleep_for(100us);
    process.reset();
}

// ---- audio ---------------------------------------------------------------------------------------------

bool IsolatedPlugin::send_(PluginProcess& running, const juce::AudioBuffer<float>* input,
                           const juce::MidiBuffer& midi, int numSamples) noexcept
{
    auto& end = running.channel();
    if (!end.ready())
        return false;
    // Every channel up to maxChannels is filled. A narrower input repeats its last channel, so a
    // mono input feeds both channels of a stereo process. A null or empty input gives silence.
    for (int c = 0; c < maxChannels; ++c)
    {
        float* channel = end.channel(c);
        if (input != nullptr && input->getNumChannels() > 0)
            std::copy_n(input->getReadPointer(std::min(c, input->getNumChannels() - 1)), numSamples, channel);
        else
            std::fill_n(channel, numSamples, 0.0f);
    }
    // Cleared on every block, so the previous block's events are not sent again.
    end.clearMidi();
    for (const auto event : midi)
        end.addMidi(event.samplePosition, event.data, event.numBytes);
    return end.send(numSamples);
}

void IsolatedPlugin::sendAhead(const juce::MidiBuffer& midi, int numSamples) noexcept
{
    // Held from here to the processBlock that collects it: the process is not retired in between.
    inBlock.store(true);
    auto* running = live.load();
    // Only a voice is sent ahead, because its buffer is silence; an effect's input is not known
    // until its own processBlock.
    if (running != nullptr && numSamples > 0 && numSamples <= maxBlockSamples && role == Role::voice &&
        send_(*running, nullptr, midi, numSamples))
    {
        aheadTo = running;
        aheadSamples = numSamples;
    }
}

void IsolatedPlugin::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    bool played = false;
    inBlock.store(true);
    auto* running = live.load();
    // A block sent ahead is collected only if it went to the process that is still live and had
    // the same length. Example: 256 samples sent ahead but a 128-sample block here means the block
    // is sent again now.
    const bool sentAhead = aheadTo != nullptr && aheadTo == running && aheadSamples == n;
    // Cleared at once, so a block sent ahead is collected at most once, and a stale pointer is
    // never used after a restart.
    aheadTo = nullptr;
    if (running != nullptr && n <= maxBlockSamples && channels > 0 &&
        (sentAhead || send_(*running, &buffer, midi, n)))
    {
        auto& end = running->channel();
        if (end.wait(budgetNow()) == AppEnd::Result::done)
        {
            for (int c = 0; c < channels; ++c)
                std::copy_n(end.channel(std::min(c, maxChannels - 1)), n, buffer.getWritePointer(c));
            played = true;
        }
    }
    // The process is not touched after this point, so retire_ may free it.
    inBlock.store(false);
    if (played)
    {
        consecutiveMisses.store(0, std::memory_order_relaxed);
        return;
    }
    // On a miss an effect's buffer is left untouched, so its input passes through; a voice is
    // silenced.
    misses.fetch_add(1, std::memory_order_relaxed);
    consecutiveMisses.fetch_add(1, std::memory_order_relaxed);
    if (role == Role::voice)
        buffer.clear();
}

void IsolatedPlugin::prepareToPlay(double sampleRate, int maximumBlockSize)
{
    // Example: prepared at 48000/512, a call with 48000/256 returns at once, while 44100/256 asks
    // the process. On failure the method throws and the previous prepared values stay.
    if (sampleRate == preparedRate && maximumBlockSize <= preparedBlock)
        return;
    if (maximumBlockSize > maxBlockSamples)
        throw std::runtime_error("a block of " + std::to_string(maximumBlockSize) +
                                 " samples is more than a plugin process takes");
    const auto answer =
        request_(FrameKind::prepare, std::to_string(sampleRate) + " " + std::to_string(maximumBlockSize),
                 stateTimeout);
    if (!answer || answer->kind != FrameKind::ok)
        throw std::runtime_error(answer ? answer->payload : name.toStdString() + " did not answer");
    preparedRate = sampleRate;
    preparedBlock = maximumBlockSize;
}

// ---- requests ------------------------------------------------------------------------------------------

std::optional<Frame> IsolatedPlugin::request_(FrameKind kind, std::string payload,
                                              std::chrono::milliseconds timeout)
{
    // While live is null (after retire_, while a start is under way, or once stopped), every
    // request fails at once. start_ therefore asks its new process directly.
    if (process == nullptr || live.load() == nullptr)
        return std::nullopt;
    return process->request(kind, std::move(payload), timeout);
}

juce::String IsolatedPlugin::parameterText_(int index, float value)
{
    // Views ask for texts many times a second: a process that did not answer is left alone for a while
    // rather than holding every repaint up.
    const auto now = Clock::now();
    // The process is asked only on the message thread, and not within five seconds of a request
    // that got no answer. Example: otherwise, or on an error answer, a value of 0.5 shows as
    // "0.50".
    if (juce::MessageManager::existsAndIsCurrentThread() && now - textUnanswered > 5s)
    {
        const auto answer = request_(FrameKind::parameterText,
                                     std::to_string(index) + " " + std::to_string(value), quickTimeout);
        if (answer && answer->kind == FrameKind::ok)
            return juce::String::fromUTF8(answer->payload.data(), static_cast<int>(answer->payload.size()));
        // Only a missing answer starts the five-second pause; an error answer does not.
        if (!answer)
            textUnanswered = now;
    }
    return juce::String(value, 2);
}

int IsolatedPlugin::getCurrentProgram()
{
    // Read from the shared block, so the process is not asked.
    return parameters.get().currentProgram.load();
}

void IsolatedPlugin::setCurrentProgram(int index)
{
    // The answer is ignored; the shared block goes on showing whatever program the process
    // reports.
    request_(FrameKind::setProgram, std::to_string(index), stateTimeout);
}

const juce::String IsolatedPlugin::getProgramName(int index)
{
    return index >= 0 && index < static_cast<int>(programs.size()) ? programs[static_cast<std::size_t>(index)]
                                                                   : juce::String();
}

void IsolatedPlugin::getStateInformation(juce::MemoryBlock& destination)
{
    // A process that is gone or stuck still leaves its plugin's last known state: a set saved now keeps it.
    refreshLastState();
    destination = lastState;
}

bool IsolatedPlugin::refreshLastState()
{
    const auto answer = request_(FrameKind::getState, {}, stateTimeout);
    // Updated even on failure, so a stuck process is asked again only at the timer's idle pace,
    // not on every tick.
    lastStateTaken = Clock::now();
    if (!answer || answer->kind != FrameKind::ok)
        return false;
    lastState.replaceAll(answer->payload.data(), answer->payload.size());
    return true;
}

void IsolatedPlugin::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 0)
        return;
    // An empty state is still sent; lastState then becomes empty, and a later restart sends no
    // state.
    const auto answer = request_(
        FrameKind::setState,
        std::string(static_cast<const char*>(data), static_cast<std::size_t>(sizeInBytes)), stateTimeout);
    if (!answer)
        throw std::runtime_error(name.toStdString() + " did not take the state: its process " +
                                 (process != nullptr && process->running() ? "did not answer" : "is gone"));
    if (answer->kind != FrameKind::ok)
        throw std::runtime_error(answer->payload);
    // Replaced only after the process has accepted the state.
    lastState.replaceAll(data, static_cast<std::size_t>(sizeInBytes));
    lastStateTaken = Clock::now();
}

bool IsolatedPlugin::showEditor()
{
    const auto answer = request_(FrameKind::showEditor, {}, stateTimeout);
    return answer && answer->kind == FrameKind::ok;
}

void IsolatedPlugin::hideEditor()
{
    request_(FrameKind::hideEditor, {}, quickTimeout);
}

void IsolatedPlugin::fillInPluginDescription(juce::PluginDescription& d) const
{
    d = description;
}

// ---- health --------------------------------------------------------------------------------------------

void IsolatedPlugin::setHealth_(Health health, const std::string& sentence)
{
    // Repeating the current health tells nobody, so the timer's per-tick running call is silent
    // except right after a change.
    if (health == state)
        return;
    state = health;
    if (onHealthChanged)
        onHealthChanged(*this, health, sentence);
}

void IsolatedPlugin::timerCallback()
{
    // A null process here means the plugin is stopped; nothing happens until restart.
    if (process == nullptr)
        return;
    if (!process->running())
    {
        crashed_(name.toStdString() + " crashed");
        return;
    }
    // Example: 512 samples at 48000 Hz is about 10.7 ms per block, so 29 consecutive misses (about
    // 309 ms) reach notRespondingAfter. Without a prepared rate, each miss counts as 10 ms.
    const double blockSeconds = preparedRate > 0.0 ? preparedBlock / preparedRate : 0.01;
    const auto missedFor = std::chrono::duration<double>(consecutiveMisses.load() * blockSeconds);
    const auto now = Clock::now();
    if (missedFor < notRespondingAfter)
    {
        unresponsiveSince = {};
        setHealth_(Health::running, name.toStdString() + " responds again");
        // A large state (a sampler's) is taken less often: copying it is the message thread's time.
        const auto mebibytes = static_cast<int>(lastState.getSize() >> 20);
        if (now - lastStateTaken > idleStateEvery * std::max(1, mebibytes))
            refreshLastState();
        return;
    }
    // The first tick over the threshold records the time and reports the health; later ticks only
    // check how long the run has lasted.
    if (unresponsiveSince == Clock::time_point{})
    {
        unresponsiveSince = now;
        setHealth_(Health::notResponding, name.toStdString() + " is not responding");
    }
    else if (now - unresponsiveSince > killedAfter)
    {
        crashed_(name.toStdString() + " stopped responding and was ended");
    }
}

void IsolatedPlugin::crashed_(const std::string& why)
{
    retire_();
    consecutiveMisses.store(0);
    unresponsiveSince = {};
    const auto now = Clock::now();
    crashes.push_back(now);
    // Crashes older than crashWindow are dropped first. Example: crashes at 0, 20 and 50 s make
    // three, and the plugin stops; at 0, 20 and 70 s the first is dropped, two remain, and the
    // process restarts.
    while (!crashes.empty() && now - crashes.front() > crashWindow)
        crashes.pop_front();
    if (static_cast<int>(crashes.size()) >= crashesToStop)
    {
        setHealth_(Health::stopped, why + " " + std::to_string(crashes.size()) +
                                        " times in a minute and stays stopped until it is restarted");
        return;
    }
    // One sentence for the crash and the restart that follows at once: the performer reads both.
    state = Health::crashed;
    std::string error;
    if (!start_(error))
    {
        setHealth_(Health::stopped, why + "; it could not be restarted: " + error);
        return;
    }
    state = Health::running;
    if (onHealthChanged)
        onHealthChanged(*this, Health::crashed, why + "; it was restarted with its last state");
}

// The crash history is kept. A crash within the window after a manual restart is counted with the
// earlier ones.
bool IsolatedPlugin::restart(std::string& error)
{
    if (!start_(error))
    {
        // Set without a callback.
        state = Health::stopped; // the caller says why
        return false;
    }
    setHealth_(Health::running, name.toStdString() + " was restarted with its last state");
    return true;
}

bool IsolatedPlugin::start_(std::string& error)
{
    // The process is published to live only after it has taken the last state, so the audio thread
    // never plays a plugin without it. On refusal the new process is dropped and live stays null.
    retire_();
    process = PluginProcess::start(program, pluginFile, preparedRate, preparedBlock, parameters.fd(), error);
    if (process == nullptr)
    {
        return false;
    }
    if (lastState.getSize() > 0)
    {
        const auto answer = process->request(FrameKind::setState, bytesOf(lastState), stateTimeout);
        if (!answer || answer->kind != FrameKind::ok)
        {
            error = answer ? answer->payload : "it did not take its last state";
            process.reset();
            return false;
        }
    }
    // Reset so the misses of the old process do not count against the new one.
    consecutiveMisses.store(0);
    live.store(process.get());
    return true;
}

pid_t IsolatedPlugin::processId() const noexcept
{
    // Also -1 while the plugin is stopped, because the process has been released by then.
    return process != nullptr ? process->processId() : -1;
}

} // namespace olvar::rack::isolation
