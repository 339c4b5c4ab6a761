// Plugin and preset loading: a VST3 file chosen on disk, a plugin card, a preset card. Card loads report
// in the status line of the browser that started them; nothing here shows a modal dialog.

#include "MainComponent.h"

#include "AssetImporter.h"
#include "MacroRows.h"

using vren::core::Slot;
using vren::core::SlotKind;
using vren::core::SlotSelection;
using vren::core::TargetType;

namespace
{
juce::String text(const std::string& s)
{
    return juce::String::fromUTF8(s.c_str());
}

/** The first of the VST3 format's default folders that exists, else the first one. */
juce::File defaultVst3Dir()
{
    juce::VST3PluginFormat format;
    const auto locations = format.getDefaultLocationsToSearch();
    for (int i = 0; i < locations.getNumPaths(); ++i)
        if (locations[i].isDirectory())
            return locations[i];
    return locations.getNumPaths() > 0 ? locations[0] : juce::File();
}

/** The key that locates a plugin by hand, as this keyboard names it: Alt, or the Mac's option sign. */
juce::String optionKeyName()
{
#if JUCE_MAC
    return juce::String::fromUTF8("\xe2\x8c\xa5");
#else
    return "Alt";
#endif
}

/** Either name contains the other, ignoring case; an empty slot name is contained in every product. */
bool sameProduct(const juce::String& slotName, const juce::String& product)
{
    return product.isNotEmpty() &&
           (slotName.containsIgnoreCase(product) || product.containsIgnoreCase(slotName));
}

constexpr int openFileFlags =
    juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
} // namespace

SlotSelection MainComponent::effectTarget_(int track)
{
    auto& t = rack_().track(track);
    if (t.selected.kind == SlotKind::Fx && t.selectedSlotPtr() != nullptr)
        return t.selected;
    Slot placeholder;
    placeholder.kind = SlotKind::Fx;
    placeholder.name = "FX";
    placeholder.targetType = TargetType::VstFx;
    t.fx.push_back(std::move(placeholder));
    t.selected = {SlotKind::Fx, static_cast<int>(t.fx.size()) - 1};
    t.selectedPage = 0;
    return t.selected;
}

SlotSelection MainComponent::voiceTarget_(int track)
{
    auto& t = rack_().track(track);
    t.selected = {SlotKind::Voice, 0};
    t.selectedPage = 0;
    return t.selected;
}

void MainComponent::storeLoadedSlot_(int track, SlotSelection slot, const juce::File& pluginFile,
                                     const std::string& pluginName,
                                     const std::vector<vren::core::ParameterDescriptor>& descriptors)
{
    auto& t = rack_().track(track);
    const auto* existing = t.slotAt(slot);
    Slot content = existing != nullptr ? *existing : Slot{};
    content.name = pluginName;
    content.presetName.clear();
    content.targetType = slot.kind == SlotKind::Fx ? TargetType::VstFx : TargetType::VstInstrument;
    content.format = "vst3";
    content.path = pluginFile.getFullPathName().toStdString();
    content.parameters.clear();
    for (const auto& d : descriptors)
        content.parameters[d.id] = d.defaultValue;

    if (slot.kind == SlotKind::Fx)
    {
        if (slot.index >= 0 && slot.index < static_cast<int>(t.fx.size()))
        {
            content.kind = SlotKind::Fx;
            t.fx[static_cast<std::size_t>(slot.index)] = std::move(content);
        }
        return;
    }
    content.kind = SlotKind::Voice;
    t.voice = std::move(content);
    t.selected = {SlotKind::Voice, 0};
    t.selectedPage = 0;
}

void MainComponent::doLoadPluginFile()
{
    chooseItem_(
        {"Load a VST3 into the selected slot (VOICE or FX)", defaultVst3Dir(), "*.vst3", openFileFlags},
        BundleKind::vst3(),
        [this](const juce::File& file)
        {
            if (file == juce::File())
                return;
            const int t = rack_().selectedTrack;
            loadSlotFromFile(t, rack_().track(t).selected, file);
        });
}

