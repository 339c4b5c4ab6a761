#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vren::asset
{

/** One imported image. */
struct AssetEntry
{
    std::string vendor;
    std::string product;
    std::string kind;
    std::string ref; // relative to the assets folder: "plugins/<key>.png"
    std::string sourcePath;
    std::string sourceHash;

    friend bool operator==(const AssetEntry&, const AssetEntry&) = default;
};

struct AssetManifest
{
    std::int32_t schemaVersion = 1;
    std::vector<AssetEntry> entries;

    friend bool operator==(const AssetManifest&, const AssetManifest&) = default;
};

/** Writes the manifest atomically; the folder is not created. An entry that JSON cannot carry (a name or
    source path that is not valid UTF-8) is left out and counted in skipped; the others are written.
    Silent: true when the file was written, false when the write failed, and then any previous manifest
    is left as it was. */
[[nodiscard]] bool writeManifest(const AssetManifest& manifest, const std::filesystem::path& path,
                                 std::int32_t& skipped);
[[nodiscard]] bool writeManifest(const AssetManifest& manifest, const std::filesystem::path& path);

/** Reads a manifest; a missing file is an empty one. Malformed JSON or wrong types raise the JSON
    library's errors. */
AssetManifest readManifest(const std::filesystem::path& path);

} // namespace vren::asset
