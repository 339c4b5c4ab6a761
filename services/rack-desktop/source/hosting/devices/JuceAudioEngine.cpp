/*
 * Plays the rack's per-track plugin chains on an audio device, or without one for an offline
 * caller, through a master processor and a publisher of graph configurations. commit_ stamps a
 * plan with the device's rate and block size, prepares its instances, and publishes only what can
 * play now. An instance the audio thread may be processing is never prepared or worked on: the
 * plan is published without it and held in deferred, and outOfGraph holds work waiting for it. A
 * housekeeping timer runs every 50 ms, or every 5 ms while something waits, and finishes these
 * steps. A panic publishes an empty plan until every instance has been reset.
 */
#include "JuceAudioEngine.h"

#include "GraphBuilder.h"

#include <algorithm>
#include <set>

using vren::host::GraphConfig;
using vren::host::MasterProcessor;

namespace
{
double nowSeconds()
{
    // Converts the high-resolution millisecond counter to seconds; sendNow stamps messages with
    // it.
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// No chains, for the device the configuration was made for.
GraphConfig emptyFor(const GraphConfig& config)
{
    // Only the rate and block size carry over, so the empty plan still matches the device it was
    // made for while no track plays.
    GraphConfig empty;
    empty.sampleRate = config.sampleRate;
    empty.blockSize = config.blockSize;
    return empty;
}

template <class Visit>
void forEachProcessor(const GraphConfig& config, Visit&& visit)
{
    // The first processor counts as the voice only when the track has one; otherwise every
    // processor in the chain is an fx. An instance that appears twice is visited twice.
    for (std::size_t i = 0; i < config.tracks.size(); ++i)
    {
        const auto& track = config.tracks[i];
        for (std::size_t p = 0; p < track.chain.size(); ++p)
            visit(static_cast<int>(i), p == 0 && track.hasVoice ? "voice" : "fx", track.chain[p]);
    }
}
} // namespace

JuceAudioEngine::JuceAudioEngine()
{
    // Device state reports are collapsed into an async update that runs deviceChanged_ on the
    // message thread. Neither timer starts here.
    player.onDeviceStateChange = [this] { triggerAsyncUpdate(); };
    deviceManager.addChangeListener(this);
    housekeeping.tick = [this] { tidyUp(); };
    deviceListConnection.tick = [this] { watchDevices(); };
}

JuceAudioEngine::~JuceAudioEngine()
{
    // The timers stop first so no tick runs partway through teardown. Then detachMaster_ removes
    // the audio callback before the plans and listeners go away.
    autoOff.stopTimer();
    housekeeping.stopTimer();
    deviceListConnection.stopTimer();
    deviceManager.removeChangeListener(this);
    detachMaster_();
    unwatchAll_();
    outOfGraph.clear();
    player.onDeviceStateChange = nullptr;
    cancelPendingUpdate();
    // What the graphs still hold is freed here, on the message thread, now that nothing renders.
    deferred.reset();
    desired.reset();
}

void JuceAudioEngine::pointPluginsAt_(juce::AudioPlayHead* transport)
{
    // The plan that is playing, the one that is wanted, and the one held back all get the play
    // head. An instance waiting to be published then sees the same transport as the rest.
    for (const auto* config :
         {graphs.current().get(), desired.get(), static_cast<const GraphConfig*>(deferred.get())})
        if (config != nullptr)
            forEachProcessor(*config,
                             [&](int, const char*, const std::shared_ptr<juce::AudioPluginInstance>& p)
                             { p->setPlayHead(transport); });
}

void JuceAudioEngine::attachMaster_(std::unique_ptr<MasterProcessor> newMaster)
{
    master_ = std::move(newMaster);
    pointPluginsAt_(&master_->transport()); // nothing renders them yet
    player.setMaster(master_.get());
    graphs.attach(master_.get());
    midiInputs.attach(&master_->keyboardInput(), &master_->sequencerInput());
}

void JuceAudioEngine::detachMaster_()
{
    // With no master there is nothing to detach, and the audio callback is left as it is.
    if (master_ == nullptr)
        return;
    // Removing the callback waits for a block in progress to end; after it nothing renders the master.
    deviceManager.removeAudioCallback(&player);
    player.setMaster(nullptr);
    midiInputs.attach(nullptr, nullptr);
    graphs.attach(nullptr);
    pointPluginsAt_(nullptr); // the transport they see goes with the master
    master_.reset();
}

vren::host::GraphPublisher::Renderer JuceAudioEngine::renderer_() const
{
    using Renderer = vren::host::GraphPublisher::Renderer;
    // This tells reclaim who may still hold an outgoing graph: the device while its callback runs,
    // the offline caller, or nobody.
    return player.running() ? Renderer::device : offline ? Renderer::caller : Renderer::none;
}

void JuceAudioEngine::start()
{
    // The device is opened before the callback is added. deviceChanged_ then reports the opened
    // device's rate and block size to the listener.
    offline = false;
    detachMaster_();
    attachMaster_(std::make_unique<MasterProcessor>());
    choice.openAtStart();
    deviceManager.addAudioCallback(&player);
    refreshMidiInputs();
    deviceListConnection.startTimer(1000);
    housekeeping.startTimer(50);
    deviceChanged_();
}

void JuceAudioEngine::startWithoutDevice(double rate, int block)
{
    // The master is prepared at the caller's rate and block before it is attached. The device-list
    // timer is not started on this path.
    detachMaster_();
    auto master = std::make_unique<MasterProcessor>();
    master->prepareToPlay(rate, block);
    attachMaster_(std::move(master));
    offline = true;
    housekeeping.startTimer(50);
    deviceChanged_();
}

void JuceAudioEngine::refreshMidiInputs()
{
    midiInputs.refresh();
}

std::vector<std::pair<std::string, std::string>> JuceAudioEngine::midiInputList() const
{
    return midiInputs.list();
}

void JuceAudioEngine::setDeviceRoleLookup(std::function<bool(const std::string&)> lookup)
{
    midiInputs.setRoleLookup(std::move(lookup));
}

void JuceAudioEngine::applyDeviceRoles()
{
    // After inputs are re-routed, a panic is requested on the master.
    midiInputs.routeAll();
    if (master_ != nullptr)
        master_->requestPanic();
}

void JuceAudioEngine::setControllerAction(
    std::function<void(const vren::app::ControllerRouter::Action&)> action)
{
    midiInputs.setControllerAction(std::move(action));
}

double JuceAudioEngine::sampleRate() const
{
    // Without a master, the rate falls back to 44100.
    return master_ != nullptr ? master_->deviceSampleRate() : 44100.0;
}

int JuceAudioEngine::blockSize() const
{
    return master_ != nullptr ? master_->deviceBlockSize() : 512;
}

void JuceAudioEngine::setPlayConfigurationListener(std::function<void(double, int)> listener)
{
    // A newly set listener is called at once with the current rate and block size.
    playConfigurationListener = std::move(listener);
    if (playConfigurationListener)
        playConfigurationListener(sampleRate(), blockSize());
}

void JuceAudioEngine::followDeviceWith(JucePluginHost& host, const vren::core::Rack& rack)
{
    // host and rack are captured by reference, so they must outlive this listener or be replaced
    // before they go.
    setPlayConfigurationListener(
        [this, &host, &rack](double rate, int block)
        {
            host.setPlayConfiguration(rate, block);
            // Until the new instances are published, the old graph (made for the old rate) is not played.
            if (host.recreateForPlayRate() > 0)
                rebuildGraph(host, rack);
        });
}

void JuceAudioEngine::changeListenerCallback(juce::ChangeBroadcaster*)
{
    deviceChanged_();
}

void JuceAudioEngine::handleAsyncUpdate()
{
    deviceChanged_();
}

void JuceAudioEngine::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&)
{
    // Only noted: the plugin may be in the middle of a call of ours (a prepare, a state), or call from its
    // audio thread, where posting a message would lock and allocate. The housekeeping timer looks.
    shapesChanged.store(true);
}

