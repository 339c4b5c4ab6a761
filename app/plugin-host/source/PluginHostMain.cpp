// vren-plugin-host: one plugin in a process of its own, served to the app.
//   vren-plugin-host <plugin.vst3> <sample rate> <block size> <block fd> <parameters fd> <control fd>
// Prints "@READY <name>" once the plugin is created and prepared, or "@ERROR <why>" and exits 3. Then its
// audio thread processes each block the app hands it through the block channel, its message thread answers
// the app's requests (description, state, programs, editor) and keeps the shared parameter values current,
// until the app goes away.

#include "BlockChannel.h"
#include "ControlChannel.h"
#include "SharedParameters.h"
#include "StereoInstantiation.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace olvar::rack::isolation;

namespace
{

/** The plugin's editor, in a window of this process. Closing it only hides it. */
class EditorWindow : public juce::DocumentWindow
{
public:
    // Takes ownership of the editor through setContentOwned and centres the window at the editor's
    // size, but at least 200 by 100, so an editor that reports a zero or tiny size still opens as
    // a usable window.
    EditorWindow(const juce::String& title, juce::AudioProcessorEditor* editor)
        : DocumentWindow(title, juce::Colour(0xff0e0f12), DocumentWindow::closeButton | minimiseButton, true)
    {
        setUsingNativeTitleBar(true);
        setContentOwned(editor, true);
        centreWithSize(std::max(200, editor->getWidth()), std::max(100, editor->getHeight()));
    }
    // Clears the owned content first, so the editor is deleted before the rest of the window is
    // torn down.
    ~EditorWindow() override { clearContentComponent(); }
    // The window and its editor survive a close, so a later showEditor only makes them visible
    // again; only hideEditor destroys them.
    void closeButtonPressed() override { setVisible(false); }
};

// Owns the plugin and serves it from three threads: the audio thread processes blocks from the
// shared block channel, the reader thread receives control frames and hands them to the message
// thread, and the message thread answers them and publishes parameter values. pluginLock keeps
// state, program and prepare changes apart from processing.
class PluginServer : private juce::Timer, private juce::AudioProcessorListener
{
public:
    // Member initialisers run in declaration order, so plugin is set before parameters binds to
    // its parameter array. The two threads start last, after every member they read is ready.
    PluginServer(std::unique_ptr<juce::AudioPluginInstance> instance, BlockChannelShared& blockChannel,
                 SharedParameters& parameterRegion, int controlFd, int blockSize)
        : plugin(std::move(instance)), channel(blockChannel), shared(parameterRegion), control(controlFd),
          preparedBlock(blockSize), parameters(plugin->getParameters())
    {
        // Only the first maxParameters parameters are shared with the app; any beyond that are
        // neither published nor described.
        const int count = std::min(parameters.size(), maxParameters);
        // -1 lies outside the normalised 0 to 1 range, and publish_(true) straight after
        // overwrites every slot anyway.
        published.assign(static_cast<std::size_t>(count), -1.0f);
        shared.count.store(count);
        publish_(true);
        plugin->addListener(this);
        // Five polls a second catch value changes that never reach audioProcessorParameterChanged.
        startTimerHz(5);
        audio = std::thread([this] { audioLoop_(); });
        reader = std::thread([this] { readLoop_(); });
    }

private:
    // ---- audio thread -------------------------------------------------------------------------------
    void audioLoop_()
    {
        // An ordinary thread, on purpose: a plugin that never returns from its block must cost the machine
        // one core's share, never the device thread's time or the desktop's. Under heavy load its blocks
        // may come late, and are then silent: the price of its isolation.
        HostEnd host(channel);
        juce::MidiBuffer midi;
        midi.ensureSize(static_cast<std::size_t>(maxMidiEvents) * 16);
        const bool instrument = plugin->getMainBusNumInputChannels() == 0;
        for (;;)
        {
            // The 500 ms timeout only lets the loop check whether the app still exists; an idle
            // app just loops back to waiting.
            if (!host.waitForBlock(std::chrono::milliseconds(500)))
            {
                // A parent id of 1 means this process has been reparented, so the app is gone.
                if (::getppid() == 1)
                    std::_Exit(0);
                continue;
            }
            // The plugin never gets more samples than it was last prepared for: prepared for 512
            // with 600 requested gives 512, and a negative count gives 0.
            const int n = std::clamp(host.numSamples(), 0, preparedBlock.load());
            float* channels[maxChannels] = {host.channel(0), host.channel(1)};
            // The buffer points straight into the shared channel memory, so the plugin processes
            // in place and the app reads the result there.
            juce::AudioBuffer<float> buffer(channels, maxChannels, n);
            // A state or program being set, or a new rate: this block is not the plugin's.
            std::unique_lock<std::mutex> lock(pluginLock, std::try_to_lock);
            // The audio thread never waits on the message thread. A busy lock means the block is
            // handed back unprocessed: silence for an instrument, the untouched input for an
            // effect.
            if (!lock.owns_lock())
            {
                if (instrument)
                    buffer.clear();
                host.completeBlock();
                continue;
            }
            // Values the app wrote into the shared region are applied only while the lock is held,
            // so they cannot interleave with a state load.
            applyWrittenParameters(shared,
                                   [this](int index, float value) { parameters[index]->setValue(value); });
            midi.clear();
            for (int i = 0; i < host.midiCount(); ++i)
            {
                const auto& event = host.midi(i);
                // Offsets are clamped into the block: with n = 256, an offset of 300 becomes 255,
                // and with n = 0 every event lands at 0.
                midi.addEvent(event.bytes, event.size, std::clamp(event.offset, 0, std::max(0, n - 1)));
            }
            olvar::rack::host::processStereoBlock(*plugin, buffer, midi);
            // Completing the block tells the app its output is now in the shared buffers.
            host.completeBlock();
        }
    }

