/*
 * Scans a VST3 bundle into plain records that can be written to JSON and read back. scanBundle
 * lists the bundle's plugin classes and creates each one as a stereo instance. For each instance
 * it records the parameters and then walks the default state, the factory programs and any
 * matching .vstpreset files, writing each captured state as a sidecar file in the state folder.
 * Each sound's id comes from soundId, which joins the vendor and product slug with a hash of a
 * source reference, so the same program or preset file keeps its sidecar name from run to run. A
 * failure inside one class is caught and stored as that class's refusal, while a failure outside
 * the per-class step becomes the bundle's error. toJson and bundleScanFromJson mirror each other
 * field for field.
 */
#include "PluginScan.h"

#include "AssetImporter.h"
#include "AtomicFile.h"
#include "JsonFields.h"
#include "StereoInstantiation.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;
using nlohmann::json;

namespace olvar::rack::scan
{

namespace
{
// Every class is created at this fixed rate and block size, and settle's silent block uses the
// same size.
constexpr double scanSampleRate = 48000.0;
constexpr int scanBlockSize = 512;

// A 64-bit hash of the text. Each byte is xored in and the result is multiplied by a fixed
// constant, so the same sourceRef always yields the same digits.
std::string fingerprint(const std::string& text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text)
    {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    static const char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Fills the string from the right with the low nibble at each step, so the digits run most
    // significant first and always number exactly 16, zero-padded.
    for (int i = 15; i >= 0; --i, hash >>= 4)
        out[static_cast<std::size_t>(i)] = digits[hash & 0xf];
    return out;
}

// "Instrument|Synth" gives "Synth", "Fx|Delay" gives "Delay"; a bare top level names the kind.
std::string subCategory(const juce::String& vst3Category, bool instrument)
{
    // Tokens are trimmed and empty ones dropped, so "Fx| |Delay" still gives "Delay". Scanning
    // from the end picks the last part that is not a kind word: "Fx|Delay|Stereo" gives "Stereo",
    // and "Fx" alone gives "Effect".
    juce::StringArray parts;
    parts.addTokens(vst3Category, "|", "");
    parts.trim();
    parts.removeEmptyStrings();
    for (int i = parts.size() - 1; i >= 0; --i)
        if (parts[i] != "Fx" && parts[i] != "Instrument")
            return parts[i].toStdString();
    return instrument ? "Instrument" : "Effect";
}

// Hosted VST3 parameters do not say which one switches programs; plugins name it plainly.
bool looksLikeProgramChange(const juce::String& name, bool discrete)
{
    // Only discrete parameters qualify. The name is trimmed and lowercased, so " PRESET " and
    // "Program 1" match, while "Preset 1" and "Programmer" do not, because the prefix needs its
    // trailing space.
    const auto lower = name.trim().toLowerCase();
    return discrete && (lower == "program" || lower == "programs" || lower == "preset" ||
                        lower.startsWith("program ") || lower == "prog");
}

std::vector<ScannedParameter> parametersOf(juce::AudioPluginInstance& plugin)
{
    std::vector<ScannedParameter> out;
    // Compared by pointer below, so only the exact parameter the plugin reports as its bypass gets
    // the flag.
    const auto* bypass = plugin.getBypassParameter();
    int index = 0;
    for (auto* parameter : plugin.getParameters())
    {
        ScannedParameter p;
        // A hosted parameter carries its own id; any other falls back to its position in the list,
        // written as a decimal string.
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
            p.id = hosted->getParameterID().toStdString();
        else
            p.id = std::to_string(index);
        p.name = parameter->getName(128).toStdString();
        p.unit = parameter->getLabel().toStdString();
        // A default outside 0..1 is clamped, so the record always holds a normalized value.
        p.defaultValue = std::clamp(parameter->getDefaultValue(), 0.0f, 1.0f);
        p.discrete = parameter->isDiscrete();
        // Steps are kept only for discrete parameters; continuous ones store 0.
        p.steps = p.discrete ? parameter->getNumSteps() : 0;
        p.automatable = parameter->isAutomatable();
        p.bypass = parameter == bypass;
        p.programChange = looksLikeProgramChange(parameter->getName(128), p.discrete);
        out.push_back(std::move(p));
        ++index;
    }
    return out;
}

// A ".vstpreset" file holds the component's and the controller's state in the format's own chunks.
bool applyPresetFile(juce::AudioPluginInstance& plugin, const juce::MemoryBlock& data)
{
    // The VST3 client is reached only through the extensions visitor. If the instance offers no
    // VST3 client, visitVST3Client is not called, applied stays false, and the caller skips the
    // file.
    struct Applier : juce::ExtensionsVisitor
    {
        explicit Applier(const juce::MemoryBlock& preset) : bytes(preset) {}
        void visitVST3Client(const VST3Client& client) override { applied = client.setPreset(bytes); }
        // Held by reference; the visitor lives only inside this call, and the caller's block
        // outlives it.
        const juce::MemoryBlock& bytes;
        bool applied = false;
    } applier(data);
    plugin.getExtensions(applier);
    return applier.applied;
}

// A program change or a preset reaches a plugin's processor with its next block.
void settle(juce::AudioPluginInstance& plugin)
{
    // The buffer has at least two channels even when the plugin reports fewer outputs, and holds
    // one scan-sized block of silence.
    juce::AudioBuffer<float> silence(std::max(2, plugin.getTotalNumOutputChannels()), scanBlockSize);
    silence.clear();
    juce::MidiBuffer midi;
    olvar::rack::host::processStereoBlock(plugin, silence, midi);
}

bool captureState(juce::AudioPluginInstance& plugin, const fs::path& file)
{
    juce::MemoryBlock state;
    // The sidecar holds the raw state bytes. A failed write makes addSound drop the sound, so no
    // entry ever points at a file that was never written.
    plugin.getStateInformation(state);
    // A scan writes many of these; the tool flushes them all once its run is done.
    return vren::storage::writeFileAtomically(
        file, std::string_view(static_cast<const char*>(state.getData()), state.getSize()),
        vren::storage::Flush::Later);
}

void addSound(ScannedPlugin& scanned, juce::AudioPluginInstance& plugin, const fs::path& stateFolder,
              std::string name, std::string source, std::string sourceRef)
{
    ScannedSound sound;
    // The id comes from the source reference, not the display name, and the sidecar is named after
    // the id. Scanning the same source again therefore replaces the same file.
    sound.presetId = soundId(scanned.vendor, scanned.name, sourceRef);
    sound.name = std::move(name);
    sound.source = std::move(source);
    sound.sourceRef = std::move(sourceRef);
    sound.stateFile = sound.presetId + ".vststate";
    if (captureState(plugin, stateFolder / sound.stateFile))
        scanned.sounds.push_back(std::move(sound));
}

void captureSounds(ScannedPlugin& scanned, juce::AudioPluginInstance& plugin, const std::string& bundle,
                   const fs::path& stateFolder, const std::vector<fs::path>& presetFolders)
{
    // Every sourceRef starts with the bundle path and the class id, so the same program name in
    // two classes or two bundles hashes to different ids.
    const auto base = bundle + "#" + scanned.uniqueId + "#";
    // This is the state before any program or preset is applied. Each preset file is loaded from
    // this baseline, so changes left by the previous program or preset do not carry into the next.
    juce::MemoryBlock initial;
    plugin.getStateInformation(initial);

    // A single program is what a plugin without programs reports.
    const int programs = plugin.getNumPrograms();
    // A factory program of that name already is the starting point; a second "Init" would only confuse.
    bool initProgram = false;
    // The loop runs only when there are real programs; a count of one is ignored. For example,
    // programs named "Init" and "Lead" mean no extra Init sound, and the Init program is captured
    // as an ordinary program instead.
    for (int i = 0; programs > 1 && i < programs; ++i)
        initProgram |= plugin.getProgramName(i).trim().equalsIgnoreCase("init") ||
                       plugin.getProgramName(i).trim().equalsIgnoreCase("default");
    // Captured first, from the untouched initial state, before any program has been selected.
    if (!initProgram)
        addSound(scanned, plugin, stateFolder, "Init", "init", base + "init");
    if (programs > 1)
        for (int i = 0; i < programs; ++i)
        {
            auto name = plugin.getProgramName(i).trim();
            // An unnamed program gets a 1-based name, so index 0 becomes "Program 1".
            if (name.isEmpty())
                name = "Program " + juce::String(i + 1);
            // One block is run after selecting the program so that the processor has taken it up
            // before the state is read back.
            plugin.setCurrentProgram(i);
            settle(plugin);
            // The ref holds both the index and the name, so a program that moves or is renamed
            // gets a new id.
            addSound(scanned, plugin, stateFolder, name.toStdString(), "program",
                     base + "program:" + std::to_string(i) + ":" + name.toStdString());
        }

    // The stamps list every file found, including ones that later fail to load or apply and yield
    // no sound.
    scanned.presetFiles = presetFilesFor(presetFolders, scanned.vendor, scanned.name);
    for (const auto& file : scanned.presetFiles)
    {
        // Reset before each file. Otherwise the last factory program selected above would be the
        // starting point for the first preset.
        plugin.setStateInformation(initial.getData(), static_cast<int>(initial.getSize()));
        juce::MemoryBlock data;
        // An unreadable file, or one the plugin will not apply, is skipped without adding a sound.
        if (!juce::File(juce::String::fromUTF8(file.path.c_str())).loadFileAsData(data))
            continue;
        if (!applyPresetFile(plugin, data))
            continue;
        settle(plugin);
        // The sound is named after the file without its extension. Its ref is the full path, so
        // moving the file gives a new id.
        addSound(scanned, plugin, stateFolder, fs::path(file.path).stem().string(), "vstpreset",
                 "vstpreset:" + file.path);
    }
}

// A vendor or product used as a folder name must stay one folder.
bool usableFolderName(const std::string& name)
{
    // Rejects empty names, "." and "..", and any slash, so the vendor and product stay exactly two
    // folder levels below each preset folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}
} // namespace

std::string soundId(const std::string& vendor, const std::string& product, const std::string& sourceRef)
{
    // Gives "rf-", the slug from vendor and product, "-", and then the 16 hex digits taken from
    // sourceRef alone.
    return "rf-" + vren::asset::assetSlug(vendor, product) + "-" + fingerprint(sourceRef);
}

std::vector<fs::path> defaultPresetFolders()
{
    std::vector<fs::path> folders;
    // If HOME is unset or empty, the per-user folder is skipped; the two system folders are always
    // returned, in this order.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        folders.push_back(fs::path(home) / ".vst3" / "presets");
    folders.emplace_back("/usr/share/vst3/presets");
    folders.emplace_back("/usr/local/share/vst3/presets");
    return folders;
}

std::vector<PresetFileStamp> presetFilesFor(const std::vector<fs::path>& folders, const std::string& vendor,
                                            const std::string& product)
{
    std::vector<PresetFileStamp> found;
    // If either name is not a usable single folder name, nothing is searched and the result is
    // empty.
    if (!usableFolderName(vendor) || !usableFolderName(product))
        return found;
    for (const auto& folder : folders)
    {
        std::error_code error;
        const auto root = folder / vendor / product;
        // A missing folder, or an error while checking it, skips that folder without a report.
        if (!fs::is_directory(root, error))
            continue;
        // Subfolders that deny permission are skipped. Any other iteration error ends the walk of
        // this folder but keeps what was found so far.
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error),
             end;
             !error && it != end; it.increment(error))
        {
            const auto& path = it->path();
            std::error_code fileError;
            // Entries that are not regular files are left out, and the extension is compared
            // case-insensitively, so ".VSTPRESET" counts.
            if (!it->is_regular_file(fileError) ||
                juce::String(path.extension().string()).toLowerCase() != ".vstpreset")
                continue;
            const auto text = path.string();
            // A path that is not valid UTF-8 could not be carried in the JSON, so it is left out.
            if (!vren::storage::jsonio::isValidUtf8(text))
                continue;
            PresetFileStamp stamp;
            stamp.path = text;
            stamp.size = it->file_size(fileError);
            // Stored as the raw tick count of the file clock since its epoch.
            stamp.modified =
                static_cast<std::int64_t>(it->last_write_time(fileError).time_since_epoch().count());
            found.push_back(std::move(stamp));
        }
    }
    // Sorted by path across all folders, so the result, and the order of the preset sounds built
    // from it, do not depend on directory iteration order.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return found;
}