void JuceAudioEngine::watch_(const GraphConfig& config)
{
    // A new map is built from the plan. An existing record is kept only if its weak pointer still
    // locks to the same instance, so a reused address gets a fresh listener and baseline.
    // Instances no longer in the plan stop being listened to.
    std::map<const juce::AudioPluginInstance*, Watched> now;
    forEachProcessor(config,
                     [&](int, const char*, const std::shared_ptr<juce::AudioPluginInstance>& instance)
                     {
                         if (now.count(instance.get()) != 0)
                             return;
                         const auto found = watched.find(instance.get());
                         if (found != watched.end() && found->second.instance.lock() == instance)
                         {
                             now.insert(*found);
                             return;
                         }
                         instance->addListener(this);
                         now[instance.get()] = {instance, instance->getTotalNumInputChannels(),
                                                instance->getTotalNumOutputChannels(),
                                                instance->getLatencySamples()};
                     });
    for (const auto& [address, record] : watched)
        if (now.count(address) == 0)
            if (auto instance = record.instance.lock())
                instance->removeListener(this);
    watched = std::move(now);
}

void JuceAudioEngine::unwatchAll_()
{
    for (const auto& [address, record] : watched)
        if (auto instance = record.instance.lock())
            instance->removeListener(this);
    watched.clear();
}

