#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vren::registry
{

/** One plugin file found by the scan of installed plugins. */
struct PluginRegistryEntry
{
    std::string registryId;
    std::string format = "vst3";
    std::string path;
    std::string vendor;
    std::string product;
    std::string uniqueId;
    std::string version;
    std::string kind = "unknown";
    std::string architecture;
    std::string category;
    std::string discoveredAt;
    std::string updatedAt;
    bool resolved = true;
    std::string source = "vst3_scan";

    friend bool operator==(const PluginRegistryEntry&, const PluginRegistryEntry&) = default;
};

/** A scanned vendor name without its company suffixes ("Company GmbH" → "Company"), so it meets the
    vendor name presets use. Letter case is kept; a single word is never shortened. */
std::string normalizeVendor(const std::string& name);

/** Writes the registry file atomically, creating its folder. An entry that JSON cannot carry (a plugin
    path or name that is not valid UTF-8) is left out and counted in skipped; the others are written.
    Silent: true when the file was written, false when the folder or the file could not be, and then any
    previous registry is left as it was. */
[[nodiscard]] bool writeRegistry(const std::vector<PluginRegistryEntry>& entries,
                                 const std::filesystem::path& path, std::int32_t& skipped);
[[nodiscard]] bool writeRegistry(const std::vector<PluginRegistryEntry>& entries,
                                 const std::filesystem::path& path);

/** Reads the registry file; nothing for a missing file. Malformed JSON or wrong types raise the JSON
    library's errors. */
std::vector<PluginRegistryEntry> readRegistry(const std::filesystem::path& path);

} // namespace vren::registry