    // ---- the app's requests -----------------------------------------------------------------------
    void readLoop_()
    {
        for (;;)
        {
            Frame frame;
            // The deadline is an hour away, so this blocks until a frame comes or the socket
            // closes; any other result just reads again.
            const auto result =
                readFrame(control, frame, std::chrono::steady_clock::now() + std::chrono::hours(1));
            if (result == ReadResult::closed)
                std::_Exit(0); // the app is gone: nothing here is worth keeping
            if (result == ReadResult::frame)
                juce::MessageManager::callAsync([this, f = std::move(frame)] { answer_(f); });
        }
    }

    // Every request gets exactly one reply carrying the request's id, either ok with handle_'s
    // payload or an error with the exception's text.
    void answer_(const Frame& request)
    {
        Frame reply{FrameKind::ok, request.id, {}};
        try
        {
            reply.payload = handle_(request);
        }
        catch (const std::exception& e)
        {
            reply = {FrameKind::error, request.id, e.what()};
        }
        catch (...)
        {
            reply = {FrameKind::error, request.id, "the plugin threw"};
        }
        writeFrame(control, reply);
    }

    std::string handle_(const Frame& request)
    {
        switch (request.kind)
        {
        case FrameKind::describe:
            return describe_();
        case FrameKind::getState:
        {
            juce::MemoryBlock state;
            plugin->getStateInformation(state);
            // An empty state is returned as an empty string rather than built from a possibly null
            // data pointer.
            return state.getSize() == 0
                       ? std::string()
                       : std::string(static_cast<const char*>(state.getData()), state.getSize());
        }
        case FrameKind::setState:
        {
            {
                // While this lock is held, the audio thread hands its blocks back unprocessed.
                std::lock_guard<std::mutex> lock(pluginLock);
                plugin->setStateInformation(request.payload.data(), static_cast<int>(request.payload.size()));
            }
            // A state can change any parameter, so every value is republished after the lock is
            // released.
            publish_(true);
            return {};
        }
        case FrameKind::setProgram:
        {
            {
                std::lock_guard<std::mutex> lock(pluginLock);
                // atoi turns a payload that is not a number into program 0.
                plugin->setCurrentProgram(std::atoi(request.payload.c_str()));
            }
            publish_(true);
            return {};
        }
        case FrameKind::parameterText:
        {
            // The payload is "index value" split on whitespace, for example "3 0.5" gives
            // parameter 3's text at normalised 0.5. The index is checked against all parameters,
            // not only the published ones.
            const auto words = juce::StringArray::fromTokens(juce::String(request.payload), false);
            const int index = words[0].getIntValue();
            if (index < 0 || index >= parameters.size())
                throw std::runtime_error("no such parameter");
            return parameters[index]->getText(words[1].getFloatValue(), 1024).toStdString();
        }
        case FrameKind::prepare:
        {
            const auto words = juce::StringArray::fromTokens(juce::String(request.payload), false);
            const double rate = words[0].getDoubleValue();
            const int block = words[1].getIntValue();
            if (rate <= 0.0 || block < 1 || block > maxBlockSamples)
                throw std::runtime_error("bad rate or block size");
            // preparedBlock changes only after preparePlugin succeeds, so the audio thread keeps
            // clamping to a size the plugin accepted.
            std::lock_guard<std::mutex> lock(pluginLock);
            const auto why = olvar::rack::host::preparePlugin(*plugin, rate, block);
            if (!why.empty())
                throw std::runtime_error(why);
            preparedBlock.store(block);
            return {};
        }
        case FrameKind::showEditor:
            if (window == nullptr)
            {
                auto* editor = plugin->hasEditor() ? plugin->createEditorIfNeeded() : nullptr;
                // A plugin without an editor, or one that fails to create it, gets JUCE's generic
                // parameter editor instead.
                if (editor == nullptr)
                    editor = new juce::GenericAudioProcessorEditor(*plugin);
                window = std::make_unique<EditorWindow>(plugin->getName(), editor);
            }
            window->setVisible(true);
            window->toFront(true);
            return {};
        case FrameKind::hideEditor:
            window.reset();
            return {};
        default:
            // The exception becomes an error reply in answer_.
            throw std::runtime_error("unknown request");
        }
    }

