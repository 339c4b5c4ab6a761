/*
 * Keeps the plugin instance of each rack slot, keyed by track, kind and Fx index, together with
 * lookups of its parameters by position ("p0", "p1", ...) and by hosted id, descriptors for its
 * first eight parameters, its macro page and the rate it was made for. instantiate_ makes a plugin
 * either in process or as an IsolatedPlugin in a helper process, as the isolation mode, the
 * crashed-file set and the caller's request decide. index_ turns an instance into an entry,
 * reporting any instance it replaces to the removal listener. recreate_ carries a plugin's state
 * into a fresh instance, for moving it between processes and for a new play rate.
 */
#include "JucePluginHost.h"

#include "AtomicFile.h"
#include "DocumentLimits.h"
#include "RegularFile.h"
#include "StereoInstantiation.h"

#include <cmath>
#include <limits>
#include <set>
#include <string_view>

using vren::core::ParameterDescriptor;
using vren::core::SlotKind;
using vren::core::SlotSelection;

namespace
{
// The row shows at most eight parameters: index_ describes only the first eight, and macroRow
// stops at eight controls.
constexpr std::size_t macroRowLength = 8;

std::string indexId(int position)
{
    // Position ids are "p" plus the zero-based parameter index, e.g. 3 gives "p3"; byIndex and the
    // descriptors use this form, and macroRow rebuilds it to look a control up by position.
    return "p" + std::to_string(position);
}

// A plugin may report NaN or infinity; such a value must never reach the rack (a set holding it could
// not be saved and loaded again), so it reads as the parameter's default, or 0.
float finiteValue(const juce::AudioProcessorParameter& parameter, float value)
{
    if (std::isfinite(value))
        return value;
    const auto fallback = parameter.getDefaultValue();
    return std::isfinite(fallback) ? fallback : 0.0f;
}

float currentValue(const juce::AudioProcessorParameter& parameter)
{
    return finiteValue(parameter, parameter.getValue());
}

using olvar::rack::isolation::IsolatedPlugin;

/** The entry's plugin when it plays in a process of its own, else null. */
IsolatedPlugin* isolatedIn(const JucePluginHost::Loaded* loaded)
{
    // The instance's runtime type decides whether it is isolated; a missing entry reads as not
    // isolated.
    return loaded != nullptr ? dynamic_cast<IsolatedPlugin*>(loaded->instance.get()) : nullptr;
}

juce::File pluginFileOf(const juce::AudioPluginInstance& instance)
{
    // An isolated instance gives its file itself; any other gives it through its description's
    // fileOrIdentifier, so both kinds can be recreated or compared by file.
    if (const auto* isolated = dynamic_cast<const IsolatedPlugin*>(&instance))
        return juce::File(juce::String::fromUTF8(isolated->file().c_str()));
    return juce::File(instance.getPluginDescription().fileOrIdentifier);
}

ParameterDescriptor rowDescriptor(std::string id, std::string name, float value)
{
    ParameterDescriptor d;
    d.id = std::move(id);
    // The short name starts as the full name; index_ then replaces it with a 16-character one,
    // while macroRow keeps both the same. defaultValue also carries a parameter's current value
    // when macroRow builds a row.
    d.shortName = name;
    d.displayName = std::move(name);
    d.defaultValue = value;
    return d;
}
} // namespace

SlotKey SlotKey::of(int track, const SlotSelection& slot) noexcept
{
    // Every kind other than Fx becomes Voice with index 0, so a track has one voice key whatever
    // index the selection carries; e.g. track 2 with {Voice, 5} gives {2, Voice, 0}.
    const bool fx = slot.kind == SlotKind::Fx;
    return {track, fx ? SlotKind::Fx : SlotKind::Voice, fx ? slot.index : 0};
}

JucePluginHost::JucePluginHost()
{
    formats.addDefaultFormats();
    // The health callback of each isolated plugin reaches this host only through the shared news
    // block; pointing it at crashed lets a crash seen there mark the file.
    news->crashed = &crashed;
}

JucePluginHost::~JucePluginHost()
{
    // Emptied first, so a health callback that still reaches the news block has no listener to
    // call and no set to insert into.
    news->listener = nullptr;
    news->crashed = nullptr;
}

