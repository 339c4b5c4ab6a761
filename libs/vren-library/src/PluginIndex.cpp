/*
 * Converts plugin cards to and from JSON objects and writes or reads index/"plugin-index.json".
 * Writing builds a document with schema_version 1 and a "plugins" array; reading accepts trailing
 * content, gives no cards when the file is absent or has no "plugins" member, and builds a card
 * from each array element.
 */
#include "PluginIndex.h"

#include "JsonFields.h"

namespace vren::library
{

using namespace storage::jsonio;

namespace
{
PluginCard pluginCardFromJson(const json& o)
{
    PluginCard c;
    c.pluginId = readString(o, "pluginId", {});
    c.vendor = readString(o, "vendor", {});
    c.product = readString(o, "product", {});
    // "instrument" and "nks" are the fallbacks given for type and source, matching what buildIndex
    // gives a preset-derived card.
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
} // namespace

bool writePluginIndex(const std::vector<PluginCard>& cards, const LibraryPaths& paths, std::int32_t& skipped)
{
    // Cards that cannot be written are left out of the array and counted in skipped by
    // writableArray.
    auto list = writableArray(cards, pluginCardToJson, skipped);
    return tryWriteDocumentFile(paths.index / "plugin-index.json",
                                {{"schema_version", 1}, {"plugins", std::move(list)}});
}

// The count of skipped cards is discarded here; only whether the file was written is returned.
bool writePluginIndex(const std::vector<PluginCard>& cards, const LibraryPaths& paths)
{
    std::int32_t skipped = 0;
    return writePluginIndex(cards, paths, skipped);
}

std::vector<PluginCard> readPluginIndex(const LibraryPaths& paths)
{
    std::vector<PluginCard> cards;
    // The read is bounded by the plugin index size limit.
    const auto text = readOptionalFile(paths.index / "plugin-index.json", storage::limits::pluginIndexBytes);
    if (!text)
        return cards;
    const auto document = parseDocument(*text, "plugin index", Trailing::Ignored);
    if (const auto* plugins = member(document, "plugins"))
        for (const auto& element : requireArray(*plugins))
            cards.push_back(pluginCardFromJson(element));
    return cards;
}

} // namespace vren::library
