#pragma once

#include "PresetLibrary.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vren::library
{

/** One macro offered for a preset: the plugin parameter it drives and its label. */
struct BrowserMacro
{
    std::int32_t paramIndex = 0;
    std::string label;

    friend bool operator==(const BrowserMacro&, const BrowserMacro&) = default;
};

/** One preset as the browser sees it: everything shown and everything loading needs. */
struct BrowserCard
{
    std::string presetId;
    std::string title;
    std::string subtitle;
    std::string imageRef;
    std::string category;
    std::string character;
    std::string vendor;
    std::string product;
    bool favorite = false;
    std::string kind;
    std::string bank;
    std::string pack;
    std::string author;
    std::string loadMechanism;
    std::string loadRef;
    bool sourceDependent = false;
    std::string pluginPath;
    std::string pluginFormat;
    std::string pluginUniqueId;
    std::vector<BrowserMacro> macros;

    friend bool operator==(const BrowserCard&, const BrowserCard&) = default;
};

/** One plugin a library knows of, from its presets, the installed-plugin scan, or both. */
struct PluginCard
{
    std::string pluginId;
    std::string vendor;
    std::string product;
    std::string type;
    std::string imageRef;
    std::int32_t presetCount = 0;
    std::vector<std::string> categories;
    std::string source;
    std::string path;
    std::string format;
    std::string uniqueId;

    friend bool operator==(const PluginCard&, const PluginCard&) = default;
};

struct BuiltIndex
{
    std::vector<BrowserCard> cards;
    std::vector<PluginCard> plugins;
};

/** Writes index/"browser-index.json" atomically, so a reader never sees half a file; a failed write
    (the index folder missing, say) is silent. */
void writeIndex(const std::vector<BrowserCard>& cards, const LibraryPaths& paths);

/** The cards of index/"browser-index.json"; none when there is no file. Malformed JSON or wrong types
    raise the JSON library's errors. */
std::vector<BrowserCard> readIndex(const LibraryPaths& paths);

void writePluginIndex(const std::vector<PluginCard>& cards, const LibraryPaths& paths);
std::vector<PluginCard> readPluginIndex(const LibraryPaths& paths);

/** Turns the library's presets, templates, artwork manifest and plugin registry into both indexes. */
BuiltIndex buildIndex(const LibraryPaths& paths);

namespace detail
{
/** A key ending in "v" and digits loses the digits, so artwork for version 2 serves version 3. */
std::string foldVersion(const std::string& s);

std::string findAsset(const std::map<std::string, std::string>& exact,
                      const std::map<std::string, std::string>& folded, const std::string& key);
} // namespace detail

} // namespace vren::library