const JucePluginHost::Loaded* JucePluginHost::find_(int track, const SlotSelection& slot) const
{
    // Both overloads go through SlotKey::of, so any voice index finds the same entry; null when
    // the slot holds nothing.
    const auto found = instances.find(SlotKey::of(track, slot));
    return found != instances.end() ? &found->second : nullptr;
}

JucePluginHost::Loaded* JucePluginHost::find_(int track, const SlotSelection& slot)
{
    const auto found = instances.find(SlotKey::of(track, slot));
    return found != instances.end() ? &found->second : nullptr;
}

olvar::rack::host::InstantiateResult JucePluginHost::instantiate_(const juce::File& file, SlotKind kind,
                                                                  bool ownProcess)
{
    // In-process route: a stereo VST3 made at the current load rate and block size; kind only
    // matters for the isolated role.
    if (!wouldIsolate(file.getFullPathName().toStdString(), ownProcess))
        return olvar::rack::host::instantiateStereoVst3(formats, file, loadSampleRate, loadBlockSize);
    olvar::rack::host::InstantiateResult result;
    // Without the helper program, an isolated load fails with an error instead of falling back to
    // loading in process.
    if (isolationProgram.empty())
    {
        result.error = "plugins cannot run in a process of their own: vren-plugin-host is missing";
        return result;
    }
    auto plugin = IsolatedPlugin::create(
        isolationProgram, file.getFullPathName().toStdString(), loadSampleRate, loadBlockSize,
        kind == SlotKind::Fx ? IsolatedPlugin::Role::effect : IsolatedPlugin::Role::voice, result.error);
    if (plugin == nullptr)
        return result;
    // A crash or stop adds the file to crashed, so in crashedPlugins mode it is isolated from then
    // on; the listener gets the message and whether the plugin is not running. The weak pointer
    // makes the callback do nothing once the news block is gone.
    plugin->onHealthChanged = [weak = std::weak_ptr<IsolationNews>(news)](
                                  IsolatedPlugin& changed, Health health, const std::string& said)
    {
        const auto reached = weak.lock();
        if (reached == nullptr)
            return;
        if ((health == Health::crashed || health == Health::stopped) && reached->crashed != nullptr)
            reached->crashed->insert(changed.file());
        if (reached->listener)
            reached->listener(said, health != Health::running);
    };
    result.name = plugin->getName().toStdString();
    result.instance = std::move(plugin);
    return result;
}

bool JucePluginHost::wouldIsolate(const std::string& file, bool ownProcess) const
{
    // everyPlugin isolates every load; crashedPlugins isolates when asked or when the file crashed
    // or stopped before, e.g. a file in crashed is isolated even with ownProcess false; any other
    // mode isolates only when asked.
    switch (isolation)
    {
    case IsolationMode::everyPlugin:
        return true;
    case IsolationMode::crashedPlugins:
        return ownProcess || crashed.count(file) > 0;
    default:
        return ownProcess;
    }
}

void JucePluginHost::setIsolationListener(std::function<void(const std::string&, bool)> listener)
{
    news->listener = std::move(listener);
}

bool JucePluginHost::isIsolated(int track, const SlotSelection& slot) const
{
    return isolatedIn(find_(track, slot)) != nullptr;
}

std::optional<JucePluginHost::Health> JucePluginHost::isolatedHealth(int track,
                                                                     const SlotSelection& slot) const
{
    const auto* isolated = isolatedIn(find_(track, slot));
    return isolated != nullptr ? std::optional<Health>(isolated->health()) : std::nullopt;
}

bool JucePluginHost::placeSlot(int track, const SlotSelection& slot, bool ownProcess, std::string& error)
{
    auto* loaded = find_(track, slot);
    if (loaded == nullptr)
    {
        error = "the slot holds no plugin";
        return false;
    }
    // Nothing is done when the plugin already runs where this request would put it; otherwise it
    // is recreated with its state carried over.
    if (isIsolated(track, slot) ==
        wouldIsolate(pluginFileOf(*loaded->instance).getFullPathName().toStdString(), ownProcess))
        return true;
    auto fresh = recreate_(*loaded, ownProcess, SlotKey::of(track, slot).kind, error);
    if (fresh == nullptr)
        return false;
    // index_ builds the new entry with an empty macro page and overwrites the old one, so the page
    // is moved out first and set on the new entry.
    auto page = std::move(loaded->macroPage);
    index_(track, slot, std::move(fresh)).macroPage = std::move(page);
    return true;
}