bool JuceAudioEngine::shapeChanged_(const std::shared_ptr<juce::AudioPluginInstance>& instance)
{
    // The record is overwritten either way, so a change is reported once. A fresh record, whose
    // weak pointer is empty, never counts as a change.
    const Watched now{instance, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels(),
                      instance->getLatencySamples()};
    auto& record = watched[instance.get()];
    const bool changed =
        record.instance.lock() == instance &&
        (record.inputs != now.inputs || record.outputs != now.outputs || record.latency != now.latency);
    record = now;
    return changed;
}

void JuceAudioEngine::revalidate_()
{
    // The flag is cleared by the exchange before working is tested.
    if (!shapesChanged.exchange(false) || working)
        return;
    std::vector<std::shared_ptr<juce::AudioPluginInstance>> changed;
    for (const auto& [address, record] : watched)
        if (auto instance = record.instance.lock())
            changed.push_back(std::move(instance));
    // Only live instances whose channel counts or latency differ from their record stay in the
    // list. Each is then sent through whileOutOfGraph with no work, so the next commit prepares it
    // again.
    std::erase_if(changed, [this](const auto& instance) { return !shapeChanged_(instance); });
    for (auto& instance : changed)
    {
        juce::Logger::writeToLog("Vren Rack: " + instance->getName() +
                                 " changed its buses or latency; it is checked and prepared again");
        preparation.invalidate(instance);
        whileOutOfGraph(std::move(instance), nullptr);
    }
}

bool JuceAudioEngine::isOutOfGraph_(const juce::AudioPluginInstance* instance) const
{
    // This is a linear search over the pending work.
    return std::any_of(outOfGraph.begin(), outOfGraph.end(),
                       [instance](const OutOfGraph& entry) { return entry.instance.get() == instance; });
}

void JuceAudioEngine::whileOutOfGraph(std::shared_ptr<juce::AudioPluginInstance> instance,
                                      std::function<void()> work)
{
    // A null instance is ignored, and its work never runs.
    if (instance == nullptr)
        return;
    // Only what a device may be playing needs taking out first; anything else is worked on at once.
    const bool playing = player.running() && graphs.inFlight(instance.get());
    outOfGraph.push_back({std::move(instance), std::move(work)});
    if (playing)
        recommit_(); // published without the instance's track
    finishOutOfGraph_();
}

void JuceAudioEngine::recommit_()
{
    // The held-back plan is preferred over desired. deferred is cleared before the copy is
    // committed, so commit_ decides afresh what must still wait.
    const auto& wanted = deferred != nullptr ? deferred : desired;
    if (wanted == nullptr)
        return;
    auto complete = std::make_shared<GraphConfig>(*wanted);
    deferred.reset();
    commit_(std::move(complete));
}

