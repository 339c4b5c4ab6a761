// Writes the seed corpus of every fuzz target: valid documents made by the project's own writers, so
// fuzzing starts from everything a real file holds. Usage: fuzz_seeds <corpus folder>; each target's
// seeds land in <corpus folder>/<target>/. The committed fuzz/corpus was written by it.

#include "AssetManifestIO.h"
#include "BrowserIndex.h"
#include "FuzzSupport.h"
#include "LocalSettingsText.h"
#include "PluginIndex.h"
#include "PluginRegistry.h"
#include "PresetIO.h"
#include "ProjectIO.h"
#include "TemplateIO.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace vren;
namespace fs = std::filesystem;

namespace
{
// Reads a whole file as bytes; each seed is a writer's own output read back from disk.
std::string fileText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A slot with every field set, so the seed covers each field the writer emits. Voice slots target
// an instrument and all other kinds an effect. Parameter p is keyed by its decimal text with value
// p/8, so 4 parameters give 0, 0.125, 0.25 and 0.375.
core::Slot slot(core::SlotKind kind, const std::string& name, int parameters)
{
    core::Slot s;
    s.kind = kind;
    s.name = name;
    s.targetType = kind == core::SlotKind::Voice ? core::TargetType::VstInstrument : core::TargetType::VstFx;
    s.format = "vst3";
    s.path = "/usr/lib/vst3/" + name + ".vst3";
    s.stateRef = "voice-0123456789abcdef.vststate";
    s.templateRef = "tmpl-" + name;
    s.presetName = "Init";
    for (int p = 0; p < parameters; ++p)
        s.parameters[std::to_string(p)] = static_cast<float>(p) / 8.0f;
    return s;
}

// Saves a set with a routed voice, a bypassed effect, mute, solo, selection, both snapshots with a
// morph and an extra key. It then returns the set's project.json, the file the project target
// feeds its input as.
std::string fullProject(const fs::path& scratch)
{
    project::ProjectFile file;
    file.project.projectId = "3f0c2b9e-6d4a-4c1e-9b7a-5e2d1c0f8a6b";
    file.project.name = "Seed Set";
    file.project.pairedVrenProjectId = "paired-1";
    auto& track = file.project.rack.track(2);
    track.name = "Keys";
    track.voice = slot(core::SlotKind::Voice, "Synth", 4);
    track.voice->inputDevice = "usb-keys";
    track.voice->inputChannelBase = 2;
    auto fx = slot(core::SlotKind::Fx, "Delay", 2);
    fx.bypassed = true;
    track.fx = {fx, slot(core::SlotKind::Fx, "Verb", 1)};
    track.selected = {core::SlotKind::Fx, 1};
    track.muted = true;
    file.project.rack.track(5).soloed = true;
    file.project.rack.setSelectedTrack(2);
    file.snapshots.hasA = file.snapshots.hasB = true;
    // Each entry names a track and slot (voice 0 or effect 1 of track 2), a parameter id, a value
    // and a boolean; b shares only the first of a's targets.
    file.snapshots.a = {{2, {core::SlotKind::Voice, 0}, "1", 0.25f, false},
                        {2, {core::SlotKind::Fx, 1}, "0", 0.5f, true}};
    file.snapshots.b = {{2, {core::SlotKind::Voice, 0}, "1", 0.75f, false}};
    file.snapshots.morph = 0.5f;
    // An unknown key whose list holds an integer, a float, a string, a null and a boolean, so the
    // seed carries each JSON value kind.
    file.extras = {{"future", nlohmann::json{{"list", {1, 2.5, "x", nullptr, true}}}}};
    project::save(file, scratch / "Full.vrenrack");
    return fileText(scratch / "Full.vrenrack" / "project.json");
}

// The default set, so fuzzing also starts from the smallest document the writer makes.
std::string emptyProject(const fs::path& scratch)
{
    project::save(project::ProjectFile{}, scratch / "Empty.vrenrack");
    return fileText(scratch / "Empty.vrenrack" / "project.json");
}

// Every preset field is set, including a category pair with an empty second half; the id and kind
// vary per caller so the instrument and effect seeds differ.
preset::PresetDefinition fullPreset(const std::string& id, preset::PresetKind kind)
{
    preset::PresetDefinition d;
    d.presetId = id;
    d.name = "Glass Pad";
    d.kind = kind;
    d.pluginIdentity = {"vst3", "Acme", "Shimmer v2", "UID-1", "1.2.0", "/usr/lib/vst3/Shimmer.vst3"};
    d.sourceType = "factory";
    d.sourceRef = "bank-a/12";
    d.resolved = false;
    d.loadRef = "plugin-states/" + id + ".vststate";
    d.sourceDependent = true;
    d.templateRef = "t";
    d.metadata = {"Pad",
                  "Glass",
                  {{"Pad", "Glass"}, {"Keys", ""}},
                  "Bright and wide",
                  "Acme",
                  "Shimmer",
                  "A",
                  "Winter",
                  "Jo",
                  {"airy", "wide"},
                  {"bright"}};
    // The escaped bytes put non-ASCII text into the display name.
    d.browser = {"Glass Pad \xe2\x9c\xa6", "GLS PAD", "acme/shimmer.png", "previews/glass.ogg", true};
    d.provenance = {"acme-importer", "3.1", "2026-11-02T10:00:00Z", 0.8f};
    return d;
}

// Every preset goes through the same scratch file, so each call's text is read at once, before the
// next save replaces it.
std::string presetText(const preset::PresetFile& file, const fs::path& scratch)
{
    const auto path = scratch / "preset.json";
    preset::save(file, path);
    return fileText(path);
}

// An encoder with every descriptor field set; memberIndex stays -1 unless a member is given.
tmpl::Encoder encoder(int index, const std::string& id, int member = -1)
{
    tmpl::Encoder e;
    e.index = index;
    e.memberIndex = member;
    e.descriptor.id = id;
    e.descriptor.displayName = "Param " + id;
    e.descriptor.shortName = id;
    e.descriptor.min = -1.0f;
    e.descriptor.max = 2.0f;
    e.descriptor.defaultValue = 0.25f;
    e.descriptor.unit = "dB";
    e.descriptor.curve = "log";
    e.descriptor.automatable = false;
    return e;
}

// A chain template touching each part of the mapping: voice, effect and chain pages, encoders with
// and without a member index, a macro with no targets, a normalization entry with empty names, a
// chain link with an empty identity, and an extra key. Its id "t" matches the templateRef the
// presets carry, which the build_index seeds rely on.
std::string templateText(const fs::path& scratch)
{
    tmpl::VrenTemplate t;
    t.templateId = "t";
    t.kind = tmpl::TemplateKind::FxChain;
    t.publicName = "Wide Chain";
    t.identity = {"vst3", "Acme", "Chain", "UID", "2.0"};
    t.rawSource = R"({"a":[1,2],"b":"x"})";
    t.semanticMetadata = {"Fx", "Space", {"wide"}, {"airy", "soft"}};
    t.normalization = {{"cutoff", "3", "Cutoff", 0.75f}, {"drive", "", "", 1.0f}};
    t.controlMapping.voicePages = {{"Main", "MN", {encoder(0, "3"), encoder(1, "12", 1), encoder(2, "x")}}};
    t.controlMapping.fxPages = {{"FX", "", {encoder(0, "7")}}};
    t.controlMapping.chainPages = {{"Chain", "CH", {encoder(3, "9", 1)}}};
    t.controlMapping.macros = {{"Space", {{"3", 0.3f}, {"12", 1.0f}}}, {"Empty", {}}};
    t.favorites = {"3"};
    t.suggestedPlockLanes = {"12"};
    t.provenance = {"importer-x", "1.4", "2026-12-01T00:00:00Z", 0.9f};
    t.chain = {{{"vst3", "Acme", "Delay", "D1", "1"}, "tmpl-delay"}, {{}, ""}};
    const auto path = scratch / "template.json";
    tmpl::save({t, {{"custom", nlohmann::json{{"k", true}}}}}, path);
    return fileText(path);
}

// A browser card with every field set, including non-ASCII subtitle and character text and two
// macros.
library::BrowserCard card(const std::string& id)
{
    library::BrowserCard c;
    c.presetId = id;
    c.title = "Glass Pad";
    c.subtitle = "Acme \xc2\xb7 Shimmer";
    c.imageRef = "assets/plugins/acme__shimmer.png";
    c.category = "Pad";
    c.character = "airy \xc2\xb7 wide";
    c.vendor = "Acme";
    c.product = "Shimmer";
    c.favorite = true;
    c.kind = "instrument";
    c.bank = "A";
    c.pack = "Winter";
    c.author = "Jo";
    c.loadMechanism = "vren_state";
    c.loadRef = "plugin-states/" + id + ".vststate";
    c.sourceDependent = true;
    c.pluginPath = "/usr/lib/vst3/Shimmer.vst3";
    c.pluginFormat = "vst3";
    c.pluginUniqueId = "UID-1";
    c.macros = {{3, "Cutoff"}, {12, "Drive"}};
    return c;
}

// Positional form, so the values follow PluginCard's member order.
library::PluginCard pluginCard()
{
    return {"acme__shimmer",
            "Acme",
            "Shimmer",
            "instrument",
            "assets/plugins/acme__shimmer.png",
            12,
            {"Pad", "Keys"},
            "both",
            "/usr/lib/vst3/Shimmer.vst3",
            "vst3",
            "UID-1"};
}

registry::PluginRegistryEntry registryEntry()
{
    registry::PluginRegistryEntry e;
    e.registryId = "acme__shimmer";
    e.path = "/usr/lib/vst3/Shimmer.vst3";
    e.vendor = "Acme GmbH";
    e.product = "Shimmer";
    e.uniqueId = "UID-1";
    e.version = "1.2.0";
    e.kind = "instrument";
    e.architecture = "x86_64";
    e.category = "Synth";
    e.discoveredAt = "2026-11-02T10:00:00Z";
    e.updatedAt = "2026-11-03T10:00:00Z";
    e.resolved = false;
    return e;
}

asset::AssetManifest manifest()
{
    asset::AssetManifest m;
    m.entries = {
        {"Acme", "Shimmer v2", "plugin", "plugins/acme__shimmer-v2.png", "/art/shimmer.png", "abc123"},
        {"Beta", "Delay", "plugin", "plugins/beta__delay.png", "/art/delay.png", "def456"}};
    return m;
}

// Runs a writer that reports success as a bool and returns the text of the file it made; a false
// return becomes a runtime_error. The path given must be where the writer puts its output, since
// that is the file read back.
template <class Write>
std::string writtenBy(const fs::path& file, Write&& write)
{
    fs::create_directories(file.parent_path());
    if (!write(file))
        throw std::runtime_error("cannot write " + file.string());
    return fileText(file);
}

// Writes each seed to <root>/<target>/<name>, creating the target folder as needed.
class Corpus
{
public:
    explicit Corpus(fs::path folder) : root(std::move(folder)) {}