BundleScan scanBundle(const fs::path& bundle, const fs::path& stateFolder,
                      const std::vector<fs::path>& presetFolders)
{
    BundleScan scan;
    scan.path = bundle.string();
    const juce::String path = juce::String::fromUTF8(scan.path.c_str());
    std::error_code error;
    // An error creating the folder is not checked here; a sidecar write that then fails just drops
    // that sound.
    fs::create_directories(stateFolder, error);
    try
    {
        juce::AudioPluginFormatManager formats;
        formats.addDefaultFormats();
        // A separate VST3 format object lists the classes, while creating the instances below goes
        // through the manager's formats.
        juce::VST3PluginFormat vst3;
        juce::OwnedArray<juce::PluginDescription> types;
        vst3.findAllTypesForFile(types, path);
        if (types.isEmpty())
        {
            // With no classes, the bundle gets an error and no plugin entries.
            scan.error = "no VST3 plugin classes";
            return scan;
        }
        for (const auto* type : types)
        {
            ScannedPlugin scanned;
            scanned.name = type->name.toStdString();
            scanned.vendor = type->manufacturerName.toStdString();
            scanned.version = type->version.toStdString();
            // The id is written as hex padded to at least 8 digits, so 0x1a2b becomes "00001a2b".
            scanned.uniqueId = juce::String::toHexString(type->uniqueId).paddedLeft('0', 8).toStdString();
            scanned.kind = type->isInstrument ? "instrument" : "effect";
            scanned.category = subCategory(type->category, type->isInstrument);
            try
            {
                auto made =
                    olvar::rack::host::instantiateStereo(formats, *type, scanSampleRate, scanBlockSize);
                // A failed creation is not an exception. Its message becomes the refusal, and the
                // class is still listed, with stereo left false.
                if (made.instance == nullptr)
                    scanned.refusal = made.error;
                else
                {
                    scanned.stereo = true;
                    scanned.parameters = parametersOf(*made.instance);
                    captureSounds(scanned, *made.instance, scan.path, stateFolder, presetFolders);
                }
            }
            catch (...)
            {
                // Anything filled in before the throw is cleared, so a class that threw is listed
                // with its identity and refusal only.
                scanned.stereo = false;
                scanned.parameters.clear();
                scanned.sounds.clear();
                scanned.refusal =
                    "threw while scanned: " + olvar::rack::host::describeException(std::current_exception());
            }
            scan.plugins.push_back(std::move(scanned));
        }
    }
    catch (...)
    {
        // An exception outside a class's own try keeps any classes already pushed and sets the
        // bundle's error.
        scan.error = "threw while scanned: " + olvar::rack::host::describeException(std::current_exception());
    }
    return scan;
}