bool MainComponent::loadSlotFromFile(int track, SlotSelection slot, const juce::File& pluginFile)
{
    closeEditorWindow_();
    std::string name;
    std::vector<vren::core::ParameterDescriptor> descriptors;
    if (!model.host().loadSlotVst3(track, slot, pluginFile, name, descriptors))
    {
        juce::Logger::writeToLog("Vren Rack: VST3 load failed for " + pluginFile.getFullPathName());
        return false;
    }
    // A plugin the user chose may be reloaded with the set it is saved in.
    model.host().installedPlugins().addFile(pluginFile.getFullPathName().toStdString());
    storeLoadedSlot_(track, slot, pluginFile, name, descriptors);
    model.engine().rebuildGraph(model.host(), rack_());
    model.engine().panic();
    refresh();
    return true;
}

void MainComponent::doLoadPluginCard(const vren::library::PluginCard& card, const juce::ModifierKeys& mods)
{
    const auto name = text(card.product);
    const auto slug = vren::asset::assetSlug(card.vendor, card.product);
    const bool isEffect = card.type == "fx";

    juce::File file;
    if (!mods.isAltDown())
    {
        if (!card.path.empty() && juce::File(text(card.path)).exists())
            file = juce::File(text(card.path));
        else if (const auto located = pluginPaths.resolve(slug))
            file = *located;
    }

    const auto chooseTarget = [this, isEffect]
    {
        const int t = rack_().selectedTrack;
        return isEffect ? effectTarget_(t) : voiceTarget_(t);
    };

    if (file != juce::File())
    {
        const auto target = chooseTarget();
        refresh();
        pluginBrowser.setStatus("Loading " + name + juce::String::fromUTF8("\xe2\x80\xa6"));
        // Posted, so the status is painted before the plugin takes its time to load.
        const juce::WeakReference<MainComponent> safe(this);
        const int t = rack_().selectedTrack;
        juce::MessageManager::callAsync(
            [safe, t, target, file, name]
            {
                auto* self = safe.get();
                if (self == nullptr)
                    return;
                if (self->loadSlotFromFile(t, target, file))
                    self->setMode(vren::ui::Mode::Perform);
                else
                    self->pluginBrowser.setStatus("Couldn't load " + name + ".");
            });
        return;
    }

    if (mods.isAltDown())
    {
        chooseItem_({"Locate plugin for " + text(card.vendor) + " " + text(card.product), defaultVst3Dir(),
                     "*.vst3", openFileFlags},
                    BundleKind::vst3(),
                    [this, slug, chooseTarget](const juce::File& chosen)
                    {
                        if (chosen == juce::File())
                            return;
                        pluginPaths.put(slug, chosen);
                        model.host().installedPlugins().addLocationCache(pluginPaths);
                        const auto target = chooseTarget();
                        refresh();
                        if (loadSlotFromFile(rack_().selectedTrack, target, chosen))
                            setMode(vren::ui::Mode::Perform);
                    });
        return;
    }

    pluginBrowser.setStatus(name + " isn't available yet. Refresh Library, or hold " + optionKeyName() +
                            " while tapping to locate it.");
}

juce::String MainComponent::applyPresetState(const vren::library::BrowserCard& card,
                                             const juce::File& stateFile, int track, SlotSelection slot)
{
    if (card.loadMechanism != "vren_state" || card.loadRef.empty())
        return "Unsupported preset state.";
    if (!stateFile.existsAsFile())
        return "Missing sidecar.";
    if (!model.host().loadSlotState(track, slot, stateFile))
        return "Apply failed.";
    if (auto* s = rack_().track(track).slotAt(slot))
    {
        s->presetName = card.title;
        for (const auto& [id, value] : model.host().currentSlotValues(track, slot))
            s->parameters[id] = value;
    }
    model.host().setMacroPage(track, slot, vren::hosting::macroPageFromCard(card));
    model.engine().rebuildGraph(model.host(), rack_());
    refresh();
    return {};
}

juce::String MainComponent::targetLabel(SlotSelection slot) const
{
    return slot.kind == SlotKind::Voice ? juce::String("Voice") : "FX " + juce::String(slot.index + 1);
}

