#include "BrowserIndex.h"

#include "AssetImporter.h"
#include "JsonFields.h"
#include "PluginRegistry.h"
#include "PresetIO.h"
#include "TemplateIO.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <set>
#include <unordered_map>

namespace vren::library
{

namespace fs = std::filesystem;
using namespace project::jsonio;

namespace
{
// ---- reading cards -------------------------------------------------------------------------------
// Each object's members are walked once and dispatched by key, and strings are moved out of the parsed
// document: reading an index costs little more than parsing it.

std::string takeString(json& value)
{
    if (!value.is_string())
        typeError(value, "string");
    return std::move(value.get_ref<std::string&>());
}

bool takeBool(const json& value)
{
    if (!value.is_boolean())
        typeError(value, "boolean");
    return value.get<bool>();
}

std::vector<std::string> takeStrings(json& value)
{
    std::vector<std::string> strings;
    strings.reserve(requireArray(value).size());
    for (auto& element : value)
        strings.push_back(takeString(element));
    return strings;
}

template <class Record>
using Setter = void (*)(Record&, json&);

template <class Record>
Record takeRecord(json& object, const std::unordered_map<std::string_view, Setter<Record>>& setters,
                  Record record)
{
    requireObject(object);
    for (auto& [key, value] : object.get_ref<json::object_t&>())
        if (const auto found = setters.find(key); found != setters.end())
            found->second(record, value);
    return record;
}

#define OLVAR_STRING_FIELD(Record, key, field)                                                               \
    {                                                                                                        \
        key, [](Record& r, json& v) { r.field = takeString(v); }                                             \
    }

BrowserMacro takeMacro(json& object)
{
    static const std::unordered_map<std::string_view, Setter<BrowserMacro>> setters{
        {"paramIndex", [](BrowserMacro& m, json& v) { m.paramIndex = toInt32(v); }},
        OLVAR_STRING_FIELD(BrowserMacro, "label", label),
    };
    return takeRecord(object, setters, BrowserMacro{});
}

BrowserCard takeCard(json& object)
{
    static const std::unordered_map<std::string_view, Setter<BrowserCard>> setters{
        OLVAR_STRING_FIELD(BrowserCard, "presetId", presetId),
        OLVAR_STRING_FIELD(BrowserCard, "title", title),
        OLVAR_STRING_FIELD(BrowserCard, "subtitle", subtitle),
        OLVAR_STRING_FIELD(BrowserCard, "imageRef", imageRef),
        OLVAR_STRING_FIELD(BrowserCard, "category", category),
        OLVAR_STRING_FIELD(BrowserCard, "character", character),
        OLVAR_STRING_FIELD(BrowserCard, "vendor", vendor),
        OLVAR_STRING_FIELD(BrowserCard, "product", product),
        OLVAR_STRING_FIELD(BrowserCard, "kind", kind),
        OLVAR_STRING_FIELD(BrowserCard, "bank", bank),
        OLVAR_STRING_FIELD(BrowserCard, "pack", pack),
        OLVAR_STRING_FIELD(BrowserCard, "author", author),
        OLVAR_STRING_FIELD(BrowserCard, "loadMechanism", loadMechanism),
        OLVAR_STRING_FIELD(BrowserCard, "loadRef", loadRef),
        OLVAR_STRING_FIELD(BrowserCard, "pluginPath", pluginPath),
        OLVAR_STRING_FIELD(BrowserCard, "pluginFormat", pluginFormat),
        OLVAR_STRING_FIELD(BrowserCard, "pluginUniqueId", pluginUniqueId),
        {"favorite", [](BrowserCard& c, json& v) { c.favorite = takeBool(v); }},
        {"sourceDependent", [](BrowserCard& c, json& v) { c.sourceDependent = takeBool(v); }},
        {"macros",
         [](BrowserCard& c, json& v)
         {
             c.macros.reserve(requireArray(v).size());
             for (auto& element : v)
                 c.macros.push_back(takeMacro(element));
         }},
    };
    return takeRecord(object, setters, BrowserCard{});
}

PluginCard takePluginCard(json& object)
{
    static const std::unordered_map<std::string_view, Setter<PluginCard>> setters{
        OLVAR_STRING_FIELD(PluginCard, "pluginId", pluginId),
        OLVAR_STRING_FIELD(PluginCard, "vendor", vendor),
        OLVAR_STRING_FIELD(PluginCard, "product", product),
        OLVAR_STRING_FIELD(PluginCard, "type", type),
        OLVAR_STRING_FIELD(PluginCard, "imageRef", imageRef),
        OLVAR_STRING_FIELD(PluginCard, "source", source),
        OLVAR_STRING_FIELD(PluginCard, "path", path),
        OLVAR_STRING_FIELD(PluginCard, "format", format),
        OLVAR_STRING_FIELD(PluginCard, "uniqueId", uniqueId),
        {"presetCount", [](PluginCard& c, json& v) { c.presetCount = toInt32(v); }},
        {"categories", [](PluginCard& c, json& v) { c.categories = takeStrings(v); }},
    };
    PluginCard defaults;
    defaults.type = "instrument";
    defaults.source = "nks";
    return takeRecord(object, setters, std::move(defaults));
}

#undef OLVAR_STRING_FIELD

// The array under key of the index file, parsed; empty when there is no file or no such key.
template <class Take>
auto readList(const fs::path& file, const char* key, Take&& take)
{
    std::vector<decltype(take(std::declval<json&>()))> items;
    const auto text = readOptionalFile(file);
    if (!text)
        return items;
    auto document = parseFirstValue(*text);
    requireObject(document);
    const auto list = document.find(key);
    if (list == document.end())
        return items;
    items.reserve(requireArray(*list).size());
    for (auto& element : *list)
        items.push_back(take(element));
    return items;
}

// ---- writing cards -------------------------------------------------------------------------------

json cardToJson(const BrowserCard& c)
{
    json macros = json::array();
    for (const auto& m : c.macros)
        macros.push_back({{"paramIndex", m.paramIndex}, {"label", m.label}});
    return {
        {"presetId", c.presetId},
        {"title", c.title},
        {"subtitle", c.subtitle},
        {"imageRef", c.imageRef},
        {"category", c.category},
        {"character", c.character},
        {"vendor", c.vendor},
        {"product", c.product},
        {"favorite", c.favorite},
        {"kind", c.kind},
        {"bank", c.bank},
        {"pack", c.pack},
        {"author", c.author},
        {"loadMechanism", c.loadMechanism},
        {"loadRef", c.loadRef},
        {"sourceDependent", c.sourceDependent},
        {"pluginPath", c.pluginPath},
        {"pluginFormat", c.pluginFormat},
        {"pluginUniqueId", c.pluginUniqueId},
        {"macros", std::move(macros)},
    };
}

json pluginCardToJson(const PluginCard& c)
{
    return {
        {"pluginId", c.pluginId},
        {"vendor", c.vendor},
        {"product", c.product},
        {"type", c.type},
        {"imageRef", c.imageRef},
        {"presetCount", c.presetCount},
        {"categories", c.categories},
        {"source", c.source},
        {"path", c.path},
        {"format", c.format},
        {"uniqueId", c.uniqueId},
    };
}

// ---- building ------------------------------------------------------------------------------------

using ImageMap = std::map<std::string, std::string>;

struct Agg
{
    std::string vendor;
    std::string product;
    std::string imageRef;
    std::int32_t presetCount = 0;
    std::int32_t instrumentCount = 0;
    std::int32_t effectCount = 0;
    std::vector<std::string> categories;
};

std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const auto& w : words)
    {
        if (!text.empty())
            text += " \xc2\xb7 ";
        text += w;
    }
    return text;
}