    std::string describe_()
    {
        using nlohmann::json;
        json programs = json::array();
        for (int i = 0; i < plugin->getNumPrograms(); ++i)
            programs.push_back(plugin->getProgramName(i).toStdString());
        json list = json::array();
        // Only the published, capped count of parameters is described, matching what the shared
        // region holds.
        for (int i = 0; i < static_cast<int>(published.size()); ++i)
        {
            const auto* p = parameters[i];
            const auto* hosted = plugin->getHostedParameter(i);
            list.push_back(
                {{"id", hosted != nullptr ? hosted->getParameterID().toStdString() : std::to_string(i)},
                 {"name", p->getName(128).toStdString()},
                 {"label", p->getLabel().toStdString()},
                 {"default", p->getDefaultValue()},
                 {"steps", p->getNumSteps()},
                 {"discrete", p->isDiscrete()},
                 {"boolean", p->isBoolean()},
                 {"automatable", p->isAutomatable()},
                 {"meta", p->isMetaParameter()}});
        }
        const auto description = plugin->getPluginDescription().createXml();
        return json{{"name", plugin->getName().toStdString()},
                    {"description", description != nullptr ? description->toString().toStdString() : ""},
                    {"hasEditor", plugin->hasEditor()},
                    {"acceptsMidi", plugin->acceptsMidi()},
                    {"inputs", plugin->getMainBusNumInputChannels()},
                    {"outputs", plugin->getMainBusNumOutputChannels()},
                    {"latency", plugin->getLatencySamples()},
                    {"tail", plugin->getTailLengthSeconds()},
                    {"programs", std::move(programs)},
                    {"parameters", std::move(list)}}
            .dump(-1, ' ', false, json::error_handler_t::replace);
    }