    void add(const std::string& target, const std::string& name, const std::string& text)
    {
        fs::create_directories(root / target);
        std::ofstream(root / target / name, std::ios::binary) << text;
    }

private:
    fs::path root;
};
} // namespace

// Exits with 2 unless given exactly one corpus folder.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: fuzz_seeds <corpus folder>\n";
        return 2;
    }
    Corpus corpus(argv[1]);
    // All writing goes through this process's scratch folder; LibraryPaths places the index,
    // registry and asset folders under one Library root, as the index fuzz targets do.
    const auto scratch = olvar::fuzz::scratch();
    const auto paths = library::LibraryPaths::under(scratch / "Library");

    corpus.add("project", "full.json", fullProject(scratch));
    corpus.add("project", "empty.json", emptyProject(scratch));

    // The instrument preset carries an extra array key. The effect preset has none and is used
    // only in the build_index seeds.
    const auto instrument = presetText(
        {fullPreset("a", preset::PresetKind::Instrument), {{"extra", nlohmann::json::array({1, "two"})}}},
        scratch);
    const auto fx = presetText({fullPreset("b", preset::PresetKind::Fx), {}}, scratch);
    corpus.add("preset", "full.json", instrument);
    corpus.add("preset", "empty.json", presetText({}, scratch));

    const auto templateDocument = templateText(scratch);
    corpus.add("template", "full.json", templateDocument);

    // The index writers take the library paths and choose the file themselves, so these lambdas
    // ignore their argument and writtenBy is told where the file lands.
    corpus.add("browser_index", "cards.json",
               writtenBy(paths.index / "browser-index.json",
                         [&](const fs::path&) {
                             return library::writeIndex({card("a"), card("b")}, paths);
                         }));
    corpus.add("plugin_index", "plugins.json",
               writtenBy(paths.index / "plugin-index.json",
                         [&](const fs::path&) { return library::writePluginIndex({pluginCard()}, paths); }));
    // The registry and manifest texts are kept for the build_index seeds too.
    const auto registryText = writtenBy(paths.registry / "plugins.json", [&](const fs::path& f)
                                        { return registry::writeRegistry({registryEntry()}, f); });
    corpus.add("registry", "plugins.json", registryText);
    const auto manifestText = writtenBy(paths.assets / "manifest.json", [&](const fs::path& f)
                                        { return asset::writeManifest(manifest(), f); });
    corpus.add("manifest", "manifest.json", manifestText);

    using storage::settings::MidiDeviceRole;
    // A path with embedded quotes tests escaping on the way round.
    corpus.add("plugin_paths", "entries.json",
               storage::settings::pluginPathsText({{"acme__shimmer", "/usr/lib/vst3/Shimmer.vst3"},
                                                   {"beta__delay", "/home/u/Delay \"Pro\".vst3"}}));
    corpus.add("midi_routing", "roles.json",
               storage::settings::deviceRolesText(
                   {{"usb-seq-2", MidiDeviceRole::Sequencer}, {"a-keys", MidiDeviceRole::Keyboard}}));
    corpus.add("midi_routing", "empty.json", storage::settings::deviceRolesText({}));
    // Preferences away from the defaults: both prompts off, a last set whose path has non-ASCII
    // text and quotes, and a recovery interval of 5, inside the 1 to 3600 range the preferences
    // target checks.
    storage::settings::Preferences kiosk;
    kiosk.openLastSetAtStart = false;
    kiosk.askAboutUnsavedChanges = false;
    kiosk.lastSet = "/home/u/Music/Olvar Rack/Sets/Caf\xc3\xa9 \"Live\".vrenrack";
    kiosk.recoverySeconds = 5;
    corpus.add("preferences", "kiosk.json", storage::settings::preferencesText(kiosk));
    corpus.add("preferences", "defaults.json", storage::settings::preferencesText({}));

    const std::string separator(olvar::fuzz::separatorLine);
    // Parts in the order FuzzBuildIndex maps them: preset a, the template, preset b, the manifest,
    // then the registry.
    corpus.add("build_index", "library.txt",
               instrument + separator + templateDocument + separator + fx + separator + manifestText +
                   separator + registryText);
    // Three parts: preset a, an empty template file and preset b; the manifest and registry files
    // are left absent.
    corpus.add("build_index", "presets-only.txt", instrument + separator + separator + fx);
    return 0;
}
