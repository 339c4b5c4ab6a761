#pragma once

#include "AssetManifestIO.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vren::asset
{

/** One image folder to search for a vendor's artwork. */
struct VendorRoot
{
    std::string vendor;
    std::filesystem::path root;
};

/** One image found for a plugin. */
struct Candidate
{
    std::string vendor;
    std::string product;
    std::string kind; // "product_art" or "screenshot"
    std::filesystem::path source;

    friend bool operator==(const Candidate&, const Candidate&) = default;
};

/** Supplied by the caller of the import: turns a source image into the library's normalised PNG. */
class IImageNormalizer
{
public:
    virtual ~IImageNormalizer() = default;
    /** True when the destination image was written. */
    virtual bool normalize(const std::filesystem::path& source, const std::filesystem::path& destination,
                           std::int32_t size) = 0;
};

/** The plugin key used for artwork and for matching plugins across documents: slug(vendor) + "__" +
    slug(product), lower-case ASCII letters and digits with single hyphens between words. */
std::string assetSlug(const std::string& vendor, const std::string& product);

std::vector<VendorRoot> defaultAssetRoots();

std::vector<Candidate> enumerateCandidates(const std::vector<VendorRoot>& roots);

std::vector<Candidate> enumerateCuratedArt(const std::filesystem::path& folder);

/** Imports every candidate of the roots whose key the manifest does not hold yet. imported counts the
    images made, failed those the normalizer refused, skipped the candidates the manifest cannot record:
    a vendor, product or source path that is not valid UTF-8 (file names are bytes), whose image is then
    not made either. */
void importAssetsInto(const std::vector<VendorRoot>& roots, const std::filesystem::path& assets,
                      IImageNormalizer& normalizer, AssetManifest& manifest, std::int32_t& imported,
                      std::int32_t& failed, std::int32_t& skipped);

/** A fresh manifest of this run's imports, also written to assets/"manifest.json". Counts as
    importAssetsInto. */
AssetManifest importAssets(const std::vector<VendorRoot>& roots, const std::filesystem::path& assets,
                           IImageNormalizer& normalizer, std::int32_t& imported, std::int32_t& failed,
                           std::int32_t& skipped);

/** Imports the curated candidates whose key the manifest does not hold yet. Counts as importAssetsInto. */
void importCuratedArt(const std::vector<Candidate>& candidates, const std::filesystem::path& assets,
                      IImageNormalizer& normalizer, AssetManifest& manifest, std::int32_t& imported,
                      std::int32_t& failed, std::int32_t& skipped);

/** A 64-bit FNV-1a style fingerprint of the file's bytes as 16 hex digits; empty when unreadable. */
std::string fileHash(const std::filesystem::path& path);

/** The Native Instruments artwork of a product folder: MST_plugin.png, else MST_artwork.png, else empty. */
std::filesystem::path niSourceFor(const std::filesystem::path& folder);

} // namespace vren::asset
