#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vren::preset
{

enum class PresetKind : std::int32_t
{
    Instrument = 0,
    Fx = 1,
};

struct PluginIdentity
{
    std::string format;
    std::string vendor;
    std::string product;
    std::string uniqueId;
    std::string version;
    std::string path;

    friend bool operator==(const PluginIdentity&, const PluginIdentity&) = default;
};

struct CategoryPair
{
    std::string category;
    std::string subcategory;

    friend bool operator==(const CategoryPair&, const CategoryPair&) = default;
};

struct PresetMetadata
{
    std::string category;
    std::string subcategory;
    std::vector<CategoryPair> categories;
    std::string description;
    std::string vendor;
    std::string product;
    std::string bank;
    std::string pack;
    std::string author;
    std::vector<std::string> tags;
    std::vector<std::string> character;

    friend bool operator==(const PresetMetadata&, const PresetMetadata&) = default;
};

struct PresetBrowser
{
    std::string displayName;
    std::string hardwareLabel;
    std::string artworkRef;
    std::string previewAudioRef;
    bool favorite = false;

    friend bool operator==(const PresetBrowser&, const PresetBrowser&) = default;
};

struct Provenance
{
    std::string importer;
    std::string importerVersion;
    std::string importedAt;
    float confidence = 1.0f;

    friend bool operator==(const Provenance&, const Provenance&) = default;
};

/** One sound of the content library: the plugin it needs, how its state is restored, its template,
    catalogue data and browser presentation. */
struct PresetDefinition
{
    std::string presetId;
    std::string name;
    PresetKind kind = PresetKind::Instrument;
    PluginIdentity pluginIdentity;
    std::string sourceType;
    std::string sourceRef;
    bool resolved = true;
    std::string loadMechanism = "vren_state";
    std::string loadRef;
    bool sourceDependent = false;
    std::string templateRef;
    PresetMetadata metadata;
    PresetBrowser browser;
    Provenance provenance;

    friend bool operator==(const PresetDefinition&, const PresetDefinition&) = default;
};

/** A preset as stored in a file: the definition plus the top-level keys this version does not know,
    which a save writes back exactly as the load took them in. */
struct PresetFile
{
    PresetDefinition definition;
    std::map<std::string, nlohmann::json> extras;

    friend bool operator==(const PresetFile&, const PresetFile&) = default;
};

} // namespace vren::preset
