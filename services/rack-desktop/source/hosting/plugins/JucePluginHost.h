#pragma once

#include "Commands.h"
#include "DummyPluginHost.h"
#include "InstalledPlugins.h"
#include "IsolatedPlugin.h"
#include "MacroControl.h"
#include "SlotInstances.h"
#include "StereoInstantiation.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

/** The key of a slot's instance: track, slot kind, effect position (always 0 for the voice). */
struct SlotKey
{
    std::int32_t track = 0;
    vren::core::SlotKind kind = vren::core::SlotKind::Voice;
    std::int32_t index = 0;

    static SlotKey of(int track, const vren::core::SlotSelection& slot) noexcept;

    friend auto operator<=>(const SlotKey&, const SlotKey&) = default;
};

/** Owns the live plugin instances of the rack, at most one per slot, and answers for their
    parameters, macro rows and state. It knows the rack only through the track and slot callers pass.
    Everything here runs on the message thread; the audio graph shares the instances, never the table. */
class JucePluginHost : public vren::core::IParameterSink, public vren::host::SlotInstances
{
public:
    /** What the host keeps for one loaded slot. Parameter pointers live as long as the instance. */
    struct Loaded
    {
        Loaded() = default;
        Loaded(Loaded&&) = default;
        Loaded& operator=(Loaded&&) = default;
        Loaded(const Loaded&) = delete;
        Loaded& operator=(const Loaded&) = delete;

        std::shared_ptr<juce::AudioPluginInstance> instance;
        std::map<std::string, juce::AudioProcessorParameter*> byIndex; // "p0", "p1", …
        std::map<std::string, juce::AudioProcessorParameter*> byId;    // hosted parameter ids
        std::vector<vren::core::ParameterDescriptor> descriptors;      // of the first eight parameters
        vren::hosting::MacroPage macroPage;
        double createdAt = 0.0; // the sample rate the plugin was created for

        /** Another entry for the same instance (the parameter pointers stay valid while either lives). */
        Loaded share() const;
    };
    /** Every slot's entry, as the host holds them. */
    using Table = std::map<SlotKey, Loaded>;

    JucePluginHost();
    ~JucePluginHost() override;

    /** Instantiates the file as a stereo plugin into the slot, replacing what was there: in this process, or
        in a process of its own when the slot asks for it (ownProcess) or the isolation mode says so. A
        failure is logged ("Vren Rack: " + reason) and leaves the slot and the out arguments untouched. */
    bool loadSlotVst3(int track, const vren::core::SlotSelection& slot, const juce::File& file,
                      std::string& pluginName, std::vector<vren::core::ParameterDescriptor>& descriptors,
                      bool ownProcess = false);

    // ---- plugins in processes of their own ----
    using Health = olvar::rack::isolation::IsolatedPlugin::Health;
    /** Which plugins run in a process of their own, besides those of the slots that ask for it. */
    enum class IsolationMode
    {
        chosenSlots,
        crashedPlugins, // and every plugin that ever crashed in a process of its own
        everyPlugin
    };
    /** The program that hosts a plugin in a process of its own (vren-plugin-host beside the app). Without
        one every plugin runs in this process, and a slot that asks for its own fails to load. */
    void setIsolationProgram(std::string program) { isolationProgram = std::move(program); }
    const std::string& getIsolationProgram() const noexcept { return isolationProgram; }
    void setIsolationMode(IsolationMode mode) noexcept { isolation = mode; }
    IsolationMode isolationMode() const noexcept { return isolation; }
    /** The plugin files that ever crashed in a process of their own; the caller keeps them across runs. */
    void setCrashedPlugins(std::set<std::string> files) { crashed = std::move(files); }
    const std::set<std::string>& crashedPlugins() const noexcept { return crashed; }
    /** Whether a load of the file, into a slot asking ownProcess, would run it in a process of its own. */
    bool wouldIsolate(const std::string& file, bool ownProcess) const;
    /** Told when an isolated plugin crashed, stopped responding or came back: a sentence for the
        performer, and whether it is bad news. The crashed list may have grown (crashedPlugins()). */
    void setIsolationListener(std::function<void(const std::string& sentence, bool failure)> listener);

    /** Whether the slot's plugin runs in a process of its own, and how it is. */
    bool isIsolated(int track, const vren::core::SlotSelection& slot) const;
    std::optional<Health> isolatedHealth(int track, const vren::core::SlotSelection& slot) const;
    /** Runs the slot's plugin in a process of its own or in this one from now on, with the state it has
        (its macro page kept). False with the reason when it could not be made there: the slot keeps its
        plugin as it was. The caller rebuilds the graph. */
    bool placeSlot(int track, const vren::core::SlotSelection& slot, bool ownProcess, std::string& error);
    /** Starts a stopped, crashed or stuck isolated plugin again with its last known state. */
    bool restartSlot(int track, const vren::core::SlotSelection& slot, std::string& error);

    bool hasPlugin(int track, const vren::core::SlotSelection& slot) const;
    std::shared_ptr<juce::AudioPluginInstance>
    slotInstance(int track, const vren::core::SlotSelection& slot) const override;
    void clear();

    /** Moves the track's effect entries out of the table, keyed by effect position. */
    std::map<int, Loaded> takeFxInstances(int track);
    /** Drops effect j and closes the gap, as the rack's chain does. */
    void removeFxSlot(int track, int j);
    /** Renumbers the effect entries for a move, as the rack's chain does. */
    void moveFxSlot(int track, int from, int to);
    void removeVoiceSlot(int track);