bool JucePluginHost::restartSlot(int track, const SlotSelection& slot, std::string& error)
{
    // Only an isolated plugin can be restarted; restart reports its own failure through error.
    auto* isolated = isolatedIn(find_(track, slot));
    if (isolated == nullptr)
    {
        error = "the slot's plugin does not run in a process of its own";
        return false;
    }
    return isolated->restart(error);
}

bool JucePluginHost::loadSlotVst3(int track, const SlotSelection& slot, const juce::File& file,
                                  std::string& pluginName, std::vector<ParameterDescriptor>& descriptors,
                                  bool ownProcess)
{
    auto result = instantiate_(file, SlotKey::of(track, slot).kind, ownProcess);
    // On failure the slot keeps what it held, pluginName and descriptors are untouched, and only
    // the log records why.
    if (result.instance == nullptr)
    {
        juce::Logger::writeToLog("Vren Rack: " + juce::String(result.error));
        return false;
    }

    pluginName = result.name;
    // The descriptors handed back are the rows for the first eight parameters that index_ just
    // built.
    descriptors = index_(track, slot, std::move(result.instance)).descriptors;
    return true;
}

JucePluginHost::Loaded& JucePluginHost::index_(int track, const SlotSelection& slot,
                                               std::unique_ptr<juce::AudioPluginInstance> instance)
{
    Loaded loaded;
    const auto& parameters = instance->getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        // Every parameter is reachable by position; only those the instance returns a hosted
        // parameter for also get an entry under their id.
        loaded.byIndex[indexId(i)] = parameter;
        if (auto* hosted = instance->getHostedParameter(i))
            loaded.byId[hosted->getParameterID().toStdString()] = parameter;
        if (static_cast<std::size_t>(i) < macroRowLength)
        {
            // Hosted VST3 parameters ignore the length asked for: the names are cut here.
            const auto fallback = parameter->getDefaultValue();
            auto d = rowDescriptor(indexId(i), parameter->getName(64).substring(0, 64).toStdString(),
                                   std::isfinite(fallback) ? fallback : 0.0f);
            d.shortName = parameter->getName(16).substring(0, 16).toStdString();
            d.unit = parameter->getLabel().toStdString();
            loaded.descriptors.push_back(std::move(d));
        }
    }
    // Created elsewhere (a test, a state restore) or here: either way it was made for the rate it reports.
    loaded.createdAt = instance->getSampleRate() > 0.0 ? instance->getSampleRate() : loadSampleRate;
    loaded.instance = std::shared_ptr<juce::AudioPluginInstance>(std::move(instance));
    // The old instance is reported before insert_or_assign drops this table's reference to it.
    if (const auto* replaced = find_(track, slot))
        removed_(*replaced);
    return instances.insert_or_assign(SlotKey::of(track, slot), std::move(loaded)).first->second;
}

void JucePluginHost::installInstance(int track, const SlotSelection& slot,
                                     std::unique_ptr<juce::AudioPluginInstance> instance)
{
    // A null instance is ignored and the slot keeps what it held.
    if (instance != nullptr)
        index_(track, slot, std::move(instance));
}

void JucePluginHost::setPlayConfiguration(double sampleRate, int blockSize)
{
    // A non-positive rate or block size is ignored, keeping the last values; the new ones apply to
    // later loads and to recreateForPlayRate.
    if (sampleRate > 0.0 && blockSize > 0)
    {
        loadSampleRate = sampleRate;
        loadBlockSize = blockSize;
    }
}

