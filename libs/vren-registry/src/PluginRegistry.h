#pragma once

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

/** Writes the registry file atomically, creating its folder; a failed write is silent. */
void writeRegistry(const std::vector<PluginRegistryEntry>& entries, const std::filesystem::path& path);

/** Reads the registry file; nothing for a missing file. Malformed JSON or wrong types raise the JSON
    library's errors. */
std::vector<PluginRegistryEntry> readRegistry(const std::filesystem::path& path);

} // namespace vren::registry