    /** Replaces the file's content with the plugin's state, atomically; false without a plugin, when the
        plugin throws, or on a failed write. */
    bool saveSlotState(int track, const vren::core::SlotSelection& slot, const juce::File& file);
    /** The plugin's state bytes; nothing without a plugin or when the plugin throws (logged). */
    std::optional<std::string> slotState(int track, const vren::core::SlotSelection& slot) const;
    /** Hands the file's bytes to the plugin as its state; false without a plugin, when the file is not a
        regular file within the size a state may have (vren::storage::readRegularFile), or when the plugin
        throws while restoring it. why, when given, says which. */
    bool loadSlotState(int track, const vren::core::SlotSelection& slot, const juce::File& file,
                       std::string* why = nullptr);
    /** Hands the bytes to the plugin as its state; false without a plugin or when it throws. */
    bool applySlotState(int track, const vren::core::SlotSelection& slot, const std::string& state);

    std::map<std::string, float> currentSlotValues(int track, const vren::core::SlotSelection& slot) const;
    void setMacroPage(int track, const vren::core::SlotSelection& slot, vren::hosting::MacroPage page);

    /** Up to eight parameters whose defaultValue fields carry their live values: the installed macro
        page where it resolves, else the first eight parameters; the placeholder row for an empty slot.
        A plugin that reports a value that is not finite is read as its default (or 0): such numbers never
        reach the rack, the snapshots or a saved set. */
    std::vector<vren::core::ParameterDescriptor> macroRow(int track, const vren::core::SlotSelection& slot);
    std::map<std::string, float> currentRowValues(int track, const vren::core::SlotSelection& slot);
    std::vector<vren::core::ParameterDescriptor> describe(int track, const vren::core::SlotSelection& slot);
    bool isDiscreteParameter(int track, const vren::core::SlotSelection& slot,
                             const std::string& paramId) const;

    /** Sets a "p<n>" parameter as a host-notified change inside a gesture; anything else is ignored. */
    void setParameterValue(int track, const vren::core::SlotSelection& slot, const std::string& paramId,
                           float value) override;

    /** The sample rate and block size new instances are created for: the audio device's, so a load is
        prepared once and the graph takes it as it is (44100 / 512 until told otherwise). */
    void setPlayConfiguration(double sampleRate, int blockSize);
    /** Some plugins read the sample rate only when they are created and play out of tune after a rate
        change, however often they are prepared. This makes every instance created for another rate than
        the play configuration's again, from its state, and puts it in the slot in place of the old one
        (macro page kept; the old one goes with the graph that may still hold it). A plugin that cannot be
        made again, or whose state does not restore, keeps its instance (logged). Returns how many slots
        got a new instance; the caller rebuilds the graph. Message thread. */
    int recreateForPlayRate();

    /** Installs an instance created elsewhere into the slot, replacing what was there; its parameters are
        indexed as for a load. The channel rules are then the graph's to enforce. */
    void installInstance(int track, const vren::core::SlotSelection& slot,
                         std::unique_ptr<juce::AudioPluginInstance> instance);

    /** Told of every instance the host lets go of (replaced, removed, cleared) before it lets go, so
        that whatever shows the instance (its editor window) goes with it. */
    void setInstanceRemovedListener(std::function<void(const juce::AudioPluginInstance*)> listener);

    /** Entries for every loaded slot, sharing the instances: what an undo step keeps so that the same
        plugins, with the sound they have, can be put back. */
    Table shareInstances() const;
    /** Makes the table what the slots hold (entries shared again, so the caller keeps its own); an instance
        that is in no slot of it leaves (the removed listener is told). */
    void restoreInstances(const Table& table);

    /** How many slots hold an instance. */
    std::size_t loadedCount() const noexcept { return instances.size(); }

    /** Message thread: the plugins a set may load (set loading consults it; the application adds the
        registry, the location cache and every file the user chooses). */
    vren::hosting::InstalledPlugins& installedPlugins() noexcept { return installed; }
    const vren::hosting::InstalledPlugins& installedPlugins() const noexcept { return installed; }

private:
    const Loaded* find_(int track, const vren::core::SlotSelection& slot) const;
    Loaded* find_(int track, const vren::core::SlotSelection& slot);
    Loaded& index_(int track, const vren::core::SlotSelection& slot,
                   std::unique_ptr<juce::AudioPluginInstance> instance);
    void removed_(const Loaded& loaded);
    std::unique_ptr<juce::AudioPluginInstance> recreate_(const Loaded& loaded, bool ownProcess,
                                                         vren::core::SlotKind kind, std::string& error);
    olvar::rack::host::InstantiateResult instantiate_(const juce::File& file, vren::core::SlotKind kind,
                                                      bool ownProcess);

    /** What isolated plugins report to, shared with them: a plugin kept by an undo step may outlive the
        host. */
    struct IsolationNews
    {
        std::function<void(const std::string&, bool)> listener;
        std::set<std::string>* crashed = nullptr;
    };

    juce::AudioPluginFormatManager formats;
    std::map<SlotKey, Loaded> instances;
    DummyPluginHost placeholder;
    vren::hosting::InstalledPlugins installed;
    std::function<void(const juce::AudioPluginInstance*)> instanceRemoved;
    std::string isolationProgram;
    IsolationMode isolation = IsolationMode::chosenSlots;
    std::set<std::string> crashed;
    std::shared_ptr<IsolationNews> news = std::make_shared<IsolationNews>();
    double loadSampleRate = 44100.0;
    int loadBlockSize = 512;
};