std::unique_ptr<juce::AudioPluginInstance> JucePluginHost::recreate_(const Loaded& loaded, bool ownProcess,
                                                                     SlotKind kind, std::string& error)
{
    // If saving or restoring state throws, or the new instance cannot be made, this returns null
    // with error set and the old instance stays as it was.
    juce::MemoryBlock state;
    try
    {
        loaded.instance->getStateInformation(state);
    }
    catch (...)
    {
        error = "it threw while saving its state";
        return nullptr;
    }
    const auto* isolated = isolatedIn(&loaded);
    const auto file = pluginFileOf(*loaded.instance);
    olvar::rack::host::InstantiateResult result;
    // Three routes: isolation wanted makes an isolated plugin; an in-process plugin staying in
    // process is rebuilt from its own description; an isolated plugin coming back into process is
    // rebuilt from its file as a stereo VST3.
    if (wouldIsolate(file.getFullPathName().toStdString(), ownProcess))
        result = instantiate_(file, kind, true);
    else if (isolated == nullptr)
        result = olvar::rack::host::instantiateStereo(formats, loaded.instance->getPluginDescription(),
                                                      loadSampleRate, loadBlockSize);
    else
        result = olvar::rack::host::instantiateStereoVst3(formats, file, loadSampleRate, loadBlockSize);
    if (result.instance == nullptr)
    {
        error = result.error;
        return nullptr;
    }
    try
    {
        // An empty state is not applied, so the new instance keeps its own defaults.
        if (state.getSize() > 0)
            result.instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    }
    catch (...)
    {
        error = "it threw while restoring its state";
        return nullptr;
    }
    return std::move(result.instance);
}

int JucePluginHost::recreateForPlayRate()
{
    // Keys are collected first so the map is not rewritten by index_ while it is being walked.
    std::vector<SlotKey> stale;
    for (const auto& [key, loaded] : instances)
        if (loaded.createdAt != loadSampleRate)
            stale.push_back(key);
    int replaced = 0;
    for (const auto& key : stale)
    {
        auto& loaded = instances.at(key);
        std::string error;
        // A plugin in its own process now asks to stay in one at the new rate.
        auto fresh = recreate_(loaded, isIsolated(key.track, {key.kind, key.index}), key.kind, error);
        if (fresh == nullptr)
        {
            juce::Logger::writeToLog("Vren Rack: " + loaded.instance->getName() +
                                     " could not be created again for " + juce::String(loadSampleRate, 0) +
                                     " Hz and plays on as it was: " + juce::String(error));
            loaded.createdAt = loadSampleRate; // tried for this rate; the next change tries again
            continue;
        }
        auto page = std::move(loaded.macroPage);
        index_(key.track, {key.kind, key.index}, std::move(fresh)).macroPage = std::move(page);
        ++replaced;
    }
    return replaced;
}

bool JucePluginHost::hasPlugin(int track, const SlotSelection& slot) const
{
    return find_(track, slot) != nullptr;
}

std::shared_ptr<juce::AudioPluginInstance> JucePluginHost::slotInstance(int track,
                                                                        const SlotSelection& slot) const
{
    const auto* loaded = find_(track, slot);
    return loaded != nullptr ? loaded->instance : nullptr;
}

void JucePluginHost::clear()
{
    // Every instance is reported to the removal listener before the table is emptied.
    for (const auto& [key, loaded] : instances)
        removed_(loaded);
    instances.clear();
}

JucePluginHost::Loaded JucePluginHost::Loaded::share() const
{
    Loaded copy;
    // The instance is a shared pointer, so the copy plays the same plugin rather than a new one.
    copy.instance = instance;
    copy.byIndex = byIndex;
    copy.byId = byId;
    copy.descriptors = descriptors;
    copy.macroPage = macroPage;
    copy.createdAt = createdAt;
    return copy;
}

JucePluginHost::Table JucePluginHost::shareInstances() const
{
    Table shared;
    for (const auto& [key, loaded] : instances)
        shared.emplace(key, loaded.share());
    return shared;
}

void JucePluginHost::restoreInstances(const Table& table)
{
    // Only instances missing from the snapshot are reported as removed, even if a kept instance
    // now sits under another key; the table is then replaced wholesale.
    std::set<const juce::AudioPluginInstance*> staying;
    for (const auto& [key, loaded] : table)
        staying.insert(loaded.instance.get());
    for (const auto& [key, loaded] : instances)
        if (staying.count(loaded.instance.get()) == 0)
            removed_(loaded);
    instances.clear();
    for (const auto& [key, loaded] : table)
        instances.emplace(key, loaded.share());
}

void JucePluginHost::setInstanceRemovedListener(
    std::function<void(const juce::AudioPluginInstance*)> listener)
{
    instanceRemoved = std::move(listener);
}

void JucePluginHost::removed_(const Loaded& loaded)
{
    if (instanceRemoved && loaded.instance != nullptr)
        instanceRemoved(loaded.instance.get());
}

