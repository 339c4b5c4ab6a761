#pragma once

#include "PresetLibrary.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vren::library
{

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

/** Writes index/"plugin-index.json" atomically, as writeIndex writes the browser index: a card that JSON
    cannot carry is left out and counted in skipped; true when the file was written. */
[[nodiscard]] bool writePluginIndex(const std::vector<PluginCard>& cards, const LibraryPaths& paths,
                                    std::int32_t& skipped);
[[nodiscard]] bool writePluginIndex(const std::vector<PluginCard>& cards, const LibraryPaths& paths);

/** The cards of index/"plugin-index.json"; none when there is no file. Malformed JSON or wrong types
    raise the JSON library's errors. */
std::vector<PluginCard> readPluginIndex(const LibraryPaths& paths);

} // namespace vren::library
