/*
 * Keeps plugin keys mapped to located paths in memory, filled from "plugin-paths.json" and
 * rewritten whole by each put. The disk is consulted again only to check that a location still
 * exists.
 */
#include "PluginPathCache.h"

#include "LocalSettingsText.h"
#include "SettingsFile.h"

PluginPathCache::PluginPathCache(const juce::File& supportFolder)
    : settingsFile(supportFolder.getChildFile("plugin-paths.json"))
{
    load();
}

void PluginPathCache::load()
{
    cached = vren::storage::settings::readPluginPaths(vren::hosting::settings_file::pathOf(settingsFile));
}

bool PluginPathCache::save() const
{
    return vren::hosting::settings_file::write(settingsFile,
                                               vren::storage::settings::pluginPathsText(cached));
}

std::optional<juce::File> PluginPathCache::resolve(const std::string& key) const
{
    const auto found = cached.find(key);
    // An empty stored path counts as no entry.
    if (found == cached.end() || found->second.empty())
        return std::nullopt;
    juce::File location(juce::String(found->second));
    // Bundles are folders, so exists, not existsAsFile, decides whether the location is still
    // good.
    return location.exists() ? std::optional<juce::File>(location) : std::nullopt;
}

bool PluginPathCache::put(const std::string& key, const juce::File& location)
{
    // The entry is updated before the save, so the location is usable for this run even if the
    // write fails.
    cached[key] = location.getFullPathName().toStdString();
    return save();
}
