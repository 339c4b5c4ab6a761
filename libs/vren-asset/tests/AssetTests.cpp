/*
 * Exercises the asset importer and the manifest reader and writer against real files in temporary
 * folders. A normaliser that copies instead of converting lets each import be checked by four
 * things: the counts it reports, the sizes the normaliser was asked for, the manifest entries
 * added and the files left under the assets folder. Cases cover key forming, hashing, discovery
 * under both kinds of root, import counting, manifest round trips, unwritable locations and names
 * that are not valid UTF-8.
 */
#include "AssetImporter.h"
#include "TestFiles.h"
#include "WriteFailures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <random>

using namespace vren::asset;
using namespace olvar::testing;
namespace fs = std::filesystem;

namespace
{
// Creates any missing parent folders first, so one call lays out a whole path; the default text
// gives every file some bytes to hash.
void touch(const fs::path& p, const std::string& text = "img")
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The caller's normaliser, as the refresh tool will supply it: here it copies the source, and refuses
// any source whose file name contains "broken".
class CopyingNormalizer : public IImageNormalizer
{
public:
    // The size is recorded before any refusal, so sizes holds one value per call, refused or not.
    // A copy error also returns false.
    bool normalize(const fs::path& source, const fs::path& destination, std::int32_t size) override
    {
        sizes.push_back(size);
        if (source.filename().string().find("broken") != std::string::npos)
            return false;
        std::error_code error;
        fs::copy_file(source, destination, fs::copy_options::overwrite_existing, error);
        return !error;
    }
    std::vector<std::int32_t> sizes;
};

// Directory iteration order is unspecified, so enumeration results are compared only after
// ordering by source path.
std::vector<Candidate> sorted(std::vector<Candidate> c)
{
    std::sort(c.begin(), c.end(), [](const auto& a, const auto& b) { return a.source < b.source; });
    return c;
}
} // namespace

TEST(AssetSlug, FormsThePluginKey)
{
    // Rows are vendor, product and expected key. Runs of anything but ASCII letters and digits
    // become one hyphen and are trimmed at the ends, so "  --Acme!! " gives "acme". An accented
    // letter's bytes form such a run, so "Café" gives "caf" and "Crème 2" gives "cr-me-2". Empty
    // names still give the two underscores.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"Native Instruments", "Massive X", "native-instruments__massive-x"},
        {"", "", "__"},
        {"  --Acme!! ", "(Bass)  Synth.", "acme__bass-synth"},
        {"Acme", "Bass Synth", "acme__bass-synth"},
        {"Café", "Crème 2", "caf__cr-me-2"},
        {"U-He", "Diva", "u-he__diva"},
        {"ACME", "X", "acme__x"},
    };
    for (const auto& [vendor, product, key] : cases)
        EXPECT_EQ(assetSlug(vendor, product), key) << vendor << " / " << product;
}

TEST(AssetImport, FileHashTable)
{
    TempFolder temp;
    touch(temp.path / "empty", "");
    touch(temp.path / "abc", "abc");
    // The values are pinned so any change to the hash shows. An empty file still hashes to a
    // non-empty string, so an empty result means only that the path could not be read as a file,
    // like a missing path or a folder.
    EXPECT_EQ(fileHash(temp.path / "empty"), "14650fb0739d0383");
    EXPECT_EQ(fileHash(temp.path / "abc"), "e16801510db89efd");
    EXPECT_EQ(fileHash(temp.path / "missing"), "");
    EXPECT_EQ(fileHash(temp.path), "") << "a folder is not a file";
}

TEST(AssetImport, NativeInstrumentsRootsYieldProductArt)
{
    TempFolder temp;
    const auto root = temp.path / "ni";
    touch(root / "Massive X" / "MST_artwork.png");
    // Kontakt has both images and only MST_plugin.png is expected, so it is preferred; Massive X
    // has only the artwork and falls back to it.
    touch(root / "Kontakt" / "MST_plugin.png");
    touch(root / "Kontakt" / "MST_artwork.png");
    // Art one level deeper takes the outer folder's name as vendor instead of the root's, and the
    // inner folder's as product.
    touch(root / "Acme Vendor" / "Bass One" / "MST_artwork.png");
    touch(root / "Nothing" / "readme.txt");
    // The absent root and the folder with no image both yield nothing, without an error.
    const auto found = sorted(
        enumerateCandidates({{"Native Instruments", root}, {"Native Instruments", temp.path / "absent"}}));
    const auto expected = sorted({
        {"Native Instruments", "Massive X", "product_art", root / "Massive X" / "MST_artwork.png"},
        {"Native Instruments", "Kontakt", "product_art", root / "Kontakt" / "MST_plugin.png"},
        {"Acme Vendor", "Bass One", "product_art", root / "Acme Vendor" / "Bass One" / "MST_artwork.png"},
    });
    EXPECT_EQ(found, expected);
}

