#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>

/** Where the user located plugins the library could not resolve, keyed by plugin key (assetSlug of
    vendor and product), kept in "plugin-paths.json" in the support folder. Message thread only. */
class PluginPathCache
{
public:
    /** Loads supportFolder/"plugin-paths.json" if it exists; a missing file is created by the first put. */
    explicit PluginPathCache(const juce::File& supportFolder);

    /** Replaces the map with the file's entries; a missing or malformed file gives none. */
    void load();
    /** Rewrites the whole file atomically; false when it could not (the next change tries again). */
    bool save() const;

    /** The cached location when something still exists there (bundles are folders). */
    std::optional<juce::File> resolve(const std::string& key) const;
    /** Remembers the location (at once, for this run) and keeps it in the file; false when the file could not
        be written. */
    bool put(const std::string& key, const juce::File& location);

    /** The file the cache is kept in. */
    const juce::File& file() const noexcept { return settingsFile; }
    /** Every located plugin: plugin key to the path where it was located. */
    const std::map<std::string, std::string>& entries() const noexcept { return cached; }

private:
    juce::File settingsFile;
    std::map<std::string, std::string> cached;
};