std::map<int, JucePluginHost::Loaded> JucePluginHost::takeFxInstances(int track)
{
    std::map<int, Loaded> taken;
    // Starts at the lowest Fx key of the track and moves out each entry while track and kind still
    // match, erasing it; the result is keyed by Fx index.
    for (auto it = instances.lower_bound({track, SlotKind::Fx, INT32_MIN});
         it != instances.end() && it->first.track == track && it->first.kind == SlotKind::Fx;)
    {
        taken.emplace(it->first.index, std::move(it->second));
        it = instances.erase(it);
    }
    return taken;
}

void JucePluginHost::removeFxSlot(int track, int j)
{
    for (auto& [k, loaded] : takeFxInstances(track))
    {
        // Example with Fx 0, 1, 2 and j = 1: 0 stays, 1 is reported removed, 2 becomes 1.
        if (k == j)
            removed_(loaded);
        else
            instances.insert_or_assign(SlotKey{track, SlotKind::Fx, k > j ? k - 1 : k}, std::move(loaded));
    }
}

void JucePluginHost::moveFxSlot(int track, int from, int to)
{
    if (from == to)
        return;
    for (auto& [k, loaded] : takeFxInstances(track))
    {
        int position = k;
        // Moving from 1 to 3 over 0..3: 1 goes to 3, 2 to 1, 3 to 2, 0 stays; moving from 3 to 1:
        // 3 goes to 1, 1 to 2, 2 to 3.
        if (k == from)
            position = to;
        else if (from < k && k <= to)
            position = k - 1;
        else if (to <= k && k < from)
            position = k + 1;
        instances.insert_or_assign(SlotKey{track, SlotKind::Fx, position}, std::move(loaded));
    }
}

void JucePluginHost::removeVoiceSlot(int track)
{
    // An empty voice slot reports nothing; the erase then has nothing to remove.
    if (const auto* voice = find_(track, {SlotKind::Voice, 0}))
        removed_(*voice);
    instances.erase(SlotKey{track, SlotKind::Voice, 0});
}

bool JucePluginHost::saveSlotState(int track, const SlotSelection& slot, const juce::File& file)
{
    const auto state = slotState(track, slot);
    // False both when the plugin gives no state and when the write fails.
    return state && vren::storage::writeFileAtomically(file.getFullPathName().toStdString(), *state);
}

std::optional<std::string> JucePluginHost::slotState(int track, const SlotSelection& slot) const
{
    const auto* loaded = find_(track, slot);
    if (loaded == nullptr)
        return std::nullopt;
    juce::MemoryBlock state;
    try
    {
        loaded->instance->getStateInformation(state);
    }
    catch (...)
    {
        juce::Logger::writeToLog("Vren Rack: plugin threw while saving its state");
        return std::nullopt;
    }
    // The state bytes are copied as they are, zero bytes included.
    return std::string(static_cast<const char*>(state.getData()), state.getSize());
}

bool JucePluginHost::loadSlotState(int track, const SlotSelection& slot, const juce::File& file,
                                   std::string* why)
{
    if (find_(track, slot) == nullptr)
    {
        // why is filled only when the caller passes somewhere to put it.
        if (why != nullptr)
            *why = "no plugin";
        return false;
    }
    // A state file comes from a set or a library someone else may have made: a FIFO, a device or a huge
    // file must not hang or exhaust the app.
    const auto read = vren::storage::readRegularFile(file.getFullPathName().toStdString(),
                                                     vren::storage::limits::pluginStateBytes);
    if (!read.ok())
    {
        if (why != nullptr)
            *why = "state " + read.error;
        return false;
    }
    // why tells a read failure apart from the plugin refusing the state.
    if (applySlotState(track, slot, read.bytes))
        return true;
    if (why != nullptr)
        *why = "state refused by the plugin";
    return false;
}

