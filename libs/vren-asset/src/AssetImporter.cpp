/*
 * Finds plugin artwork on disk and imports it into a library's asset folder. enumerateCandidates
 * and enumerateCuratedArt turn folder layouts into candidates of vendor, product, kind and source
 * file. importCandidates, behind every import entry point, normalizes each candidate into
 * assets/plugins/<slug>.png through the given IImageNormalizer and appends a manifest entry with
 * the source's hash. importAssets starts from an empty manifest and writes it to
 * assets/manifest.json, while importAssetsInto and importCuratedArt extend the caller's manifest;
 * the three counts are reset on every call.
 */
#include "AssetImporter.h"

#include "JsonFields.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <system_error>

namespace vren::asset
{

namespace fs = std::filesystem;

namespace
{
// Lowercases ASCII letters and keeps ASCII digits. Every run of other bytes, non-ASCII included,
// becomes one dash, and dashes at either end are dropped: "  A&&B! " gives a-b, and text with no
// letter or digit gives an empty slug.
std::string slug(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (const char c : s)
    {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z'))
            out.push_back(c);
        else if (u >= 'A' && u <= 'Z')
            out.push_back(static_cast<char>(u - 'A' + 'a'));
        else if (!out.empty() && out.back() != '-')
            out.push_back('-');
    }
    while (!out.empty() && out.back() == '-')
        out.pop_back();
    return out;
}

// The error_code overloads make missing or unreadable paths answer false instead of throwing.
bool isDirectory(const fs::path& p)
{
    std::error_code error;
    return fs::is_directory(p, error);
}

bool isRegularFile(const fs::path& p)
{
    std::error_code error;
    return fs::is_regular_file(p, error);
}

// The immediate subfolders of a folder, in the order the file system lists them; unreadable → none.
std::vector<fs::path> subfolders(const fs::path& folder)
{
    std::vector<fs::path> found;
    std::error_code error;
    // An error on opening or while stepping ends the listing, keeping what was already found.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (isDirectory(it->path()))
            found.push_back(it->path());
    return found;
}

std::string nameOf(const fs::path& p)
{
    return p.filename().string();
}

// The first JPEG, in walk order, that sits directly in a folder named "instrument_splash".
fs::path firstSplash(const fs::path& folder)
{
    std::error_code error;
    // Permission-denied folders are skipped, and any other walk error ends the search with no
    // result. The extension test is case-sensitive, so .JPG does not match; the instrument_splash
    // folder may sit at any depth.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error))
    {
        const auto& p = it->path();
        const auto extension = p.extension().string();
        if ((extension == ".jpg" || extension == ".jpeg") &&
            p.parent_path().filename() == "instrument_splash" && isRegularFile(p))
            return p;
    }
    return {};
}

// The manifest is JSON, which carries only UTF-8: a candidate it could not record gets no image either.
bool isRecordable(const Candidate& c)
{
    using storage::jsonio::isValidUtf8;
    return isValidUtf8(c.vendor) && isValidUtf8(c.product) && isValidUtf8(c.kind) &&
           isValidUtf8(c.source.native());
}

void importCandidates(const std::vector<Candidate>& candidates, const fs::path& assets,
                      IImageNormalizer& normalizer, AssetManifest& manifest, std::int32_t& imported,
                      std::int32_t& failed, std::int32_t& skipped)
{
    imported = 0;
    failed = 0;
    skipped = 0;
    std::error_code ignored;
    fs::create_directories(assets / "plugins", ignored);

    // Refs already in the manifest, or imported earlier in this run, are passed over without
    // counting. A ref is taken only after a successful normalize, so a later candidate with the
    // same slug can retry one that failed.
    std::set<std::string> taken;
    for (const auto& entry : manifest.entries)
        taken.insert(entry.ref);

    for (const auto& c : candidates)
    {
        auto ref = "plugins/" + assetSlug(c.vendor, c.product) + ".png";
        if (taken.count(ref) != 0)
            continue;
        if (!isRecordable(c))
        {
            ++skipped;
            continue;
        }
        if (!normalizer.normalize(c.source, assets / ref, 512))
        {
            ++failed;
            continue;
        }
        taken.insert(ref);
        manifest.entries.push_back({c.vendor, c.product, c.kind, ref, c.source.string(), fileHash(c.source)});
        ++imported;
    }
}
} // namespace

// "Beta Labs" and "Delay X" give beta-labs__delay-x; products whose slugs match share one ref, so
// only the first is imported.
std::string assetSlug(const std::string& vendor, const std::string& product)
{
    return slug(vendor) + "__" + slug(product);
}

std::vector<VendorRoot> defaultAssetRoots()
{
    // A fixed root, plus one under HOME when HOME is set and non-empty. Both use the one vendor
    // name that enumerateCandidates treats specially.
    std::vector<VendorRoot> roots{{"Native Instruments", "/Users/Shared/NI Resources/image"}};
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        roots.push_back(
            {"Native Instruments", fs::path(home) / "Documents/Native Instruments/NI Resources/image"});
    return roots;
}

fs::path niSourceFor(const fs::path& folder)
{
    // The first of the two names present wins; if neither is present, the result is an empty path.
    for (const char* name : {"MST_plugin.png", "MST_artwork.png"})
        if (isRegularFile(folder / name))
            return folder / name;
    return {};
}

std::vector<Candidate> enumerateCandidates(const std::vector<VendorRoot>& roots)
{
    std::vector<Candidate> candidates;
    for (const auto& root : roots)
    {
        if (!isDirectory(root.root))
            continue;
        for (const auto& e : subfolders(root.root))
        {
            // For this vendor, a subfolder with its own art is a product. One without is read as a
            // vendor folder whose subfolders are products. Each other vendor takes every subfolder
            // as a product with its first splash JPEG.
            if (root.vendor == "Native Instruments")
            {
                if (auto art = niSourceFor(e); !art.empty())
                {
                    candidates.push_back({root.vendor, nameOf(e), "product_art", std::move(art)});
                    continue;
                }
                // An outer vendor folder holding one folder per product.
                for (const auto& f : subfolders(e))
                    if (auto art = niSourceFor(f); !art.empty())
                        candidates.push_back({nameOf(e), nameOf(f), "product_art", std::move(art)});
            }
            else if (auto splash = firstSplash(e); !splash.empty())
            {
                candidates.push_back({root.vendor, nameOf(e), "screenshot", std::move(splash)});
            }
        }
    }
    return candidates;
}

std::vector<Candidate> enumerateCuratedArt(const fs::path& folder)
{
    std::vector<Candidate> candidates;
    if (!isDirectory(folder))
        return candidates;
    // The layout is <folder>/<vendor>/<product>.<ext>: Beta/Delay.png gives vendor Beta and
    // product Delay. Nested folders and other extensions, compared case-sensitively, are ignored.
    for (const auto& vendor : subfolders(folder))
    {
        std::error_code error;
        for (fs::directory_iterator it(vendor, error), end; !error && it != end; it.increment(error))
        {
            const auto& p = it->path();
            const auto extension = p.extension().string();
            if ((extension == ".png" || extension == ".jpg" || extension == ".jpeg") && isRegularFile(p))
                candidates.push_back({nameOf(vendor), p.stem().string(), "screenshot", p});
        }
    }
    return candidates;
}

void importAssetsInto(const std::vector<VendorRoot>& roots, const fs::path& assets,
                      IImageNormalizer& normalizer, AssetManifest& manifest, std::int32_t& imported,
                      std::int32_t& failed, std::int32_t& skipped)
{
    importCandidates(enumerateCandidates(roots), assets, normalizer, manifest, imported, failed, skipped);
}

AssetManifest importAssets(const std::vector<VendorRoot>& roots, const fs::path& assets,
                           IImageNormalizer& normalizer, std::int32_t& imported, std::int32_t& failed,
                           std::int32_t& skipped)
{
    AssetManifest manifest;
    importAssetsInto(roots, assets, normalizer, manifest, imported, failed, skipped);
    // The returned manifest is this run's record whether or not the file could be written; a caller that
    // must know writes it itself with writeManifest.
    (void)writeManifest(manifest, assets / "manifest.json");
    return manifest;
}

void importCuratedArt(const std::vector<Candidate>& candidates, const fs::path& assets,
                      IImageNormalizer& normalizer, AssetManifest& manifest, std::int32_t& imported,
                      std::int32_t& failed, std::int32_t& skipped)
{
    importCandidates(candidates, assets, normalizer, manifest, imported, failed, skipped);
}

std::string fileHash(const fs::path& path)
{
    if (!isRegularFile(path))
        return {};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    // Folds each byte in by xor, then multiply, wrapping modulo 2^64; an empty file hashes to the
    // starting value.
    std::uint64_t hash = 0x14650fb0739d0383ull;
    char buffer[65536];
    // The second test keeps the last partial block, for which read fails while gcount is still
    // positive.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    {
        const auto n = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < n; ++i)
        {
            hash ^= static_cast<unsigned char>(buffer[i]);
            hash *= 0x100000001b3ull;
        }
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    // Fills 16 lowercase hex digits from the right, so the most significant nibble comes first.
    for (int i = 15; i >= 0; --i, hash >>= 4)
        text[static_cast<std::size_t>(i)] = digits[hash & 15u];
    return text;
}

} // namespace vren::asset