json toJson(const BundleScan& scan)
{
    // Every field is written, even when empty, because bundleScanFromJson reads each key with
    // at(); the key names must match between the two functions.
    json plugins = json::array();
    for (const auto& p : scan.plugins)
    {
        json parameters = json::array();
        for (const auto& q : p.parameters)
            parameters.push_back({{"id", q.id},
                                  {"name", q.name},
                                  {"unit", q.unit},
                                  {"default", q.defaultValue},
                                  {"discrete", q.discrete},
                                  {"steps", q.steps},
                                  {"automatable", q.automatable},
                                  {"bypass", q.bypass},
                                  {"programChange", q.programChange}});
        json sounds = json::array();
        for (const auto& s : p.sounds)
            sounds.push_back({{"presetId", s.presetId},
                              {"name", s.name},
                              {"source", s.source},
                              {"sourceRef", s.sourceRef},
                              {"stateFile", s.stateFile}});
        json presetFiles = json::array();
        for (const auto& f : p.presetFiles)
            presetFiles.push_back({{"path", f.path}, {"size", f.size}, {"modified", f.modified}});
        plugins.push_back({{"name", p.name},
                           {"vendor", p.vendor},
                           {"version", p.version},
                           {"uniqueId", p.uniqueId},
                           {"kind", p.kind},
                           {"category", p.category},
                           {"stereo", p.stereo},
                           {"refusal", p.refusal},
                           {"parameters", std::move(parameters)},
                           {"sounds", std::move(sounds)},
                           {"presetFiles", std::move(presetFiles)}});
    }
    return {{"path", scan.path}, {"error", scan.error}, {"plugins", std::move(plugins)}};
}