void JuceAudioEngine::finishOutOfGraph_()
{
    if (outOfGraph.empty())
        return;
    // Work runs only once the instance is not in flight. Entries still in flight stay in place and
    // are retried by the 5 ms timer.
    graphs.reclaim(renderer_());
    bool ran = false;
    for (std::size_t i = 0; i < outOfGraph.size();)
    {
        if (player.running() && graphs.inFlight(outOfGraph[i].instance.get()))
        {
            ++i;
            continue;
        }
        auto entry = std::move(outOfGraph[i]);
        outOfGraph.erase(outOfGraph.begin() + static_cast<std::ptrdiff_t>(i));
        // working marks the call into the plugin, so revalidate_ does not act from inside it.
        working = true;
        if (entry.work)
            entry.work();
        working = false;
        if (shapeChanged_(entry.instance))
            preparation.invalidate(entry.instance);
        ran = true;
    }
    // After any work has run, the full plan is committed again to bring those tracks back.
    if (ran)
        recommit_();
    if (!outOfGraph.empty())
        keepTidying_();
}

void JuceAudioEngine::deviceChanged_()
{
    const bool running = player.running();
    const double rate = sampleRate();
    const int block = blockSize();
    // Example: a switch from 48000 Hz and 256 samples to 44100 Hz and 512 samples counts as
    // changed. It is logged if running, the listener is told, and the plan is committed again at
    // the new values.
    const bool changed = rate != reportedRate || block != reportedBlock;
    if (running != wasRunning || (running && changed))
    {
        if (running)
        {
            auto* device = deviceManager.getCurrentAudioDevice();
            juce::Logger::writeToLog("Vren Rack: audio device running: " +
                                     (device != nullptr ? device->getName() : juce::String("unnamed")) +
                                     ", " + juce::String(rate, 0) + " Hz, " + juce::String(block) +
                                     " samples");
        }
        else
            juce::Logger::writeToLog("Vren Rack: audio device stopped");
    }
    wasRunning = running;
    if (changed)
    {
        reportedRate = rate;
        reportedBlock = block;
        if (playConfigurationListener)
            playConfigurationListener(rate, block);
    }
    graphs.reclaim(renderer_());
    // The graph's plugins must now run at the device's rate and take its blocks.
    const auto& wanted = deferred != nullptr ? deferred : desired;
    // A plan already made for this rate and block size is not committed again.
    if (wanted != nullptr && (wanted->sampleRate != rate || wanted->blockSize != block))
        commit_(std::make_shared<GraphConfig>(*wanted));
}

void JuceAudioEngine::publish_(std::shared_ptr<const GraphConfig> config)
{
    graphs.publish(std::move(config));
    graphs.reclaim(renderer_()); // with nothing rendering, the outgoing graph goes at once
}