bool JucePluginHost::applySlotState(int track, const SlotSelection& slot, const std::string& state)
{
    auto* loaded = find_(track, slot);
    // The size check keeps the cast to int from overflowing: a state longer than the largest int
    // is refused before the plugin sees it.
    if (loaded == nullptr || state.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    try
    {
        loaded->instance->setStateInformation(state.data(), static_cast<int>(state.size()));
    }
    catch (...)
    {
        // A plugin is untrusted code: a restore that throws is a failed restore, never a crash.
        juce::Logger::writeToLog("Vren Rack: plugin threw while restoring its state");
        return false;
    }
    return true;
}

std::map<std::string, float> JucePluginHost::currentSlotValues(int track, const SlotSelection& slot) const
{
    std::map<std::string, float> values;
    // Values only for the described first eight, keyed by position id and always finite.
    if (const auto* loaded = find_(track, slot))
        for (const auto& d : loaded->descriptors)
            if (const auto found = loaded->byIndex.find(d.id); found != loaded->byIndex.end())
                values[d.id] = currentValue(*found->second);
    return values;
}

void JucePluginHost::setMacroPage(int track, const SlotSelection& slot, vren::hosting::MacroPage page)
{
    // A page for an empty slot is dropped.
    if (auto* loaded = find_(track, slot))
        loaded->macroPage = std::move(page);
}

std::vector<ParameterDescriptor> JucePluginHost::macroRow(int track, const SlotSelection& slot)
{
    const auto* loaded = find_(track, slot);
    if (loaded == nullptr)
    {
        // An empty slot gets the placeholder row of its kind, rebuilt on each call.
        placeholder.fabricateFor(slot.kind);
        return placeholder.descriptors;
    }

    std::vector<ParameterDescriptor> row;
    for (const auto& control : loaded->macroPage)
    {
        if (row.size() == macroRowLength)
            break;
        // A control's paramIndex is tried first as a hosted id, then as a position: e.g. 12 looks
        // up byId "12", then byIndex "p12"; a control matching neither is skipped.
        const auto digits = std::to_string(control.paramIndex);
        juce::AudioProcessorParameter* parameter = nullptr;
        if (const auto found = loaded->byId.find(digits); found != loaded->byId.end())
            parameter = found->second;
        else if (const auto byPosition = loaded->byIndex.find("p" + digits);
                 byPosition != loaded->byIndex.end())
            parameter = byPosition->second;
        if (parameter == nullptr)
            continue;
        // The row id is always the position form, whichever lookup matched, so setParameterValue
        // and isDiscreteParameter can find it in byIndex.
        auto id = indexId(parameter->getParameterIndex());
        auto name = control.label.empty() ? id : control.label;
        row.push_back(rowDescriptor(std::move(id), std::move(name), currentValue(*parameter)));
    }
    // If no control resolved, the row falls back to the described first eight, with each current
    // value in defaultValue.
    if (!row.empty())
        return row;

    row = loaded->descriptors;
    for (auto& d : row)
        if (const auto found = loaded->byIndex.find(d.id); found != loaded->byIndex.end())
            d.defaultValue = currentValue(*found->second);
    return row;
}

std::map<std::string, float> JucePluginHost::currentRowValues(int track, const SlotSelection& slot)
{
    std::map<std::string, float> values;
    // An empty slot gives no values, not the placeholder ones macroRow would return.
    if (!hasPlugin(track, slot))
        return values;
    for (const auto& d : macroRow(track, slot))
        values[d.id] = d.defaultValue;
    return values;
}

std::vector<ParameterDescriptor> JucePluginHost::describe(int track, const SlotSelection& slot)
{
    // Unlike macroRow, default values here are the ones taken at load, not current values.
    if (const auto* loaded = find_(track, slot))
        return loaded->descriptors;
    placeholder.fabricateFor(slot.kind);
    return placeholder.descriptors;
}

bool JucePluginHost::isDiscreteParameter(int track, const SlotSelection& slot,
                                         const std::string& paramId) const
{
    const auto* loaded = find_(track, slot);
    if (loaded == nullptr)
        return false;
    const auto found = loaded->byIndex.find(paramId);
    // Only position ids are looked up; a boolean parameter counts as discrete.
    return found != loaded->byIndex.end() && (found->second->isDiscrete() || found->second->isBoolean());
}

void JucePluginHost::setParameterValue(int track, const SlotSelection& slot, const std::string& paramId,
                                       float value)
{
    auto* loaded = find_(track, slot);
    // A non-finite value, an empty slot or an unknown id is ignored.
    if (loaded == nullptr || !std::isfinite(value))
        return;
    const auto found = loaded->byIndex.find(paramId);
    if (found == loaded->byIndex.end())
        return;
    auto* parameter = found->second;
    // The change is wrapped in a begin and end gesture so listeners see one complete edit.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(value);
    parameter->endChangeGesture();
}
