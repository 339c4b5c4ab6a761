#pragma once

#include "BrowserIndex.h"
#include "PluginIndex.h"
#include "PresetLibrary.h"

#include <map>
#include <string>
#include <vector>

namespace vren::library
{

struct BuiltIndex
{
    std::vector<BrowserCard> cards;
    std::vector<PluginCard> plugins;
};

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