BundleScan bundleScanFromJson(const json& document)
{
    BundleScan scan;
    // Every key is read with at(), so a missing key throws instead of falling back to a default.
    scan.path = document.at("path").get<std::string>();
    scan.error = document.at("error").get<std::string>();
    for (const auto& p : document.at("plugins"))
    {
        ScannedPlugin plugin;
        plugin.name = p.at("name").get<std::string>();
        plugin.vendor = p.at("vendor").get<std::string>();
        plugin.version = p.at("version").get<std::string>();
        plugin.uniqueId = p.at("uniqueId").get<std::string>();
        plugin.kind = p.at("kind").get<std::string>();
        plugin.category = p.at("category").get<std::string>();
        plugin.stereo = p.at("stereo").get<bool>();
        plugin.refusal = p.at("refusal").get<std::string>();
        for (const auto& q : p.at("parameters"))
        {
            ScannedParameter parameter;
            parameter.id = q.at("id").get<std::string>();
            parameter.name = q.at("name").get<std::string>();
            parameter.unit = q.at("unit").get<std::string>();
            parameter.defaultValue = q.at("default").get<float>();
            parameter.discrete = q.at("discrete").get<bool>();
            parameter.steps = q.at("steps").get<std::int32_t>();
            parameter.automatable = q.at("automatable").get<bool>();
            parameter.bypass = q.at("bypass").get<bool>();
            parameter.programChange = q.at("programChange").get<bool>();
            plugin.parameters.push_back(std::move(parameter));
        }
        for (const auto& s : p.at("sounds"))
            plugin.sounds.push_back({s.at("presetId").get<std::string>(), s.at("name").get<std::string>(),
                                     s.at("source").get<std::string>(), s.at("sourceRef").get<std::string>(),
                                     s.at("stateFile").get<std::string>()});
        for (const auto& f : p.at("presetFiles"))
            plugin.presetFiles.push_back({f.at("path").get<std::string>(), f.at("size").get<std::uintmax_t>(),
                                          f.at("modified").get<std::int64_t>()});
        scan.plugins.push_back(std::move(plugin));
    }
    return scan;
}

} // namespace olvar::rack::scan
