/*
 * Turns VST3 scan results into library documents and prunes old ones. For each scanned plugin,
 * writeContent builds a registry entry, and for stereo plugins only, a control template and one
 * preset per sound, each written atomically as JSON. Plugins from bundles that were not rescanned
 * keep their existing files, and only missing files are written. Afterwards, presets and templates
 * with the "rf-" prefix that no scan produced are removed, but only when their provenance names
 * this importer.
 */
#include "LibraryContent.h"

#include "AssetImporter.h"
#include "AtomicFile.h"
#include "PresetIO.h"
#include "TemplateIO.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;
using olvar::rack::scan::ScannedPlugin;
using olvar::rack::scan::ScannedSound;

namespace vren::refresh
{

namespace
{
// Performable parameters fill pages eight at a time: 20 of them give pages of 8, 8 and 4.
constexpr std::size_t encodersPerPage = 8;
constexpr const char* importerVersion = "1";

// Several bundles may hold the same product (two versions side by side): the plugin's key alone would let
// them overwrite each other's documents.
std::string pluginKey(const std::string& bundle, const ScannedPlugin& plugin)
{
    // The bundle path goes into the id with the unique id, so the same vendor and product in two
    // bundles yields two keys. The same key serves as both registry id and template id.
    const auto id = olvar::rack::scan::soundId(plugin.vendor, plugin.name, bundle + "#" + plugin.uniqueId);
    return id;
}

// The range is fixed at 0 to 1, so descriptors use normalised values. The short name is the first
// 12 characters, and discrete parameters get a stepped curve.
core::ParameterDescriptor descriptorOf(const olvar::rack::scan::ScannedParameter& parameter)
{
    core::ParameterDescriptor d;
    d.id = parameter.id;
    d.displayName = parameter.name;
    d.shortName = parameter.name.substr(0, 12);
    d.min = 0.0f;
    d.max = 1.0f;
    d.defaultValue = parameter.defaultValue;
    d.unit = parameter.unit;
    d.curve = parameter.discrete ? "stepped" : "linear";
    d.automatable = parameter.automatable;
    return d;
}

std::string bankOf(const std::string& source)
{
    // Sounds from the plugin's programs go to "Factory", saved .vstpreset files go to "User", and
    // any other source gets no bank.
    if (source == "program")
        return "Factory";
    if (source == "vstpreset")
        return "User";
    return "";
}

bool ours(const preset::PresetDefinition& d)
{
    return d.provenance.importer == importerName;
}
} // namespace

// updatedAt is always now, but a previous entry with the same registryId and a non-empty
// discoveredAt keeps its original discovery time.
registry::PluginRegistryEntry registryEntryFor(const std::string& bundle, const ScannedPlugin& plugin,
                                               const std::vector<registry::PluginRegistryEntry>& previous,
                                               const std::string& now)
{
    registry::PluginRegistryEntry e;
    e.registryId = pluginKey(bundle, plugin);
    e.format = "vst3";
    e.path = bundle;
    e.vendor = plugin.vendor;
    e.product = plugin.name;
    e.uniqueId = plugin.uniqueId;
    e.version = plugin.version;
    e.kind = plugin.kind;
    e.architecture = "x86_64-linux";
    e.category = plugin.category;
    e.discoveredAt = now;
    e.updatedAt = now;
    e.resolved = plugin.stereo;
    e.source = "vst3_scan";
    const auto earlier = std::find_if(previous.begin(), previous.end(),
                                      [&](const auto& p) { return p.registryId == e.registryId; });
    if (earlier != previous.end() && !earlier->discoveredAt.empty())
        e.discoveredAt = earlier->discoveredAt;
    return e;
}

tmpl::VrenTemplate templateFor(const std::string& bundle, const ScannedPlugin& plugin, const std::string& now)
{
    tmpl::VrenTemplate t;
    t.templateId = pluginKey(bundle, plugin);
    t.kind = plugin.kind == "instrument" ? tmpl::TemplateKind::Instrument : tmpl::TemplateKind::Fx;
    t.publicName = plugin.name;
    t.identity = {"vst3", plugin.vendor, plugin.name, plugin.uniqueId, plugin.version};
    t.semanticMetadata.category = plugin.category;
    t.provenance.source = importerName;
    t.provenance.sourceVersion = importerVersion;
    t.provenance.importedAt = now;

    std::vector<tmpl::Page> pages;
    for (const auto& parameter : plugin.parameters)
    {
        if (!parameter.performable())
            continue;
        // A new page starts when there is none yet or the last one holds encodersPerPage encoders.
        if (pages.empty() || pages.back().encoders.size() == encodersPerPage)
        {
            const auto number = std::to_string(pages.size() + 1);
            pages.push_back({"Page " + number, "P" + number, {}});
        }
        tmpl::Encoder encoder;
        // The index counts within its page, from 0 to 7.
        encoder.index = static_cast<std::int32_t>(pages.back().encoders.size());
        encoder.descriptor = descriptorOf(parameter);
        pages.back().encoders.push_back(std::move(encoder));
    }
    // An instrument's pages become voice pages; anything else becomes effect pages.
    if (t.kind == tmpl::TemplateKind::Instrument)
        t.controlMapping.voicePages = std::move(pages);
    else
        t.controlMapping.fxPages = std::move(pages);
    return t;
}

preset::PresetFile presetFor(const std::string& bundle, const ScannedPlugin& plugin,
                             const ScannedSound& sound, const std::string& templateId, const std::string& now)
{
    preset::PresetFile file;
    auto& d = file.definition;
    d.presetId = sound.presetId;
    d.name = sound.name;
    d.kind = plugin.kind == "instrument" ? preset::PresetKind::Instrument : preset::PresetKind::Fx;
    d.pluginIdentity = {"vst3", plugin.vendor, plugin.name, plugin.uniqueId, plugin.version, bundle};
    d.sourceType = sound.source;
    d.sourceRef = sound.sourceRef;
    d.resolved = true;
    d.loadMechanism = "vren_state";
    // Points at the plugin state file saved for this sound, relative to the library.
    d.loadRef = "plugin-states/" + sound.stateFile;
    d.templateRef = templateId;
    d.metadata.category = plugin.category;
    d.metadata.vendor = plugin.vendor;
    d.metadata.product = plugin.name;
    d.metadata.bank = bankOf(sound.source);
    d.browser.displayName = sound.name;
    d.provenance.importer = importerName;
    d.provenance.importerVersion = importerVersion;
    d.provenance.importedAt = now;
    return file;
}

WrittenContent writeContent(const library::LibraryPaths& paths,
                            const std::vector<olvar::rack::scan::BundleScan>& scans,
                            const std::set<std::string>& scannedNow,
                            const std::vector<registry::PluginRegistryEntry>& previousRegistry,
                            const std::string& now)
{
    WrittenContent written;
    std::set<std::string> presetIds, templateIds;
    // A bundle that did not change keeps its documents as they are; only a missing one is written again.
    const auto write = [&](const fs::path& file, bool fresh, const auto& text)
    {
        std::error_code error;
        if (!fresh && fs::exists(file, error))
            return false;
        try
        {
            if (storage::writeFileAtomically(file, text(), storage::Flush::Later))
                return true;
        }
        catch (...)
        {
            // A document JSON cannot carry.
        }
        // Reached both when the atomic write reports failure and when serialising throws.
        ++written.failed;
        return false;
    };
    for (const auto& scan : scans)
        for (const auto& plugin : scan.plugins)
        {
            // Every plugin gets a registry entry, but only stereo ones get a template and presets.
            written.registry.push_back(registryEntryFor(scan.path, plugin, previousRegistry, now));
            if (!plugin.stereo)
                continue;
            const auto t = templateFor(scan.path, plugin, now);
            templateIds.insert(t.templateId);
            // A bundle scanned in this run rewrites its documents even if they exist.
            const bool fresh = scannedNow.count(scan.path) != 0;
            if (write(paths.templates / (t.templateId + ".json"), fresh,
                      [&] { return tmpl::toJsonString(t); }))
                ++written.templates;
            for (const auto& sound : plugin.sounds)
            {
                // Ids are recorded even when the file is kept unchanged, so the cleanup below does
                // not delete them.
                presetIds.insert(sound.presetId);
                if (write(paths.presets / (sound.presetId + ".json"), fresh,
                          [&] {
                              return preset::toJsonString(
                                  presetFor(scan.path, plugin, sound, t.templateId, now).definition);
                          }))
                    ++written.presets;
            }
        }

    // Only documents this tool signed, and only those no scan produced this time, go.
    const std::string prefix = "rf-";
    std::error_code error;
    for (const auto& id : library::listPresetIds(paths))
    {
        // Ids without the prefix, and ids produced in this run, are left alone.
        if (id.rfind(prefix, 0) != 0 || presetIds.count(id) != 0)
            continue;
        try
        {
            const auto d = preset::load(paths.presets / (id + ".json")).definition;
            if (!ours(d))
                continue;
            fs::remove(paths.presets / (id + ".json"), error);
            // Removes the preset together with its saved plugin state; failures land in error and
            // are not checked.
            fs::remove(paths.pluginStates / (id + ".vststate"), error);
            ++written.removed;
        }
        catch (...)
        {
            // Not a readable preset: not one of ours either.
        }
    }
    // Paths are collected first and removed only after the directory iteration ends.
    std::vector<fs::path> staleTemplates;
    // The iteration stops at the first error.
    for (fs::directory_iterator it(paths.templates, error), end; !error && it != end; it.increment(error))
    {
        const auto name = it->path().filename().string();
        if (it->path().extension() == ".json" && name.rfind(prefix, 0) == 0 &&
            templateIds.count(it->path().stem().string()) == 0)
            staleTemplates.push_back(it->path());
    }
    for (const auto& path : staleTemplates)
    {
        try
        {
            // Files are removed only when their provenance source is this importer's name, as with
            // presets.
            if (tmpl::load(path).tmpl.provenance.source == importerName)
                fs::remove(path, error);
        }
        catch (...)
        {
            // Not a readable template: not one of ours either.
        }
    }
    return written;
}

} // namespace vren::refresh
