#include "AssetImporter.h"
#include "TestFiles.h"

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

std::vector<Candidate> sorted(std::vector<Candidate> c)
{
    std::sort(c.begin(), c.end(), [](const auto& a, const auto& b) { return a.source < b.source; });
    return c;
}
} // namespace

TEST(AssetSlug, FormsThePluginKey)
{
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
    touch(root / "Kontakt" / "MST_plugin.png");
    touch(root / "Kontakt" / "MST_artwork.png");
    touch(root / "Acme Vendor" / "Bass One" / "MST_artwork.png");
    touch(root / "Nothing" / "readme.txt");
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
    const auto found = enumerateCandidates({{"Acme", root}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (Candidate{"Acme", "Synth", "screenshot",
                                   root / "Synth" / "res" / "instrument_splash" / "a.jpg"}));

    const auto curatedRoot = temp.path / "curated";
    touch(curatedRoot / "Acme" / "Bass.png");
    touch(curatedRoot / "Acme" / "Lead.jpeg");
    touch(curatedRoot / "Acme" / "notes.txt");
    touch(curatedRoot / "loose.png");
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
    const std::vector<Candidate> candidates{
        {"Acme", "Synth", "screenshot", temp.path / "src" / "broken-one.png"},
        {"Acme", "Synth", "screenshot", temp.path / "src" / "good-one.png"},
        {"ACME", "synth", "screenshot", temp.path / "src" / "again.png"},
        {"Known", "Plugin", "screenshot", temp.path / "src" / "known.png"},
    };
    AssetManifest manifest;
    manifest.entries.push_back({"Known", "Plugin", "product_art", "plugins/known__plugin.png", "/old", "0"});
    CopyingNormalizer normalizer;
    std::int32_t imported = -1, failed = -1;
    importCuratedArt(candidates, assets, normalizer, manifest, imported, failed);

    EXPECT_EQ(imported, 1);
    EXPECT_EQ(failed, 1) << "the refusal leaves the key free for the next candidate";
    EXPECT_EQ(normalizer.sizes, (std::vector<std::int32_t>{512, 512}))
        << "taken keys are not normalised again";
    ASSERT_EQ(manifest.entries.size(), 2u);
    EXPECT_EQ(manifest.entries[0].sourcePath, "/old") << "a recorded plugin is left untouched";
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
    std::int32_t imported = 0, failed = 0;
    const auto manifest = importAssets({{"Native Instruments", root}}, assets, normalizer, imported, failed);
    EXPECT_EQ(imported, 1);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(readManifest(assets / "manifest.json"), manifest);
    EXPECT_EQ(manifest.entries.at(0).ref, "plugins/native-instruments__massive-x.png");
}

TEST(AssetManifest, ReadsAndWrites)
{
    TempFolder temp;
    const auto path = temp.path / "manifest.json";
    EXPECT_EQ(readManifest(path), AssetManifest{}) << "missing reads as empty, version 1";

    AssetManifest manifest{3, {{"V", "P", "screenshot", "plugins/v__p.png", "/s.png", "abcd"}, {}}};
    writeManifest(manifest, path);
    EXPECT_EQ(readManifest(path), manifest);
    std::ifstream in(path);
    const auto doc = nlohmann::json::parse(in);
    EXPECT_EQ(doc["schema_version"], 3);
    EXPECT_EQ(doc["assets"][1].size(), 6u);

    std::ofstream(path) << R"({"assets": [{"ref": "x"}]})";
    const auto read = readManifest(path);
    EXPECT_EQ(read.schemaVersion, 1);
    EXPECT_EQ(read.entries.at(0).ref, "x");

    std::ofstream(path) << R"({"assets": [{"ref": 1}]})";
    EXPECT_THROW(readManifest(path), nlohmann::json::type_error);

    writeManifest(manifest, temp.path / "missing-folder" / "manifest.json");
    EXPECT_FALSE(fs::exists(temp.path / "missing-folder"))
        << "the folder is not created; the write is silent";
}
