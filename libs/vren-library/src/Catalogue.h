#pragma once

#include "BrowserIndex.h"
#include "PluginIndex.h"

#include <filesystem>
#include <vector>

namespace vren::library
{

/** A library as the browsers show it: its preset cards and its plugin cards, read together. Made once per
    load and never changed after, so any thread may read a shared one. */
struct Catalogue
{
    std::filesystem::path root;
    std::vector<BrowserCard> presets;
    std::vector<PluginCard> plugins;
    /** An index that is there but could not be read (unreadable, malformed, over its limit): no cards from
        it. An absent index is only a library with nothing in it yet. */
    bool presetsUnreadable = false;
    bool pluginsUnreadable = false;
};

/** Reads both indexes of the library at root. Never throws for what the files hold. Any thread. */
Catalogue readCatalogue(const std::filesystem::path& root);

} // namespace vren::library