TEST(AssetImport, OtherVendorsYieldSplashScreenshots)
{
    TempFolder temp;
    const auto root = temp.path / "acme";
    touch(root / "Synth" / "res" / "instrument_splash" / "a.jpg");
    touch(root / "Plain" / "shot.jpg");
    touch(root / "Png" / "instrument_splash" / "a.png");
    // Only the JPEG inside an instrument_splash folder counts. A JPEG outside such a folder and a
    // PNG inside one are both ignored.
    const auto found = enumerateCandidates({{"Acme", root}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (Candidate{"Acme", "Synth", "screenshot",
                                   root / "Synth" / "res" / "instrument_splash" / "a.jpg"}));

    const auto curatedRoot = temp.path / "curated";
    touch(curatedRoot / "Acme" / "Bass.png");
    touch(curatedRoot / "Acme" / "Lead.jpeg");
    touch(curatedRoot / "Acme" / "notes.txt");
    touch(curatedRoot / "loose.png");
    // Curated art is laid out as a vendor folder holding image files. The file name without
    // extension is the product, and .png and .jpeg files are taken. Other extensions and files
    // directly in the root are not.
    const auto curated = sorted(enumerateCuratedArt(curatedRoot));
    ASSERT_EQ(curated.size(), 2u);
    EXPECT_EQ(curated[0], (Candidate{"Acme", "Bass", "screenshot", curatedRoot / "Acme" / "Bass.png"}));
    EXPECT_EQ(curated[1].product, "Lead");
    EXPECT_TRUE(enumerateCuratedArt(temp.path / "none").empty());
}

TEST(AssetImport, CountsImportsRefusalsAndSkipsTakenKeys)
{
    TempFolder temp;
    const auto assets = temp.path / "assets";
    touch(temp.path / "src" / "broken-one.png");
    touch(temp.path / "src" / "good-one.png", "good");
    touch(temp.path / "src" / "again.png");
    touch(temp.path / "src" / "known.png");
    // In order: a source the normaliser refuses, a good source for the same key, a name that
    // differs only in case and slugs to the same key, and a key the manifest already holds.
    const std::vector<Candidate> candidates{
        {"Acme", "Synth", "screenshot", temp.path / "src" / "broken-one.png"},
        {"Acme", "Synth", "screenshot", temp.path / "src" / "good-one.png"},
        {"ACME", "synth", "screenshot", temp.path / "src" / "again.png"},
        {"Known", "Plugin", "screenshot", temp.path / "src" / "known.png"},
    };
    AssetManifest manifest;
    manifest.entries.push_back({"Known", "Plugin", "product_art", "plugins/known__plugin.png", "/old", "0"});
    CopyingNormalizer normalizer;
    // The counts start at -1 to show that the import sets each one rather than adding to it.
    std::int32_t imported = -1, failed = -1, skipped = -1;
    importCuratedArt(candidates, assets, normalizer, manifest, imported, failed, skipped);

    EXPECT_EQ(imported, 1);
    EXPECT_EQ(skipped, 0);
    EXPECT_EQ(failed, 1) << "the refusal leaves the key free for the next candidate";
    // The two calls are for the refused source and the good one. The case variant and the known
    // plugin never reach the normaliser, and neither counts as skipped.
    EXPECT_EQ(normalizer.sizes, (std::vector<std::int32_t>{512, 512}))
        << "taken keys are not normalised again";
    ASSERT_EQ(manifest.entries.size(), 2u);
    EXPECT_EQ(manifest.entries[0].sourcePath, "/old") << "a recorded plugin is left untouched";
    // The new entry is appended after the existing one and records the source path as a string
    // with fileHash of that same source.
    EXPECT_EQ(manifest.entries[1], (AssetEntry{"Acme", "Synth", "screenshot", "plugins/acme__synth.png",
                                               (temp.path / "src" / "good-one.png").string(),
                                               fileHash(temp.path / "src" / "good-one.png")}));
    EXPECT_TRUE(fs::exists(assets / "plugins" / "acme__synth.png"));
}

TEST(AssetImport, ImportAssetsWritesAFreshManifest)
{
    TempFolder temp;
    const auto root = temp.path / "ni";
    touch(root / "Massive X" / "MST_plugin.png");
    const auto assets = temp.path / "assets";
    CopyingNormalizer normalizer;
    std::int32_t imported = 0, failed = 0, skipped = -1;
    const auto manifest =
        importAssets({{"Native Instruments", root}}, assets, normalizer, imported, failed, skipped);
    EXPECT_EQ(imported, 1);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(skipped, 0);
    // The manifest returned and the one written to assets/manifest.json must compare equal.
    EXPECT_EQ(readManifest(assets / "manifest.json"), manifest);
    EXPECT_EQ(manifest.entries.at(0).ref, "plugins/native-instruments__massive-x.png");
}

TEST(AssetManifest, ReadsAndWrites)
{
    TempFolder temp;
    const auto path = temp.path / "manifest.json";
    EXPECT_EQ(readManifest(path), AssetManifest{}) << "missing reads as empty, version 1";

    // The second entry is all empty strings, yet the size check below shows it is written with all
    // six fields; version 3 survives too.
    AssetManifest manifest{3, {{"V", "P", "screenshot", "plugins/v__p.png", "/s.png", "abcd"}, {}}};
    std::int32_t skipped = -1;
    ASSERT_TRUE(writeManifest(manifest, path, skipped));
    EXPECT_EQ(skipped, 0);
    EXPECT_EQ(readManifest(path), manifest);
    std::ifstream in(path);
    const auto doc = nlohmann::json::parse(in);
    EXPECT_EQ(doc["schema_version"], 3);
    EXPECT_EQ(doc["assets"][1].size(), 6u);

    // Absent fields fall back: schema_version to 1 and each string to empty.
    std::ofstream(path) << R"({"assets": [{"ref": "x"}]})";
    const auto read = readManifest(path);
    EXPECT_EQ(read.schemaVersion, 1);
    EXPECT_EQ(read.entries.at(0).ref, "x");

    // A field of the wrong JSON type is not given a default but raises the library's type_error.
    std::ofstream(path) << R"({"assets": [{"ref": 1}]})";
    EXPECT_THROW(readManifest(path), nlohmann::json::type_error);

    // The folder must already exist, and the failure shows only in the return value.
    EXPECT_FALSE(writeManifest(manifest, temp.path / "missing-folder" / "manifest.json"));
    EXPECT_FALSE(fs::exists(temp.path / "missing-folder"))
        << "the folder is not created; the write is silent";
}

TEST(AssetManifest, AnUnwritableLocationReturnsFalseAndChangesNothing)
{
    const AssetManifest manifest{1, {{"V", "P", "screenshot", "plugins/v__p.png", "/s.png", "abcd"}}};
    // Each way of blocking the write gets a fresh folder, and the whole tree is compared before
    // and after, so a failed write must leave no partial or temporary file.
    for (const auto how : allWriteBlocks)
    {
        SCOPED_TRACE(nameOf(how));
        TempFolder temp;
        const auto folder = blockedFolder(temp.path, "manifest.json", how);
        const auto before = treeOf(temp.path);
        EXPECT_FALSE(writeBlocked(how, [&] { return writeManifest(manifest, folder / "manifest.json"); }));
        EXPECT_EQ(treeOf(temp.path), before);
    }
}

TEST(AssetManifest, EntriesJsonCannotCarryAreLeftOutAndCounted)
{
    TempFolder temp;
    const AssetEntry good{"Acme", "Synth", "screenshot", "plugins/acme__synth.png", "/art/synth.png", "01"};
    // Three entries each have bytes that are not valid UTF-8 in a different field: product, source
    // path, vendor. Each is dropped alone while the valid entry is still written.
    AssetManifest manifest{
        1,
        {good,
         {"Acme", "\xff\xfe", "screenshot", "plugins/acme.png", "/art/x.png", "02"},
         {"Acme", "Pad", "screenshot", "plugins/acme__pad.png", "/art/\xc0\xaf/p.png", "03"},
         {"Cr\xe8me", "X", "product_art", "plugins/cr-me__x.png", "/art/c.png", "04"}}};
    std::int32_t skipped = -1;
    ASSERT_TRUE(writeManifest(manifest, temp.path / "manifest.json", skipped));
    EXPECT_EQ(skipped, 3);
    EXPECT_EQ(readManifest(temp.path / "manifest.json"), (AssetManifest{1, {good}}));
}

TEST(AssetImport, ArtworkUnderNamesThatAreNotUtf8IsSkippedAndCounted)
{
    TempFolder temp;
    const auto root = temp.path / "ni";
    // One valid product beside three invalid names, one at each place a name can come from: a
    // product folder, an outer vendor folder and a product inside a vendor folder.
    touch(root / "Massive X" / "MST_plugin.png");
    touch(root / "\xff\xfe Synth" / "MST_plugin.png");          // the product's folder
    touch(root / "Acme \xe9" / "Bass One" / "MST_artwork.png"); // an outer vendor folder
    touch(root / "Acme" / "Lead \xc3" / "MST_artwork.png");     // a product in a vendor folder
    const auto assets = temp.path / "assets";
    CopyingNormalizer normalizer;
    std::int32_t imported = -1, failed = -1, skipped = -1;
    const auto manifest =
        importAssets({{"Native Instruments", root}}, assets, normalizer, imported, failed, skipped);
    EXPECT_EQ(imported, 1);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(skipped, 3);
    ASSERT_EQ(manifest.entries.size(), 1u);
    EXPECT_EQ(manifest.entries[0].product, "Massive X");
    EXPECT_EQ(readManifest(assets / "manifest.json"), manifest) << "the manifest is written, not lost";
    // Skipped candidates reach neither the normaliser nor the plugins folder, which ends with
    // exactly one file.
    EXPECT_EQ(normalizer.sizes.size(), 1u) << "no image is made for what the manifest cannot record";
    EXPECT_EQ(std::distance(fs::directory_iterator(assets / "plugins"), fs::directory_iterator()), 1);
}

TEST(AssetImport, CuratedArtAndRootsUnderNamesThatAreNotUtf8)
{
    TempFolder temp;
    const auto assets = temp.path / "assets";
    struct Case
    {
        const char* what;
        fs::path folder; // the curated folder
        std::vector<std::string> files;
        std::int32_t imported;
        std::int32_t skipped;
    };
    // An invalid byte in the folder above everything makes every source path invalid, so both
    // files are skipped and nothing is imported.
    const std::vector<Case> cases{
        {"clean", temp.path / "curated", {"Acme/Bass.png", "Wave/Lead.jpg"}, 2, 0},
        {"a file name", temp.path / "curated", {"Acme/Bass.png", "Acme/\xff.png"}, 1, 1},
        {"a vendor folder", temp.path / "curated", {"\xfe\xff/Bass.png", "Acme/Lead.png"}, 1, 1},
        {"the folder above everything",
         temp.path / "\xc0\xaf" / "curated",
         {"Acme/Bass.png", "Wave/Lead.jpg"},
         0,
         2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both folders are cleared so files and images from the previous case do not carry over.
        fs::remove_all(c.folder);
        fs::remove_all(assets);
        for (const auto& file : c.files)
            touch(c.folder / file);
        AssetManifest manifest;
        CopyingNormalizer normalizer;
        std::int32_t imported = -1, failed = -1, skipped = -1;
        importCuratedArt(enumerateCuratedArt(c.folder), assets, normalizer, manifest, imported, failed,
                         skipped);
        EXPECT_EQ(imported, c.imported);
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(static_cast<std::int32_t>(manifest.entries.size()), c.imported);
        std::int32_t notWritten = -1;
        // The import has already left out what the manifest cannot record, so writing must skip
        // nothing and read back identically.
        ASSERT_TRUE(writeManifest(manifest, assets / "manifest.json", notWritten));
        EXPECT_EQ(notWritten, 0);
        EXPECT_EQ(readManifest(assets / "manifest.json"), manifest);
    }
}
