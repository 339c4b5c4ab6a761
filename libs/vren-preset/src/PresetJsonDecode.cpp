/*
 * Decodes a parsed preset document into a PresetDefinition. fromJson checks the schema version
 * first, then reads each known key and group, leaving the struct's defaults wherever a key or
 * group is absent, so "{}" yields a default definition. readIdentity and readMetadata fill the
 * nested parts. knownTopLevelKeys lists the keys this decoder owns, which load uses to split off
 * extras.
 */
#include "JsonFields.h"
#include "PresetIO.h"

namespace vren::preset::detail
{

using namespace storage::jsonio;

namespace
{
void readIdentity(const json& object, PluginIdentity& id)
{
    id.format = readString(object, "format", {});
    id.vendor = readString(object, "vendor", {});
    id.product = readString(object, "product", {});
    id.uniqueId = readString(object, "unique_id", {});
    id.version = readString(object, "version", {});
    id.path = readString(object, "path", {});
}

void readMetadata(const json& object, PresetMetadata& m)
{
    m.category = readString(object, "category", {});
    m.subcategory = readString(object, "subcategory", {});
    m.description = readString(object, "description", {});
    // A categories value that is not an array is skipped, but each element of an array must be an
    // object: ["Pad"] throws json::type_error in the tests.
    if (const auto* categories = member(object, "categories");
        categories != nullptr && categories->is_array())
        for (const auto& element : *categories)
            m.categories.push_back(
                {readString(element, "category", {}), readString(element, "subcategory", {})});
    m.vendor = readString(object, "vendor", {});
    m.product = readString(object, "product", {});
    m.bank = readString(object, "bank", {});
    m.pack = readString(object, "pack", {});
    m.author = readString(object, "author", {});
    // Unlike categories, tags and character are strict: "warm" or [1] throws a type error.
    m.tags = readStringArray(object, "tags");
    m.character = readStringArray(object, "character");
}
} // namespace

// The function-local static is built once, on first use; std::less<> allows lookups by string view
// or literal without a temporary std::string.
const std::set<std::string, std::less<>>& knownTopLevelKeys()
{
    static const std::set<std::string, std::less<>> keys{
        "schema_version", "preset_id",    "name",     "kind",    "plugin_identity", "source",
        "load",           "template_ref", "metadata", "browser", "provenance",
    };
    return keys;
}

PresetDefinition fromJson(json document)
{
    // Runs before any field is read, so a newer document fails with the version message instead of
    // a decoding error.
    requireReadableVersion(document, "preset");

    PresetDefinition d;
    d.presetId = readString(document, "preset_id", {});
    d.name = readString(document, "name", {});
    // Only the exact lowercase "fx" gives Fx; "FX", "Fx" or "effect" fall back to Instrument.
    d.kind = readString(document, "kind", "instrument") == "fx" ? PresetKind::Fx : PresetKind::Instrument;
    // An absent group keeps its defaults, but a group present as null or as another non-object
    // throws a type error, as the tests show for plugin_identity and metadata.
    if (const auto* id = member(document, "plugin_identity"))
        readIdentity(*id, d.pluginIdentity);
    if (const auto* source = member(document, "source"))
    {
        d.sourceType = readString(*source, "type", {});
        // Nullable strings read JSON null as empty, the inverse of nullIfEmpty in the encoder, so
        // empty references survive a round trip.
        d.sourceRef = readNullableString(*source, "source_ref");
        d.resolved = readBool(*source, "resolved", true);
    }
    if (const auto* load = member(document, "load"))
    {
        d.loadMechanism = readString(*load, "mechanism", "vren_state");
        d.loadRef = readNullableString(*load, "ref");
        d.sourceDependent = readBool(*load, "source_dependent", false);
    }
    d.templateRef = readNullableString(document, "template_ref");
    if (const auto* metadata = member(document, "metadata"))
        readMetadata(*metadata, d.metadata);
    if (const auto* browser = member(document, "browser"))
    {
        d.browser.displayName = readString(*browser, "display_name", {});
        d.browser.hardwareLabel = readString(*browser, "hardware_label", {});
        d.browser.artworkRef = readNullableString(*browser, "artwork_ref");
        d.browser.previewAudioRef = readNullableString(*browser, "preview_audio_ref");
        d.browser.favorite = readBool(*browser, "favorite", false);
    }
    if (const auto* provenance = member(document, "provenance"))
    {
        Provenance p;
        p.importer = readString(*provenance, "importer", {});
        p.importerVersion = readString(*provenance, "importer_version", {});
        p.importedAt = readNullableString(*provenance, "imported_at");
        p.confidence = readFloat(*provenance, "confidence", 1.0f);
        // Provenance names an importer; without one it is none, as the writer leaves it out. Reading it
        // otherwise would give a preset that changes when saved and loaded again.
        if (!p.importer.empty())
            d.provenance = std::move(p);
    }
    return d;
}

} // namespace vren::preset::detail
