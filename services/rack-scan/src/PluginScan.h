#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace olvar::rack::scan
{

/** One parameter of a scanned plugin, as the rack hosts it. */
struct ScannedParameter
{
    std::string id; // the hosted parameter id (a VST3 id in decimal)
    std::string name;
    std::string unit;
    float defaultValue = 0.0f;
    bool discrete = false;
    std::int32_t steps = 0;
    bool automatable = true;
    bool bypass = false;
    bool programChange = false;

    /** Whether a performer can use it on an encoder: not bypass, not program change, automatable. */
    bool performable() const { return automatable && !bypass && !programChange; }
    friend bool operator==(const ScannedParameter&, const ScannedParameter&) = default;
};

/** One captured state of a plugin: its default, a factory program or an imported preset file. */
struct ScannedSound
{
    std::string presetId;  // stable for the same source, see soundId
    std::string name;      // "Init", the program's name or the preset file's name
    std::string source;    // "init", "program" or "vstpreset"
    std::string sourceRef; // what identifies the source across runs
    std::string stateFile; // the sidecar's file name inside the library's plugin-states folder
    friend bool operator==(const ScannedSound&, const ScannedSound&) = default;
};

/** A preset file found for a plugin, with what tells whether it changed. */
struct PresetFileStamp
{
    std::string path;
    std::uintmax_t size = 0;
    std::int64_t modified = 0;
    friend bool operator==(const PresetFileStamp&, const PresetFileStamp&) = default;
};

/** What one plugin class of a bundle offers the library. */
struct ScannedPlugin
{
    std::string name; // the class name, the product
    std::string vendor;
    std::string version;
    std::string uniqueId;
    std::string kind = "effect"; // "instrument" or "effect"
    std::string category;        // the VST3 sub-category, e.g. "Synth" or "Delay"
    bool stereo = false;         // whether the rack can host it in its two-channel chains
    std::string refusal;         // why not, when it cannot
    std::vector<ScannedParameter> parameters;
    std::vector<ScannedSound> sounds;
    std::vector<PresetFileStamp> presetFiles;
    friend bool operator==(const ScannedPlugin&, const ScannedPlugin&) = default;
};

/** The scan of one bundle: every class it holds, or why it could not be scanned. */
struct BundleScan
{
    std::string path;
    std::vector<ScannedPlugin> plugins;
    std::string error;
    friend bool operator==(const BundleScan&, const BundleScan&) = default;
};

nlohmann::json toJson(const BundleScan& scan);
/** Throws the JSON library's errors on a document of the wrong shape. */
BundleScan bundleScanFromJson(const nlohmann::json& document);

/** The preset id of a sound: the plugin's key and a fingerprint of the source, so the same source keeps its
    id from run to run and different sources never share one. */
std::string soundId(const std::string& vendor, const std::string& product, const std::string& sourceRef);

/** The folders searched for ".vstpreset" files: ~/.vst3/presets, /usr/share/vst3/presets and
    /usr/local/share/vst3/presets, each holding vendor and product folders. */
std::vector<std::filesystem::path> defaultPresetFolders();

/** The ".vstpreset" files below <folder>/<vendor>/<product> of every folder, sorted by path; names JSON
    cannot carry are left out. */
std::vector<PresetFileStamp> presetFilesFor(const std::vector<std::filesystem::path>& folders,
                                            const std::string& vendor, const std::string& product);

/** Scans every plugin class of a VST3 bundle: its identity, kind and parameters, and the states of its
    default, its factory programs and the preset files found for it, each written as a sidecar into
    stateFolder (atomically, named after the sound's preset id). Plugin code runs here: call it in a
    process that may crash. Message thread. */
BundleScan scanBundle(const std::filesystem::path& bundle, const std::filesystem::path& stateFolder,
                      const std::vector<std::filesystem::path>& presetFolders);

} // namespace olvar::rack::scan