void JuceAudioEngine::commit_(std::shared_ptr<GraphConfig> candidate)
{
    const double rate = sampleRate();
    const int block = blockSize();
    // The plan always takes the device's current values, not the ones it was built with.
    candidate->sampleRate = rate;
    candidate->blockSize = block;
    // Only a device's callback can be processing an instance while this runs; an offline caller renders
    // between these calls.
    const bool running = player.running();
    graphs.reclaim(renderer_());

    std::set<const juce::AudioPluginInstance*> failed, waiting;
    auto* transport = master_ != nullptr ? &master_->transport() : nullptr;
    // Each instance ends up in one of three places. It is waiting if it is out of the graph, or if
    // it needs preparing while the device may be processing it. It is failed if it no longer fits
    // its chain or its prepare fails. Otherwise it gets the transport.
    forEachProcessor(
        *candidate,
        [&](int track, const char* kind, const std::shared_ptr<juce::AudioPluginInstance>& instance)
        {
            if (isOutOfGraph_(instance.get()))
            {
                waiting.insert(instance.get());
                return;
            }
            if (!vren::host::fitsTheChain(*instance, track, kind))
            {
                failed.insert(instance.get()); // its buses changed since the graph was built
                return;
            }
            if (preparation.needsPrepare(*instance, rate, block))
            {
                // Never prepare what the audio thread may be processing right now.
                if (running && graphs.inFlight(instance.get()))
                {
                    waiting.insert(instance.get());
                    return;
                }
                if (!preparation.prepare(instance, rate, block, track, kind))
                {
                    failed.insert(instance.get());
                    return;
                }
            }
            if (transport != nullptr)
                instance->setPlayHead(transport);
        });

    // desired holds the full plan even when parts of it fail or wait, so later commits retry them.
    desired = candidate;
    watch_(*candidate);
    if (resetPending)
    {
        // A panic is resetting every instance: nothing plays until that is done (finishPanicReset_).
        deferred = candidate;
        publish_(std::make_shared<GraphConfig>(emptyFor(*candidate)));
        keepTidying_();
        return;
    }
    if (failed.empty() && waiting.empty())
    {
        deferred.reset();
        publish_(candidate);
        return;
    }
    // Failed and waiting instances are left out of what is published.
    publish_(vren::host::withoutInstances(
        *candidate, [&](const auto* p) { return failed.count(p) > 0; },
        [&](const auto* p) { return waiting.count(p) > 0; }));
    // With failures only, nothing is held back; the failed instances stay out until the next
    // commit.
    if (waiting.empty())
    {
        deferred.reset();
        return;
    }
    deferred = candidate;
    finishDeferred_();
}

bool JuceAudioEngine::deferredStillInFlight_() const
{
    // With no device running, nothing can be in flight.
    if (!player.running())
        return false;
    bool inFlight = false;
    forEachProcessor(*deferred,
                     [&](int, const char*, const std::shared_ptr<juce::AudioPluginInstance>& instance)
                     {
                         // An instance blocks the plan only if it both needs preparing at the
                         // plan's rate and block and is in flight.
                         inFlight = inFlight || (preparation.needsPrepare(*instance, deferred->sampleRate,
                                                                          deferred->blockSize) &&
                                                 graphs.inFlight(instance.get()));
                     });
    return inFlight;
}

void JuceAudioEngine::finishDeferred_()
{
    // The plan stays held back while a panic reset or out-of-graph work is pending; those steps
    // commit it when they finish.
    if (deferred == nullptr || resetPending || !outOfGraph.empty())
        return;
    graphs.reclaim(renderer_());
    if (!deferredStillInFlight_())
    {
        // commit_ takes the plan out of deferred, and may put it back if something still waits.
        auto complete = std::move(deferred);
        commit_(std::move(complete));
        return;
    }
    keepTidying_(); // the timer tries again in a few milliseconds
}

void JuceAudioEngine::finishPanicReset_()
{
    if (!resetPending)
        return;
    graphs.reclaim(renderer_());
    const auto& wanted = deferred != nullptr ? deferred : desired;
    bool inFlight = false;
    // Reset waits until no instance of the wanted plan is in flight, because a device may still be
    // playing the graph from before the empty one.
    if (wanted != nullptr && player.running())
        forEachProcessor(*wanted, [&](int, const char*, const std::shared_ptr<juce::AudioPluginInstance>& p)
                         { inFlight = inFlight || graphs.inFlight(p.get()); });
    if (inFlight)
    {
        keepTidying_();
        return;
    }
    if (wanted != nullptr)
        forEachProcessor(*wanted,
                         [](int, const char*, const std::shared_ptr<juce::AudioPluginInstance>& p)
                         {
                             try
                             {
                                 p->reset();
                             }
                             catch (...) // untrusted code: a reset that throws leaves the plugin as it is
                             {
                             }
                         });
    // The flag is cleared before the commit, so commit_ publishes the full plan instead of holding
    // it back again.
    resetPending = false;
    if (wanted != nullptr)
    {
        auto complete = std::make_shared<GraphConfig>(*wanted);
        deferred.reset();
        commit_(std::move(complete));
    }
}

