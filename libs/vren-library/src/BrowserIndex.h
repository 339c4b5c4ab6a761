#pragma once

#include "PresetLibrary.h"

#include <cstdint>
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

/** Writes index/"browser-index.json" atomically, so a reader never sees half a file. A card that JSON
    cannot carry (a name or path that is not valid UTF-8) is left out and counted in skipped; the others are
    written. Silent: true when the file was written, false when the write failed (the index folder
    missing, say), and then any previous index is left as it was. */
[[nodiscard]] bool writeIndex(const std::vector<BrowserCard>& cards, const LibraryPaths& paths,
                              std::int32_t& skipped);
[[nodiscard]] bool writeIndex(const std::vector<BrowserCard>& cards, const LibraryPaths& paths);

/** The cards of index/"browser-index.json"; none when there is no file. Malformed JSON or wrong types
    raise the JSON library's errors. */
std::vector<BrowserCard> readIndex(const LibraryPaths& paths);

} // namespace vren::library
