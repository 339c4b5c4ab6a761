/*
 * Builds the browser cards and plugin cards of a library from its presets folder, templates,
 * artwork manifest and plugin registry. buildIndex reads the manifest into two artwork maps, then
 * loads each preset into a card, gives it artwork and macros, and tallies it into a per-plugin
 * aggregate keyed by asset slug. The aggregates become plugin cards, registry entries are merged
 * in or appended, and the plugin list is sorted by vendor and product. Last, backFill copies the
 * plugin path, format and unique id back onto the preset cards, so it must run after
 * mergeRegistry.
 */
#include "IndexBuilder.h"

#include "AssetImporter.h"
#include "FileNames.h"
#include "PluginRegistry.h"
#include "PresetIO.h"
#include "TemplateIO.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

namespace vren::library
{

namespace fs = std::filesystem;

namespace
{
using ImageMap = std::map<std::string, std::string>;

// Running totals for one vendor and product slug. The first preset tallied under a slug supplies
// vendor, product and imageRef; later ones only add counts and categories.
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

// Puts the separator between words but never before the first; an empty list gives an empty
// string.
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

// Joins both names with the separator only when both are present; otherwise the one that is
// present, or empty when neither is.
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
    // strtol sets errno only on failure, so it is cleared first; a leftover ERANGE from an earlier
    // call would otherwise reject a valid number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(id.c_str(), &end, 10);
    // Where long is 64 bits, strtol reports no ERANGE for 3000000000, so the explicit bounds catch
    // it. Trailing text is ignored: "12abc" gives 12, " -7" gives -7, and "abc" gives nothing
    // because end stays at the start.
    if (end == id.c_str() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Macros come from the first page only, in encoder order, and at most eight are taken.
std::vector<BrowserMacro> macrosOfPages(const std::vector<tmpl::Page>& pages)
{
    std::vector<BrowserMacro> macros;
    if (pages.empty())
        return macros;
    for (const auto& encoder : pages.front().encoders)
    {
        // The cap counts kept macros only, so encoders skipped for an empty or non-numeric id do
        // not use up a slot.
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
// kept. A template that is missing or fails to load gives no macros, exactly as loading it per card would;
// so does a reference that is not a bare name, which would reach outside the templates folder.
class TemplateMacros
{
public:
    explicit TemplateMacros(fs::path folder) : templates(std::move(folder)) {}

    // A failed load is cached as two empty lists, so a bad template is tried once per build. The
    // returned reference stays valid because insertion into an unordered_map does not move
    // existing elements; the caller copies the list.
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
        // Both the bare reference and the name with ".json" added must pass, so the composed path
        // stays directly inside the templates folder.
        if (!storage::isBareFileName(ref) || !storage::isBareFileName(ref + ".json"))
            return {};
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

// emplace keeps the first manifest entry for a key in both maps, so when several versions fold to
// one key, the earliest listed artwork serves them all.
void readImageMaps(const LibraryPaths& paths, ImageMap& exact, ImageMap& folded)
{
    for (const auto& entry : asset::readManifest(paths.assets / "manifest.json").entries)
    {
        // The reference is read as a path below the assets folder; one that leaves it is no artwork.
        if (!storage::isConfinedRelativePath(entry.ref))
            continue;
        const auto key = asset::assetSlug(entry.vendor, entry.product);
        const auto reference = "assets/" + entry.ref;
        exact.emplace(key, reference);
        folded.emplace(detail::foldVersion(key), reference);
    }
}

// Plugin identity wins over the metadata vendor and product. imageRef and macros are left empty
// here and filled by buildIndex.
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
    // The reference is read as a path below the library folder when the preset is loaded.
    if (storage::isConfinedRelativePath(d.loadRef))
        card.loadRef = d.loadRef;
    card.sourceDependent = d.sourceDependent;
    return card;
}

void addCategory(std::vector<std::string>& categories, const std::string& category)
{
    if (!category.empty() && std::find(categories.begin(), categories.end(), category) == categories.end())
        categories.push_back(category);
}

// An Fx preset counts as an effect and every other kind as an instrument. The category list comes
// from the category pairs, or from the single category when there are none, with empties and
// duplicates dropped in first-seen order.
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

// Moves the strings out of the aggregates, so aggs must not be read afterwards. The cards come out
// in map key order.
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
        // A tie, such as one effect and one instrument, makes the plugin an instrument.
        card.type = agg.effectCount > agg.instrumentCount ? "fx" : "instrument";
        card.presetCount = agg.presetCount;
        card.categories = std::move(agg.categories);
        card.source = "nks";
        plugins.push_back(std::move(card));
    }
    return plugins;
}

// Preset-derived cards are found by the slug of their normalized vendor. A matching registry entry
// marks that card "both" and gives it path, format and unique id; a later entry with the same key
// overwrites them.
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
        // A second registry entry that matches no preset card under the same key is dropped, so
        // only the first is appended.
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

// Looks preset cards up by the raw-vendor slug, the same key pluginCardsFrom used as pluginId. The
// pointers stay valid because plugins is not changed while the map is used. With duplicate ids the
// last plugin wins.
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

// Only trailing digits right after a "v" are cut: "synthv3" gives "synthv", "v2" gives "v", while
// "synth3", "123" and "synth" come back unchanged.
std::string foldVersion(const std::string& s)
{
    auto digitsStart = s.size();
    while (digitsStart > 0 && s[digitsStart - 1] >= '0' && s[digitsStart - 1] <= '9')
        --digitsStart;
    if (digitsStart == s.size() || digitsStart == 0 || s[digitsStart - 1] != 'v')
        return s;
    return s.substr(0, digitsStart);
}

// An exact key wins. Otherwise the folded key is tried, so "synthv3" finds artwork stored under
// "synthv2" through their shared "synthv".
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

BuiltIndex buildIndex(const LibraryPaths& paths)
{
    ImageMap exact, folded;
    readImageMaps(paths, exact, folded);

    BuiltIndex built;
    std::map<std::string, Agg> aggs;
    TemplateMacros templateMacros(paths.templates);
    std::error_code error;
    // A directory error ends the loop quietly, and the index is built from the presets read so
    // far, in directory order.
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
        // imageRef is set before tally because the first card of a slug gives the plugin card its
        // artwork.
        card.imageRef = detail::findAsset(exact, folded, asset::assetSlug(card.vendor, card.product));
        if (!d.templateRef.empty())
            card.macros = templateMacros.forPreset(d.templateRef, d.kind);
        tally(aggs, card, d);
        built.cards.push_back(std::move(card));
    }

    built.plugins = pluginCardsFrom(aggs);
    mergeRegistry(paths, built.plugins, exact, folded);
    // The sort is stable, so plugins with equal vendor and product keep their order, with
    // preset-derived cards before the registry-only ones appended after them.
    std::stable_sort(built.plugins.begin(), built.plugins.end(),
                     [](const auto& a, const auto& b)
                     { return std::tie(a.vendor, a.product) < std::tie(b.vendor, b.product); });
    backFill(built.cards, built.plugins);
    return built;
}

} // namespace vren::library