void JuceAudioEngine::keepTidying_()
{
    // startTimer restarts the countdown, so the 5 ms interval is set only once. Restarting it on
    // every call could keep pushing the next tick back.
    if (housekeeping.getTimerInterval() != 5)
        housekeeping.startTimer(5);
}

void JuceAudioEngine::tidyUp()
{
    // The steps run in this order: reclaim, shape checks, panic reset, out-of-graph work,
    // held-back plan. The timer drops back to 50 ms only once none of them waits.
    graphs.reclaim(renderer_());
    revalidate_();
    finishPanicReset_();
    finishOutOfGraph_();
    finishDeferred_();
    if (deferred == nullptr && !resetPending && outOfGraph.empty() && housekeeping.getTimerInterval() == 5)
        housekeeping.startTimer(50);
    if (master_ == nullptr)
        return;
    const auto flagged = master_->nonFiniteTracks();
    // Only bits newly set are logged. Example: flagged 0b101 with 0b001 already logged logs track
    // 3 alone. Copying flagged means a bit that clears and sets again is logged again.
    const auto fresh = flagged & ~loggedNonFinite;
    for (int i = 0; i < 16; ++i)
        if ((fresh & (1u << i)) != 0)
            juce::Logger::writeToLog("Vren Rack: track " + juce::String(i + 1) +
                                     " produced audio that is not finite (NaN or infinity) \u2014 silenced");
    loggedNonFinite = flagged;
}

void JuceAudioEngine::watchDevices()
{
    // This runs every second once start has started the device-list timer.
    refreshMidiInputs();
    if (choice.watch())
        deviceManager.sendChangeMessage(); // whoever lists the devices reads them again
}

void JuceAudioEngine::rebuildGraph(const JucePluginHost& host, const vren::core::Rack& rack)
{
    auto candidate = vren::host::buildGraphConfig(host, rack);
    juce::Logger::writeToLog("Vren Rack: multi-track graph rebuilt");
    commit_(std::move(candidate));
}

void JuceAudioEngine::releaseGraph()
{
    // An empty configuration removes every chain, so no instance plays.
    commit_(std::make_shared<GraphConfig>());
}

std::uint32_t JuceAudioEngine::nonFiniteTracks() const
{
    return master_ != nullptr ? master_->nonFiniteTracks() : 0;
}

void JuceAudioEngine::clearNonFiniteTracks(std::uint32_t mask)
{
    if (master_ != nullptr)
        master_->clearNonFiniteTracks(mask);
    loggedNonFinite &= ~mask; // set again, it is logged again
}

void JuceAudioEngine::setMidiKeyboardTarget(int track)
{
    if (master_ != nullptr)
        master_->setKeyboardTarget(track);
}

void JuceAudioEngine::setMuteSolo(const vren::core::Rack& rack)
{
    if (master_ == nullptr)
        return;
    // Bit i stands for track i. Example: tracks 0 and 2 soloed give solo = 0b101.
    std::uint32_t solo = 0, mute = 0;
    for (int i = 0; i < vren::core::Rack::trackCount; ++i)
    {
        const auto& t = rack.track(i);
        solo |= t.soloed ? (1u << i) : 0u;
        mute |= t.muted ? (1u << i) : 0u;
    }
    master_->setMuteSolo(mute, solo);
}

void JuceAudioEngine::setTempo(double bpm)
{
    if (master_ != nullptr)
        master_->transport().bpm = bpm;
}

double JuceAudioEngine::tempo() const
{
    return master_ != nullptr ? master_->transport().bpm.load() : 120.0;
}

void JuceAudioEngine::sendNow(const juce::MidiMessage& message)
{
    if (master_ == nullptr)
        return;
    auto stamped = message;
    // The message is stamped with the current time, and the copy goes into the keyboard input.
    stamped.setTimeStamp(nowSeconds());
    master_->keyboardInput().push(stamped);
}

void JuceAudioEngine::setInProcessSequencer(vren::host::InProcessSequencerSource* source)
{
    if (master_ != nullptr)
        master_->setSequencer(source);
}

