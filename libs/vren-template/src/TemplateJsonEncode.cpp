/*
 * Turns a VrenTemplate into the nlohmann JSON tree that template files hold. toJson builds the
 * top-level object from one small helper per section: identity, raw source, normalisation, page
 * lists with their encoders, and macros. Floats are widened to double before they go in, and
 * optional strings that are empty become null through nullIfEmpty. The "chain" key appears only
 * for an FxChain template or one that has chain members, while the other eleven keys are always
 * written.
 */
#include "JsonFields.h"
#include "TemplateIO.h"

namespace vren::tmpl::detail
{

using namespace storage::jsonio;

namespace
{
json identityToJson(const PluginIdentity& id)
{
    return {{"format", id.format},
            {"vendor", id.vendor},
            {"name", id.name},
            {"unique_id", id.uniqueId},
            {"version", id.version}};
}

// The raw source is JSON text from an importer: written as the value it holds, or as a plain string
// when it is not JSON (or nests deeper than the writer can take), or left out when it is not even UTF-8
// (no document can carry it). Encoding never fails because of it.
json rawSourceToJson(const std::string& raw)
{
    // An empty string and text that is not UTF-8 both become null, so the key is still present but
    // carries nothing.
    if (raw.empty() || !isValidUtf8(raw))
        return nullptr;
    try
    {
        // Parsed as a document of its own, so its depth is bounded while parsing; under "raw_source" it
        // sits one level deeper, which the check after takes into account.
        auto parsed = parseDocument(raw, "raw source", Trailing::Refused);
        // A value the parser accepted can still be too deep once it sits under "raw_source", so it
        // is then written as text instead.
        if (nestsTooDeeply(parsed))
            return raw;
        // Written as a value, it is serialised again by the writer, so the spacing and key order
        // of the original text are lost: { "b": 1, "a": [true, null] } comes back as
        // {"a":[true,null],"b":1}.
        return parsed;
    }
    catch (const json::exception&)
    {
        return raw; // not JSON
    }
    catch (const std::runtime_error&)
    {
        return raw; // nested far too deeply
    }
}

json encoderToJson(const Encoder& e)
{
    const auto& d = e.descriptor;
    // min, max and default are widened from float, so 0.3f is written with the digits of its
    // double value rather than as 0.3.
    json encoder = {
        {"index", e.index},
        {"param_id", d.id},
        {"display_name", d.displayName},
        {"short_name", d.shortName},
        {"min", static_cast<double>(d.min)},
        {"max", static_cast<double>(d.max)},
        {"default", static_cast<double>(d.defaultValue)},
        {"unit", d.unit},
        {"curve", d.curve},
        {"automatable", d.automatable},
        {"lockable", d.lockable},
    };
    // The default of -1 leaves the key out entirely. A reader that finds no member_index gives
    // back -1, so the round trip holds.
    if (e.memberIndex >= 0)
        encoder["member_index"] = e.memberIndex;
    return encoder;
}

json pagesToJson(const std::vector<Page>& pages)
{
    json list = json::array();
    for (const auto& page : pages)
    {
        json encoders = json::array();
        for (const auto& e : page.encoders)
            encoders.push_back(encoderToJson(e));
        list.push_back(
            {{"name", page.name}, {"short_name", page.shortName}, {"encoders", std::move(encoders)}});
    }
    return list;
}

json macrosToJson(const std::vector<Macro>& macros)
{
    json list = json::array();
    for (const auto& macro : macros)
    {
        json targets = json::array();
        for (const auto& t : macro.targets)
            targets.push_back({{"param_id", t.paramId}, {"depth", static_cast<double>(t.depth)}});
        list.push_back({{"name", macro.name}, {"targets", std::move(targets)}});
    }
    return list;
}

json normalizationToJson(const std::vector<NormalizationMapping>& mappings)
{
    json list = json::array();
    for (const auto& m : mappings)
        list.push_back({{"concept", m.conceptName},
                        {"source_param_id", nullIfEmpty(m.sourceParamId)},
                        {"source_param_name", nullIfEmpty(m.sourceParamName)},
                        {"confidence", static_cast<double>(m.confidence)}});
    // The list is wrapped in an object under "mappings", so no mappings writes {"mappings": []}
    // rather than an empty array.
    return {{"mappings", std::move(list)}};
}

const char* kindWord(TemplateKind kind)
{
    // Instrument breaks out to the word after the switch, so any value that matches no case is
    // also written as "instrument".
    switch (kind)
    {
    case TemplateKind::Fx:
        return "fx";
    case TemplateKind::FxChain:
        return "fx_chain";
    case TemplateKind::Instrument:
        break;
    }
    return "instrument";
}
} // namespace

json toJson(const VrenTemplate& t)
{
    const auto& cm = t.controlMapping;
    // schema_version is fixed at 1 whatever the template holds.
    json document = {
        {"schema_version", 1},
        {"template_id", t.templateId},
        {"kind", kindWord(t.kind)},
        {"public_name", t.publicName},
        {"identity", identityToJson(t.identity)},
        {"raw_source", rawSourceToJson(t.rawSource)},
        {"semantic_metadata",
         {{"category", t.semanticMetadata.category},
          {"subcategory", t.semanticMetadata.subcategory},
          {"tags", t.semanticMetadata.tags},
          {"character", t.semanticMetadata.character}}},
        {"normalization", normalizationToJson(t.normalization)},
        {"control_mapping",
         {{"voice_pages", pagesToJson(cm.voicePages)},
          {"fx_pages", pagesToJson(cm.fxPages)},
          {"chain_pages", pagesToJson(cm.chainPages)},
          {"macros", macrosToJson(cm.macros)}}},
        {"performance_hints", {{"favorites", t.favorites}, {"suggested_plock_lanes", t.suggestedPlockLanes}}},
        {"provenance",
         {{"source", t.provenance.source},
          {"source_version", nullIfEmpty(t.provenance.sourceVersion)},
          {"imported_at", nullIfEmpty(t.provenance.importedAt)},
          {"confidence", static_cast<double>(t.provenance.confidence)}}},
    };
    // An FxChain template gets a chain array even with no members, and any other kind gets one
    // only when it has members.
    if (t.kind == TemplateKind::FxChain || !t.chain.empty())
    {
        json chain = json::array();
        for (const auto& member : t.chain)
            chain.push_back({{"identity", identityToJson(member.identity)},
                             {"template_ref", nullIfEmpty(member.templateRef)}});
        document["chain"] = std::move(chain);
    }
    return document;
}

} // namespace vren::tmpl::detail
