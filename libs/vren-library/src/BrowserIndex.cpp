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

// The browser index is the largest file the application reads, and it reads it whenever a library is
// opened. Cards are built straight from the parser's events, with no document tree in between; the
// rules are those of the tree readers elsewhere: absent keys keep their defaults, unknown keys are
// skipped, a value of the wrong type raises the JSON library's type error.
class CardReader
{
public:
    std::vector<BrowserCard> cards;

    bool null() { return scalar("null"); }
    bool boolean(bool value)
    {
        if (!inField())
            return skipScalar("boolean");
        if (field == Field::Favorite || field == Field::SourceDependent)
        {
            (field == Field::Favorite ? card().favorite : card().sourceDependent) = value;
            return fieldDone();
        }
        return wrongType(expectedName(), "boolean");
    }
    bool number_integer(json::number_integer_t value) { return number(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return number(json(value)); }
    bool number_float(json::number_float_t value, const std::string&) { return number(json(value)); }
    bool string(std::string& value)
    {
        if (!inField())
            return skipScalar("string");
        if (field == Field::MacroLabel)
        {
            card().macros.back().label = std::move(value);
            return fieldDone();
        }
        if (auto* target = stringField())
        {
            *target = std::move(value);
            return fieldDone();
        }
        return wrongType(expectedName(), "string");
    }
    bool binary(json::binary_t&) { return scalar("binary"); }

    bool start_object(std::size_t)
    {
        if (skipping > 0 || unknownValue())
            return enterSkip();
        switch (state)
        {
        case State::Start:
            state = State::Root;
            return true;
        case State::InCards:
            cards.emplace_back();
            state = State::InCard;
            return true;
        case State::InMacros:
            card().macros.emplace_back();
            state = State::InMacro;
            return true;
        default:
            return wrongType(state == State::Start ? "object" : expectedName(), "object");
        }
    }
    bool end_object()
    {
        if (skipping > 0)
            return leaveSkip();
        if (state == State::InMacro)
            state = State::InMacros;
        else if (state == State::InCard)
            state = State::InCards;
        else if (state == State::Root)
            state = State::Done;
        return true;
    }
    bool start_array(std::size_t)
    {
        if (skipping > 0 || unknownValue())
            return enterSkip();
        if (state == State::Start)
            return wrongType("object", "array");
        if (state == State::Root && field == Field::Cards)
        {
            cards.clear(); // a repeated "cards" key: the last one counts
            state = State::InCards;
            field = Field::None;
            return true;
        }
        if (state == State::InCard && field == Field::Macros)
        {
            card().macros.clear();
            state = State::InMacros;
            field = Field::None;
            return true;
        }
        return wrongType(expectedName(), "array");
    }
    bool end_array()
    {
        if (skipping > 0)
            return leaveSkip();
        if (state == State::InMacros)
            state = State::InCard;
        else if (state == State::InCards)
            state = State::Root;
        return true;
    }
    bool key(std::string& name)
    {
        if (skipping > 0)
            return true;
        field = fieldFor(name);
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error)
    {
        throw error;
    }

private:
    enum class State
    {
        Start,
        Root,
        InCards,
        InCard,
        InMacros,
        InMacro,
        Done,
    };

    enum class Field
    {
        None,
        Unknown,
        Cards,
        PresetId,
        Title,
        Subtitle,
        ImageRef,
        Category,
        Character,
        Vendor,
        Product,
        Kind,
        Bank,
        Pack,
        Author,
        LoadMechanism,
        LoadRef,
        PluginPath,
        PluginFormat,
        PluginUniqueId,
        Favorite,
        SourceDependent,
        Macros,
        MacroParamIndex,
        MacroLabel,
    };

    Field fieldFor(std::string_view name) const
    {
        static const std::unordered_map<std::string_view, Field> cardFields{
            {"presetId", Field::PresetId},
            {"title", Field::Title},
            {"subtitle", Field::Subtitle},
            {"imageRef", Field::ImageRef},
            {"category", Field::Category},
            {"character", Field::Character},
            {"vendor", Field::Vendor},
            {"product", Field::Product},
            {"kind", Field::Kind},
            {"bank", Field::Bank},
            {"pack", Field::Pack},
            {"author", Field::Author},
            {"loadMechanism", Field::LoadMechanism},
            {"loadRef", Field::LoadRef},
            {"pluginPath", Field::PluginPath},
            {"pluginFormat", Field::PluginFormat},
            {"pluginUniqueId", Field::PluginUniqueId},
            {"favorite", Field::Favorite},
            {"sourceDependent", Field::SourceDependent},
            {"macros", Field::Macros},
        };
        switch (state)
        {
        case State::Root:
            return name == "cards" ? Field::Cards : Field::Unknown;
        case State::InCard:
        {
            const auto found = cardFields.find(name);
            return found == cardFields.end() ? Field::Unknown : found->second;
        }
        case State::InMacro:
            return name == "paramIndex" ? Field::MacroParamIndex
                   : name == "label"    ? Field::MacroLabel
                                        : Field::Unknown;
        default:
            return Field::Unknown;
        }
    }

    BrowserCard& card() { return cards.back(); }

    // A value is expected for a known key of a card, a macro or the root.
    bool inField() const
    {
        return skipping == 0 && field != Field::None && field != Field::Unknown &&
               (state == State::Root || state == State::InCard || state == State::InMacro);
    }
    bool unknownValue() const
    {
        return field == Field::Unknown && state != State::InCards && state != State::InMacros;
    }

    const char* expectedName() const
    {
        if (state == State::InCards || state == State::InMacros)
            return "object";
        switch (field)
        {
        case Field::Cards:
        case Field::Macros:
            return "array";
        case Field::Favorite:
        case Field::SourceDependent:
            return "boolean";
        case Field::MacroParamIndex:
            return "number";
        default:
            return "string";
        }
    }

    std::string* stringField()
    {
        auto& c = card();
        switch (field)
        {
        case Field::PresetId:
            return &c.presetId;
        case Field::Title:
            return &c.title;
        case Field::Subtitle:
            return &c.subtitle;
        case Field::ImageRef:
            return &c.imageRef;
        case Field::Category:
            return &c.category;
        case Field::Character:
            return &c.character;
        case Field::Vendor:
            return &c.vendor;
        case Field::Product:
            return &c.product;
        case Field::Kind:
            return &c.kind;
        case Field::Bank:
            return &c.bank;
        case Field::Pack:
            return &c.pack;
        case Field::Author:
            return &c.author;
        case Field::LoadMechanism:
            return &c.loadMechanism;
        case Field::LoadRef:
            return &c.loadRef;
        case Field::PluginPath:
            return &c.pluginPath;
        case Field::PluginFormat:
            return &c.pluginFormat;
        case Field::PluginUniqueId:
            return &c.pluginUniqueId;
        default:
            return nullptr;
        }
    }

    bool number(const json& value)
    {
        if (!inField())
            return skipScalar("number");
        if (field == Field::MacroParamIndex)
        {
            card().macros.back().paramIndex = toInt32(value);
            return fieldDone();
        }
        return wrongType(expectedName(), "number");
    }

    bool scalar(const char* type)
    {
        if (!inField())
            return skipScalar(type);
        return wrongType(expectedName(), type);
    }

    // A scalar where no known value is expected: inside a skipped value, for an unknown key, or an
    // element of the card or macro lists (which must be objects), or the whole document.
    bool skipScalar(const char* type)
    {
        if (skipping > 0)
            return true;
        if (state == State::Start)
            return wrongType("object", type);
        if (state == State::InCards || state == State::InMacros)
            return wrongType("object", type);
        field = Field::None;
        return true;
    }

    bool fieldDone()
    {
        field = Field::None;
        return true;
    }

    bool enterSkip()
    {
        ++skipping;
        return true;
    }

    bool leaveSkip()
    {
        if (--skipping == 0)
            field = Field::None;
        return true;
    }

    [[noreturn]] bool wrongType(const char* expected, const char* actual)
    {
        throw json::type_error::create(302, std::string("type must be ") + expected + ", but is " + actual,
                                       nullptr);
    }

    State state = State::Start;
    Field field = Field::None;
    std::size_t skipping = 0;
};

PluginCard pluginCardFromJson(const json& o)
{
    PluginCard c;
    c.pluginId = readString(o, "pluginId", {});
    c.vendor = readString(o, "vendor", {});
    c.product = readString(o, "product", {});
    c.type = readString(o, "type", "instrument");
    c.imageRef = readString(o, "imageRef", {});
    c.presetCount = readInt(o, "presetCount", 0);
    c.categories = readStringArray(o, "categories");
    c.source = readString(o, "source", "nks");
    c.path = readString(o, "path", {});
    c.format = readString(o, "format", {});
    c.uniqueId = readString(o, "uniqueId", {});
    return c;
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
    const auto text = readOptionalFile(paths.index / "browser-index.json");
    if (!text)
        return {};
    CardReader reader;
    json::sax_parse(*text, &reader, json::input_format_t::json, false);
    return std::move(reader.cards);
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
    std::vector<PluginCard> cards;
    const auto text = readOptionalFile(paths.index / "plugin-index.json");
    if (!text)
        return cards;
    const auto document = parseFirstValue(*text);
    if (const auto* plugins = member(document, "plugins"))
        for (const auto& element : requireArray(*plugins))
            cards.push_back(pluginCardFromJson(element));
    return cards;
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
