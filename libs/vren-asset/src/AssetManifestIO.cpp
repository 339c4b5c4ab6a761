/*
 * Converts an AssetManifest to and from its JSON file. Writing turns each entry into an object
 * with six named fields and writes the array beside schema_version as one document. Reading maps
 * each object of the assets array back to an entry and gives absent fields defaults.
 */
#include "AssetManifestIO.h"

#include "JsonFields.h"

namespace vren::asset
{

using namespace storage::jsonio;

namespace
{
json entryToJson(const AssetEntry& e)
{
    // These keys are the ones readManifest reads back, so renaming one on only one side turns that
    // field empty on the next read.
    return {{"vendor", e.vendor}, {"product", e.product},        {"kind", e.kind},
            {"ref", e.ref},       {"source_path", e.sourcePath}, {"source_hash", e.sourceHash}};
}
} // namespace

bool writeManifest(const AssetManifest& manifest, const std::filesystem::path& path, std::int32_t& skipped)
{
    auto assets = writableArray(manifest.entries, entryToJson, skipped);
    return tryWriteDocumentFile(path,
                                {{"schema_version", manifest.schemaVersion}, {"assets", std::move(assets)}});
}

bool writeManifest(const AssetManifest& manifest, const std::filesystem::path& path)
{
    std::int32_t skipped = 0;
    return writeManifest(manifest, path, skipped);
}

AssetManifest readManifest(const std::filesystem::path& path)
{
    AssetManifest manifest;
    const auto text = readOptionalFile(path, storage::limits::manifestBytes);
    if (!text)
        return manifest;
    const auto document = parseDocument(*text, "asset manifest", Trailing::Ignored);
    // A document without schema_version reads as version 1, the same as a default-built manifest.
    manifest.schemaVersion = readInt(document, "schema_version", 1);
    if (const auto* assets = member(document, "assets"))
        for (const auto& o : requireArray(*assets))
            manifest.entries.push_back({readString(o, "vendor", {}), readString(o, "product", {}),
                                        readString(o, "kind", {}), readString(o, "ref", {}),
                                        readString(o, "source_path", {}), readString(o, "source_hash", {})});
    return manifest;
}

} // namespace vren::asset