    // ---- what the plugin changed by itself ---------------------------------------------------------
    void publish_(bool everything)
    {
        // With everything set, every slot is written; otherwise only values that differ from the
        // last published one are written. The current program is stored either way.
        for (std::size_t i = 0; i < published.size(); ++i)
        {
            const float value = parameters[static_cast<int>(i)]->getValue();
            if (everything || value != published[i])
            {
                published[i] = value;
                shared.values[i].pluginValue.store(value, std::memory_order_relaxed);
            }
        }
        shared.currentProgram.store(plugin->getCurrentProgram());
    }
    void timerCallback() override { publish_(false); }
    // Writes straight to the shared slot without updating published, so the next timer poll sees a
    // difference and stores the same value again.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        if (index >= 0 && index < static_cast<int>(published.size()))
            shared.values[static_cast<std::size_t>(index)].pluginValue.store(value,
                                                                             std::memory_order_relaxed);
    }
    // Required by the listener interface; nothing here reacts to processor-level changes.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    BlockChannelShared& channel;
    SharedParameters& shared;
    const int control;
    // Written by the message thread on prepare and read by the audio thread for each block.
    std::atomic<int> preparedBlock;
    // A reference into the plugin's own array, valid only while plugin is alive.
    const juce::Array<juce::AudioProcessorParameter*>& parameters;
    std::vector<float> published;
    // Held by the message thread for state, program and prepare changes; tried, never waited for,
    // by the audio thread.
    std::mutex pluginLock;
    std::unique_ptr<EditorWindow> window;
    std::thread audio, reader;
};

} // namespace

int main(int argc, char* argv[])
{
    // Exit code 2 marks bad usage or arguments, and 3 marks a failure to map memory or create the
    // plugin.
    if (argc != 7)
    {
        std::cout << "@ERROR usage: vren-plugin-host <plugin.vst3> <sample rate> <block size> <block fd> "
                     "<parameters fd> <control fd>"
                  << std::endl;
        return 2;
    }
    // The host dies with the app, however the app ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const double rate = std::strtod(argv[2], nullptr);
    const int block = std::atoi(argv[3]);
    const int blockFd = std::atoi(argv[4]), parametersFd = std::atoi(argv[5]), controlFd = std::atoi(argv[6]);
    // Descriptors 0 to 2 are the standard streams, so a channel descriptor below 3 is rejected.
    if (rate <= 0.0 || block < 1 || block > maxBlockSamples || blockFd < 3 || parametersFd < 3 ||
        controlFd < 3)
    {
        std::cout << "@ERROR bad arguments" << std::endl;
        return 2;
    }
    auto* channel = static_cast<BlockChannelShared*>(SharedMemory::map(blockFd, sizeof(BlockChannelShared)));
    auto* parameters =
        static_cast<SharedParameters*>(SharedMemory::map(parametersFd, sizeof(SharedParameters)));
    if (channel == nullptr || parameters == nullptr)
    {
        std::cout << "@ERROR the shared memory cannot be mapped" << std::endl;
        return 3;
    }

    // JUCE's GUI and message manager must exist before formats are registered and before the
    // plugin or its editor is created.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    auto created = olvar::rack::host::instantiateStereoVst3(
        formats, juce::File(juce::String::fromUTF8(argv[1])), rate, block);
    if (created.instance == nullptr)
    {
        std::cout << "@ERROR " << created.error << std::endl;
        return 3;
    }
    PluginServer server(std::move(created.instance), *channel, *parameters, controlFd, block);
    // The "@READY" line is printed only after the server's threads are running.
    std::cout << "@READY " << created.name << std::endl;
    // The dispatch loop runs the queued request callbacks and the timer; the process ends through
    // the _Exit calls on the worker threads.
    juce::MessageManager::getInstance()->runDispatchLoop();
    // _Exit runs no destructors, so the server and its threads are never torn down.
    std::_Exit(0);
}