std::string subtitleOf(const std::string& vendor, const std::string& product)
{
    if (!vendor.empty() && !product.empty())
        return vendor + " \xc2\xb7 " + product;
    return vendor.empty() ? product : vendor;
}

// A decimal integer read the way std::stoi reads it; nothing when there is no number or it leaves the
// 32-bit range.
std::optional<std::int32_t> parameterNumber(const std::string& id)
{
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(id.c_str(), &end, 10);
    if (end == id.c_str() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::vector<BrowserMacro> macrosOfPages(const std::vector<tmpl::Page>& pages)
{
    std::vector<BrowserMacro> macros;
    if (pages.empty())
        return macros;
    for (const auto& encoder : pages.front().encoders)
    {
        if (macros.size() == 8)
            break;
        if (encoder.descriptor.id.empty())
            continue;
        if (const auto number = parameterNumber(encoder.descriptor.id))
            macros.push_back({*number, encoder.descriptor.displayName});
    }
    return macros;
}

// Templates are shared by many presets: each is loaded once per build and its two possible macro lists
// kept. A template that is missing or fails to load gives no macros, exactly as loading it per card would.
class TemplateMacros
{
public:
    explicit TemplateMacros(fs::path folder) : templates(std::move(folder)) {}

    const std::vector<BrowserMacro>& forPreset(const std::string& ref, preset::PresetKind kind)
    {
        auto found = cache.find(ref);
        if (found == cache.end())
            found = cache.emplace(ref, load(ref)).first;
        return kind == preset::PresetKind::Fx ? found->second.fx : found->second.voice;
    }

private:
    struct Lists
    {
        std::vector<BrowserMacro> voice;
        std::vector<BrowserMacro> fx;
    };

    Lists load(const std::string& ref) const
    {
        try
        {
            const auto path = templates / (ref + ".json");
            if (!fs::exists(path))
                return {};
            const auto file = tmpl::load(path);
            return {macrosOfPages(file.tmpl.controlMapping.voicePages),
                    macrosOfPages(file.tmpl.controlMapping.fxPages)};
        }
        catch (...)
        {
            return {};
        }
    }

    fs::path templates;
    std::unordered_map<std::string, Lists> cache;
};

void readImageMaps(const LibraryPaths& paths, ImageMap& exact, ImageMap& folded)
{
    for (const auto& entry : asset::readManifest(paths.assets / "manifest.json").entries)
    {
        const auto key = asset::assetSlug(entry.vendor, entry.product);
        const auto reference = "assets/" + entry.ref;
        exact.emplace(key, reference);
        folded.emplace(detail::foldVersion(key), reference);
    }
}

BrowserCard cardFor(const preset::PresetDefinition& d)
{
    BrowserCard card;
    card.presetId = d.presetId;
    card.title = d.browser.displayName.empty() ? d.name : d.browser.displayName;
    card.vendor = d.pluginIdentity.vendor.empty() ? d.metadata.vendor : d.pluginIdentity.vendor;
    card.product = d.pluginIdentity.product.empty() ? d.metadata.product : d.pluginIdentity.product;
    card.subtitle = subtitleOf(card.vendor, card.product);
    card.category = d.metadata.category;
    card.character = joined(d.metadata.character);
    card.favorite = d.browser.favorite;
    card.kind = d.kind == preset::PresetKind::Fx ? "fx" : "instrument";
    card.bank = d.metadata.bank;
    card.pack = d.metadata.pack;
    card.author = d.metadata.author;
    card.loadMechanism = d.loadMechanism;
    card.loadRef = d.loadRef;
    card.sourceDependent = d.sourceDependent;
    return card;
}

void addCategory(std::vector<std::string>& categories, const std::string& category)
{
    if (!category.empty() && std::find(categories.begin(), categories.end(), category) == categories.end())
        categories.push_back(category);
}

void tally(std::map<std::string, Agg>& aggs, const BrowserCard& card, const preset::PresetDefinition& d)
{
    auto& agg = aggs[asset::assetSlug(card.vendor, card.product)];
    if (agg.presetCount == 0)
    {
        agg.vendor = card.vendor;
        agg.product = card.product;
        agg.imageRef = card.imageRef;
    }
    ++agg.presetCount;
    ++(d.kind == preset::PresetKind::Fx ? agg.effectCount : agg.instrumentCount);
    if (d.metadata.categories.empty())
        addCategory(agg.categories, d.metadata.category);
    else
        for (const auto& pair : d.metadata.categories)
            addCategory(agg.categories, pair.category);
}

std::vector<PluginCard> pluginCardsFrom(std::map<std::string, Agg>& aggs)
{
    std::vector<PluginCard> plugins;
    plugins.reserve(aggs.size());
    for (auto& [key, agg] : aggs)
    {
        PluginCard card;
        card.pluginId = key;
        card.vendor = std::move(agg.vendor);
        card.product = std::move(agg.product);
        card.imageRef = std::move(agg.imageRef);
        card.type = agg.effectCount > agg.instrumentCount ? "fx" : "instrument";
        card.presetCount = agg.presetCount;
        card.categories = std::move(agg.categories);
        card.source = "nks";
        plugins.push_back(std::move(card));
    }
    return plugins;
}

void mergeRegistry(const LibraryPaths& paths, std::vector<PluginCard>& plugins, const ImageMap& exact,
                   const ImageMap& folded)
{
    std::map<std::string, std::size_t> positions;
    for (std::size_t i = 0; i < plugins.size(); ++i)
        positions[asset::assetSlug(registry::normalizeVendor(plugins[i].vendor), plugins[i].product)] = i;

    std::set<std::string> seen;
    for (const auto& e : registry::readRegistry(paths.registry / "plugins.json"))
    {
        const auto vendor = registry::normalizeVendor(e.vendor);
        auto key = asset::assetSlug(vendor, e.product);
        if (const auto found = positions.find(key); found != positions.end())
        {
            auto& card = plugins[found->second];
            card.source = "both";
            card.path = e.path;
            card.format = e.format;
            card.uniqueId = e.uniqueId;
            continue;
        }
        if (!seen.insert(key).second)
            continue;
        PluginCard card;
        card.imageRef = detail::findAsset(exact, folded, key);
        card.pluginId = std::move(key);
        card.vendor = vendor;
        card.product = e.product;
        card.type = e.kind.empty() ? "unknown" : e.kind;
        if (!e.category.empty())
            card.categories.push_back(e.category);
        card.source = "vst3_scan";
        card.path = e.path;
        card.format = e.format;
        card.uniqueId = e.uniqueId;
        plugins.push_back(std::move(card));
    }
}

void backFill(std::vector<BrowserCard>& cards, const std::vector<PluginCard>& plugins)
{
    std::unordered_map<std::string, const PluginCard*> byId;
    byId.reserve(plugins.size());
    for (const auto& plugin : plugins)
        byId[plugin.pluginId] = &plugin;
    for (auto& card : cards)
    {
        const auto found = byId.find(asset::assetSlug(card.vendor, card.product));
        if (found == byId.end())
            continue;
        card.pluginPath = found->second->path;
        card.pluginFormat = found->second->format;
        card.pluginUniqueId = found->second->uniqueId;
    }
}
} // namespace

namespace detail
{

std::string foldVersion(const std::string& s)
{
    auto digitsStart = s.size();
    while (digitsStart > 0 && s[digitsStart - 1] >= '0' && s[digitsStart - 1] <= '9')
        --digitsStart;
    if (digitsStart == s.size() || digitsStart == 0 || s[digitsStart - 1] != 'v')
        return s;
    return s.substr(0, digitsStart);
}

std::string findAsset(const std::map<std::string, std::string>& exact,
                      const std::map<std::string, std::string>& folded, const std::string& key)
{
    if (const auto found = exact.find(key); found != exact.end())
        return found->second;
    if (const auto found = folded.find(foldVersion(key)); found != folded.end())
        return found->second;
    return {};
}

} // namespace detail

void writeIndex(const std::vector<BrowserCard>& cards, const LibraryPaths& paths)
{
    json list = json::array();
    list.get_ref<json::array_t&>().reserve(cards.size());
    for (const auto& card : cards)
        list.push_back(cardToJson(card));
    (void)tryWriteDocumentFile(paths.index / "browser-index.json",
                               {{"schema_version", 5}, {"cards", std::move(list)}});
}

std::vector<BrowserCard> readIndex(const LibraryPaths& paths)
{
    return readList(paths.index / "browser-index.json", "cards", takeCard);
}

void writePluginIndex(const std::vector<PluginCard>& cards, const LibraryPaths& paths)
{
    json list = json::array();
    for (const auto& card : cards)
        list.push_back(pluginCardToJson(card));
    (void)tryWriteDocumentFile(paths.index / "plugin-index.json",
                               {{"schema_version", 1}, {"plugins", std::move(list)}});
}

std::vector<PluginCard> readPluginIndex(const LibraryPaths& paths)
{
    return readList(paths.index / "plugin-index.json", "plugins", takePluginCard);
}

BuiltIndex buildIndex(const LibraryPaths& paths)
{
    ImageMap exact, folded;
    readImageMaps(paths, exact, folded);

    BuiltIndex built;
    std::map<std::string, Agg> aggs;
    TemplateMacros templateMacros(paths.templates);
    std::error_code error;
    for (fs::directory_iterator it(paths.presets, error), end; !error && it != end; it.increment(error))
    {
        if (it->path().extension() != ".json")
            continue;
        preset::PresetDefinition d;
        try
        {
            d = preset::load(it->path()).definition;
        }
        catch (...)
        {
            continue; // a preset that does not load is left out of the index
        }
        auto card = cardFor(d);
        card.imageRef = detail::findAsset(exact, folded, asset::assetSlug(card.vendor, card.product));
        if (!d.templateRef.empty())
            card.macros = templateMacros.forPreset(d.templateRef, d.kind);
        tally(aggs, card, d);
        built.cards.push_back(std::move(card));
    }

    built.plugins = pluginCardsFrom(aggs);
    mergeRegistry(paths, built.plugins, exact, folded);
    std::stable_sort(built.plugins.begin(), built.plugins.end(),
                     [](const auto& a, const auto& b)
                     { return std::tie(a.vendor, a.product) < std::tie(b.vendor, b.product); });
    backFill(built.cards, built.plugins);
    return built;
}

} // namespace vren::library
