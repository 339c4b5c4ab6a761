/*
 * Decodes a parsed template document into a VrenTemplate. fromJson checks the schema version
 * first. It then reads each known top-level section when present, through small readers that give
 * every missing field a default. Page and macro lists and the chain are lenient: anything that is
 * not an array reads as empty. The encoder, target and mapping lists inside an element go through
 * requireArray, and the control mapping through requireObject. The raw source is kept as compact
 * JSON text after a depth check, and knownTopLevelKeys names the sections this decoder reads.
 */
#include "JsonFields.h"
#include "TemplateIO.h"

namespace vren::tmpl::detail
{

using namespace storage::jsonio;

namespace
{
// All five identity fields default to empty text.
PluginIdentity identityFromJson(const json& object)
{
    return {readString(object, "format", {}), readString(object, "vendor", {}),
            readString(object, "name", {}), readString(object, "unique_id", {}),
            readString(object, "version", {})};
}

// index defaults to 0 but member_index to -1. The range defaults to 0..1 with a default value of
// 0, the curve to "linear", and both flags to true.
Encoder encoderFromJson(const json& object)
{
    Encoder e;
    e.index = readInt(object, "index", 0);
    e.memberIndex = readInt(object, "member_index", -1);
    auto& d = e.descriptor;
    d.id = readString(object, "param_id", {});
    d.displayName = readString(object, "display_name", {});
    d.shortName = readString(object, "short_name", {});
    d.min = readFloat(object, "min", 0.0f);
    d.max = readFloat(object, "max", 1.0f);
    d.defaultValue = readFloat(object, "default", 0.0f);
    d.unit = readString(object, "unit", {});
    d.curve = readString(object, "curve", "linear");
    d.automatable = readBool(object, "automatable", true);
    d.lockable = readBool(object, "lockable", true);
    return e;
}

Page pageFromJson(const json& object)
{
    Page page;
    page.name = readString(object, "name", {});
    page.shortName = readString(object, "short_name", {});
    // Encoders are read only when the key is present, and unlike the page lists the value goes
    // through requireArray.
    if (const auto* encoders = member(object, "encoders"))
        for (const auto& element : requireArray(*encoders))
            page.encoders.push_back(encoderFromJson(element));
    return page;
}

// A page or macro list that is not an array reads as empty.
template <class Item, class Read>
std::vector<Item> listFromJson(const json& object, std::string_view key, Read&& read)
{
    // member gives a null pointer for an absent key. An absent key and a non-array value both give
    // an empty vector; otherwise each element goes to the reader in order.
    std::vector<Item> items;
    if (const auto* list = member(object, key); list != nullptr && list->is_array())
        for (const auto& element : *list)
            items.push_back(read(element));
    return items;
}

Macro macroFromJson(const json& object)
{
    Macro macro;
    macro.name = readString(object, "name", {});
    if (const auto* targets = member(object, "targets"))
        for (const auto& element : requireArray(*targets))
            macro.targets.push_back({readString(element, "param_id", {}), readFloat(element, "depth", 1.0f)});
    return macro;
}

std::vector<NormalizationMapping> normalizationFromJson(const json& value)
{
    std::vector<NormalizationMapping> mappings;
    // Normalization that is not an object gives no mappings. Each mapping's confidence defaults to
    // 1, and both source fields are nullable.
    if (!value.is_object())
        return mappings;
    if (const auto* list = member(value, "mappings"))
        for (const auto& element : requireArray(*list))
            mappings.push_back(
                {readString(element, "concept", {}), readNullableString(element, "source_param_id"),
                 readNullableString(element, "source_param_name"), readFloat(element, "confidence", 1.0f)});
    return mappings;
}

std::string rawSourceFromJson(const json& value)
{
    // Stored as compact text; the writer recurses, so a value it could not take back is refused here.
    if (nestsTooDeeply(value))
        throwTooDeep("template", "raw_source");
    // The strict handler makes the dump throw a type_error rather than replace text that is not
    // UTF-8.
    return value.dump(-1, ' ', false, json::error_handler_t::strict);
}

ChainMember chainMemberFromJson(const json& element)
{
    ChainMember m;
    if (!element.is_object())
        return m; // kept as an empty member so positions still line up with member indexes
    if (const auto* identity = member(element, "identity"))
        m.identity = identityFromJson(*identity);
    m.templateRef = readNullableString(element, "template_ref");
    return m;
}

// Only "fx" and "fx_chain" are recognized. Any other word, including the "instrument" default used
// when kind is absent, gives Instrument.
TemplateKind kindFromWord(const std::string& word)
{
    if (word == "fx")
        return TemplateKind::Fx;
    if (word == "fx_chain")
        return TemplateKind::FxChain;
    return TemplateKind::Instrument;
}
} // namespace

const std::set<std::string, std::less<>>& knownTopLevelKeys()
{
    // Built once, on first call. std::less<> lets callers look keys up with a string_view without
    // building a string.
    static const std::set<std::string, std::less<>> keys{
        "schema_version",    "template_id",   "kind",
        "public_name",       "identity",      "raw_source",
        "semantic_metadata", "normalization", "control_mapping",
        "performance_hints", "provenance",    "chain",
    };
    return keys;
}

VrenTemplate fromJson(json document)
{
    // Checked first, so a document with a newer version is refused before any field is read.
    requireReadableVersion(document, "template");

    VrenTemplate t;
    t.templateId = readString(document, "template_id", {});
    t.kind = kindFromWord(readString(document, "kind", "instrument"));
    t.publicName = readString(document, "public_name", {});
    if (const auto* identity = member(document, "identity"))
        t.identity = identityFromJson(*identity);
    // A null raw_source counts as absent and leaves rawSource at its default.
    if (const auto* raw = member(document, "raw_source"); raw != nullptr && !raw->is_null())
        t.rawSource = rawSourceFromJson(*raw);
    if (const auto* semantic = member(document, "semantic_metadata"))
    {
        t.semanticMetadata.category = readString(*semantic, "category", {});
        t.semanticMetadata.subcategory = readString(*semantic, "subcategory", {});
        t.semanticMetadata.tags = readStringArray(*semantic, "tags");
        t.semanticMetadata.character = readStringArray(*semantic, "character");
    }
    if (const auto* normalization = member(document, "normalization"))
        t.normalization = normalizationFromJson(*normalization);
    if (const auto* mapping = member(document, "control_mapping"))
    {
        // control_mapping must be an object when present, even though the page lists inside it are
        // lenient.
        requireObject(*mapping);
        auto& cm = t.controlMapping;
        cm.voicePages = listFromJson<Page>(*mapping, "voice_pages", pageFromJson);
        cm.fxPages = listFromJson<Page>(*mapping, "fx_pages", pageFromJson);
        cm.chainPages = listFromJson<Page>(*mapping, "chain_pages", pageFromJson);
        cm.macros = listFromJson<Macro>(*mapping, "macros", macroFromJson);
    }
    if (const auto* hints = member(document, "performance_hints"))
    {
        t.favorites = readStringArray(*hints, "favorites");
        t.suggestedPlockLanes = readStringArray(*hints, "suggested_plock_lanes");
    }
    if (const auto* provenance = member(document, "provenance"))
    {
        // Provenance source defaults to "manual" and confidence to 1.
        t.provenance.source = readString(*provenance, "source", "manual");
        t.provenance.confidence = readFloat(*provenance, "confidence", 1.0f);
        t.provenance.sourceVersion = readNullableString(*provenance, "source_version");
        t.provenance.importedAt = readNullableString(*provenance, "imported_at");
    }
    if (const auto* chain = member(document, "chain"))
    {
        // Cleared first, so a chain that is present replaces whatever the template starts with; it
        // stays empty if the value is not an array. An absent key keeps the default.
        t.chain.clear();
        if (chain->is_array())
            for (const auto& element : *chain)
                t.chain.push_back(chainMemberFromJson(element));
    }
    return t;
}

} // namespace vren::tmpl::detail