juce::String MainComponent::mismatchNote(const vren::library::BrowserCard& card, int track,
                                         SlotSelection slot) const
{
    const auto* s = rack_().track(track).slotAt(slot);
    const auto slotName = s != nullptr ? text(s->name) : juce::String();
    const auto product = text(card.product);
    if (slotName.isEmpty() || product.isEmpty() || slotName.containsIgnoreCase(product) ||
        product.containsIgnoreCase(slotName))
        return {};
    return juce::String::fromUTF8("  \xe2\x80\x94 (preset is for ") + product + ", plugin is " + slotName +
           ")";
}

void MainComponent::loadEngineThenApply(const vren::library::BrowserCard& card, const juce::File& stateFile,
                                        int track, SlotSelection slot, const juce::File& pluginFile)
{
    closeEditorWindow_();
    std::string name;
    std::vector<vren::core::ParameterDescriptor> descriptors;
    if (!model.host().loadSlotVst3(track, slot, pluginFile, name, descriptors))
    {
        presetBrowser.setStatus("Load failed: " + pluginFile.getFileName());
        return;
    }
    model.host().installedPlugins().addFile(pluginFile.getFullPathName().toStdString());
    storeLoadedSlot_(track, slot, pluginFile, name, descriptors);
    const auto message = applyPresetState(card, stateFile, track, slot);
    if (message.isNotEmpty())
    {
        // The new plugin is in the slot whether or not its state applied: what plays and what the screens
        // show must follow it now, not at some later rebuild.
        model.engine().rebuildGraph(model.host(), rack_());
        model.engine().panic();
        refresh();
        presetBrowser.setStatus(message);
        return;
    }
    presetBrowser.setStatus("Loaded " + text(card.product) + juce::String::fromUTF8(" \xe2\x86\x92 ") +
                            text(card.title) + mismatchNote(card, track, slot));
}

void MainComponent::doLoadPreset(const vren::library::BrowserCard& card, const juce::File& stateFile,
                                 const juce::ModifierKeys& mods)
{
    const int t = rack_().selectedTrack;
    const auto target = card.kind == "fx" ? effectTarget_(t) : voiceTarget_(t);
    refresh();

    const bool locate = mods.isAltDown();
    if (!locate && model.host().hasPlugin(t, target))
    {
        const auto* slot = rack_().track(t).slotAt(target);
        if (sameProduct(slot != nullptr ? text(slot->name) : juce::String(), text(card.product)))
        {
            const auto message = applyPresetState(card, stateFile, t, target);
            presetBrowser.setStatus(
                message.isEmpty() ? "Loaded " + text(card.title) + " into " + targetLabel(target) : message);
            return;
        }
    }
    if (!locate && !card.pluginPath.empty() && juce::File(text(card.pluginPath)).exists())
    {
        loadEngineThenApply(card, stateFile, t, target, juce::File(text(card.pluginPath)));
        return;
    }

    const auto slug = vren::asset::assetSlug(card.vendor, card.product);
    const auto product = text(card.product);
    if (locate)
    {
        presetBrowser.setStatus("Locating " + product + juce::String::fromUTF8("\xe2\x80\xa6"));
        chooseItem_({"Locate plugin for " + text(card.vendor) + " " + product, defaultVst3Dir(), "*.vst3",
                     openFileFlags},
                    BundleKind::vst3(),
                    [this, card, stateFile, t, target, slug](const juce::File& chosen)
                    {
                        if (chosen == juce::File())
                        {
                            presetBrowser.setStatus("Load cancelled.");
                            return;
                        }
                        pluginPaths.put(slug, chosen);
                        model.host().installedPlugins().addLocationCache(pluginPaths);
                        loadEngineThenApply(card, stateFile, t, target, chosen);
                    });
        return;
    }
    if (const auto located = pluginPaths.resolve(slug))
    {
        loadEngineThenApply(card, stateFile, t, target, *located);
        return;
    }
    presetBrowser.setStatus("Couldn't resolve " + product +
                            juce::String::fromUTF8(" \xe2\x80\x94 Refresh Library  (") + optionKeyName() +
                            "-click LOAD to locate it)");
}
