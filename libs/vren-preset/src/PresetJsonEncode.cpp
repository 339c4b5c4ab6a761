/*
 * Encodes a PresetDefinition as the JSON document it is saved as. The identity, source, load and
 * template_ref groups are always written in full, with schema_version 1. Metadata, browser and
 * provenance appear only when they hold something, so a default definition writes eight top-level
 * keys. Empty references become null through nullIfEmpty.
 */
#include "JsonFields.h"
#include "PresetIO.h"

namespace vren::preset::detail
{

using namespace storage::jsonio;

namespace
{
// Only the list's emptiness is checked, so one category pair of empty strings is enough to write
// the whole group.
bool hasMetadata(const PresetMetadata& m)
{
    return !m.category.empty() || !m.subcategory.empty() || !m.categories.empty() || !m.description.empty() ||
           !m.vendor.empty() || !m.product.empty() || !m.bank.empty() || !m.pack.empty() ||
           !m.author.empty() || !m.tags.empty() || !m.character.empty();
}

bool hasBrowser(const PresetBrowser& b)
{
    return !b.displayName.empty() || !b.hardwareLabel.empty() || !b.artworkRef.empty() ||
           !b.previewAudioRef.empty() || b.favorite;
}

// Once written, metadata carries all eleven keys, empty ones included, so a single tag brings
// empty strings and arrays for the rest.
json metadataToJson(const PresetMetadata& m)
{
    json categories = json::array();
    for (const auto& pair : m.categories)
        categories.push_back({{"category", pair.category}, {"subcategory", pair.subcategory}});
    return {
        {"category", m.category},
        {"subcategory", m.subcategory},
        {"categories", std::move(categories)},
        {"description", m.description},
        {"vendor", m.vendor},
        {"product", m.product},
        {"bank", m.bank},
        {"pack", m.pack},
        {"author", m.author},
        {"tags", m.tags},
        {"character", m.character},
    };
}
} // namespace

json toJson(const PresetDefinition& d)
{
    const auto& id = d.pluginIdentity;
    // nlohmann::json keeps object keys sorted, so the saved file lists keys in byte order whatever
    // the order here.
    json document = {
        {"schema_version", 1},
        {"preset_id", d.presetId},
        {"name", d.name},
        {"kind", d.kind == PresetKind::Fx ? "fx" : "instrument"},
        {"plugin_identity",
         {{"format", id.format},
          {"vendor", id.vendor},
          {"product", id.product},
          {"unique_id", id.uniqueId},
          {"version", id.version},
          {"path", id.path}}},
        {"source",
         {{"type", d.sourceType}, {"source_ref", nullIfEmpty(d.sourceRef)}, {"resolved", d.resolved}}},
        {"load",
         {{"mechanism", d.loadMechanism},
          {"ref", nullIfEmpty(d.loadRef)},
          {"source_dependent", d.sourceDependent}}},
        {"template_ref", nullIfEmpty(d.templateRef)},
    };
    if (hasMetadata(d.metadata))
        document["metadata"] = metadataToJson(d.metadata);
    if (hasBrowser(d.browser))
        document["browser"] = {
            {"display_name", d.browser.displayName},
            {"hardware_label", d.browser.hardwareLabel},
            {"artwork_ref", nullIfEmpty(d.browser.artworkRef)},
            {"preview_audio_ref", nullIfEmpty(d.browser.previewAudioRef)},
            {"favorite", d.browser.favorite},
        };
    // Provenance hinges on the importer alone, matching the decoder, which drops a provenance
    // without one; confidence is widened to double, so 0.8f is written as 0.800000011920929.
    if (!d.provenance.importer.empty())
        document["provenance"] = {
            {"importer", d.provenance.importer},
            {"importer_version", d.provenance.importerVersion},
            {"imported_at", nullIfEmpty(d.provenance.importedAt)},
            {"confidence", static_cast<double>(d.provenance.confidence)},
        };
    return document;
}

} // namespace vren::preset::detail