void JuceAudioEngine::playTestNote()
{
    if (master_ == nullptr)
        return;
    // Note 60 at velocity 100 on channel 1 is released two seconds later by autoOff. A second call
    // replaces the action and restarts the timer.
    sendNow(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)));
    autoOff.action = [this]
    {
        if (master_ != nullptr)
            sendNow(juce::MidiMessage::noteOff(1, 60));
    };
    autoOff.startTimer(2000);
}

void JuceAudioEngine::panic()
{
    if (master_ != nullptr)
        master_->requestPanic();
    // Any pending test note-off is cancelled.
    autoOff.stopTimer();
    // The master fades every track out and holds it silent; meanwhile the plan goes empty so the instances
    // can be reset off the audio thread.
    if (desired == nullptr || resetPending)
        return;
    resetPending = true;
    const auto& wanted = deferred != nullptr ? deferred : desired;
    // The empty plan keeps the rate and block of the held-back plan if there is one. The reset is
    // then tried at once.
    publish_(std::make_shared<GraphConfig>(emptyFor(*wanted)));
    finishPanicReset_();
}

void JuceAudioEngine::releaseTrack(int track)
{
    if (master_ != nullptr)
        master_->requestTrackRelease(track);
}

std::string JuceAudioEngine::inputDeviceName() const
{
    const auto setup = deviceManager.getAudioDeviceSetup();
    // An empty setup name falls back to the open device's name, and to an empty string without a
    // device.
    if (setup.inputDeviceName.isNotEmpty())
        return setup.inputDeviceName.toStdString();
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr ? device->getName().toStdString() : std::string();
}

std::string JuceAudioEngine::outputDeviceName() const
{
    const auto setup = deviceManager.getAudioDeviceSetup();
    if (setup.outputDeviceName.isNotEmpty())
        return setup.outputDeviceName.toStdString();
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr ? device->getName().toStdString() : std::string();
}

std::vector<std::string> JuceAudioEngine::inputDevices()
{
    std::vector<std::string> names;
    // The current system is rescanned on every call. The list is empty when no system is selected.
    if (auto* type = deviceManager.getCurrentDeviceTypeObject())
    {
        type->scanForDevices();
        for (const auto& n : type->getDeviceNames(true))
            names.push_back(n.toStdString());
    }
    return names;
}

std::vector<std::string> JuceAudioEngine::outputDevices()
{
    std::vector<std::string> names;
    if (auto* type = deviceManager.getCurrentDeviceTypeObject())
    {
        type->scanForDevices();
        for (const auto& n : type->getDeviceNames(false))
            names.push_back(n.toStdString());
    }
    return names;
}

std::vector<JuceAudioEngine::InputPair> JuceAudioEngine::inputPairs() const
{
    std::vector<InputPair> pairs;
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return pairs;
    // Channels are paired from the first one, and an odd last channel is offered as mono. Example:
    // 5 channels give "In 1/2" at 0, "In 3/4" at 2 and "In 5 (mono)" at 4.
    const int c = device->getInputChannelNames().size();
    for (int i = 1; i < c; i += 2)
        pairs.push_back({"In " + std::to_string(i) + "/" + std::to_string(i + 1), i - 1});
    if (c % 2 == 1)
        pairs.push_back({"In " + std::to_string(c) + " (mono)", c - 1});
    return pairs;
}

void JuceAudioEngine::useDevice_(const std::string& name, bool input, const JucePluginHost& host,
                                 const vren::core::Rack& rack)
{
    // After the choice is applied, the empty plan takes every instance out. The rebuild then
    // commits a fresh plan at the rate and block the device now reports.
    choice.chooseDevice(juce::String(name), input);
    releaseGraph();
    rebuildGraph(host, rack);
}

void JuceAudioEngine::setInputDevice(const std::string& name, const JucePluginHost& host,
                                     const vren::core::Rack& rack)
{
    useDevice_(name, true, host, rack);
}

void JuceAudioEngine::setOutputDevice(const std::string& name, const JucePluginHost& host,
                                      const vren::core::Rack& rack)
{
    useDevice_(name, false, host, rack);
}
