/*
 * Tests the registry's vendor trimming and its write and read round trip. It covers defaults for
 * missing keys, JSON errors passed through to the caller, entries that are not valid UTF-8 being
 * skipped and counted, and a write to a blocked location returning false with the tree left
 * unchanged.
 */
#include "PluginRegistry.h"
#include "TestFiles.h"
#include "WriteFailures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <random>

using namespace vren::registry;
using namespace olvar::testing;
namespace fs = std::filesystem;

TEST(PluginRegistry, NormalizeVendor)
{
    // Each pair is an input and its expected result. The cases cover stacked suffixes, a lone
    // suffix word that is kept, letter case that is kept, blank input, and separators without
    // spaces.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Native Instruments GmbH", "Native Instruments"},
        {"Spectral Audio, Inc.", "Spectral Audio"},
        {"Some Company Software Ltd", "Some Company"},
        {" Acme,", "Acme"},
        {"\tAcme . ", "Acme"},
        {"Software", "Software"},
        {"GmbH", "GmbH"},
        {"U-He", "U-He"},
        {"", ""},
        {"   ", ""},
        {"Acme S.A.S.", "Acme"},
        {"Acme B.V.", "Acme B.V"},
        {"ACME LLC", "ACME"},
        {"Acme Corp, Limited", "Acme"},
        {"Acme Co", "Acme"},
        {"Acme Company", "Acme Company"},
        {"Acme,GmbH", "Acme"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(normalizeVendor(input), expected) << "\"" << input << "\"";
}

TEST(PluginRegistry, WriteCreatesTheFolderAndReadsBack)
{
    TempFolder temp;
    const auto path = temp.path / "registry" / "plugins.json";
    PluginRegistryEntry a;
    a.registryId = "r1";
    a.path = "/usr/lib/vst3/Synth.vst3";
    a.vendor = "Acme GmbH";
    a.product = "Synth";
    a.uniqueId = "ABCD";
    a.kind = "instrument";
    a.resolved = false;
    PluginRegistryEntry b;
    // A non-ASCII but valid UTF-8 product must be written, not skipped, so skipped stays 0.
    b.product = "Ünïcode";
    // Starting at -1 shows that writeRegistry sets the count rather than leaving it untouched.
    std::int32_t skipped = -1;
    ASSERT_TRUE(writeRegistry({a, b}, path, skipped));
    EXPECT_EQ(skipped, 0);
    EXPECT_EQ(readRegistry(path), (std::vector<PluginRegistryEntry>{a, b}));

    std::ifstream in(path);
    const auto doc = nlohmann::json::parse(in);
    EXPECT_EQ(doc["schema_version"], 1);
    // Every entry is written with all 14 keys, defaults included.
    EXPECT_EQ(doc["plugins"][0].size(), 14u);
}

TEST(PluginRegistry, ReadDefaultsAndErrors)
{
    TempFolder temp;
    fs::create_directories(temp.path);
    const auto path = temp.path / "plugins.json";
    EXPECT_TRUE(readRegistry(path).empty()) << "a missing file is no entries";

    // An unknown schema_version, an empty entry object and trailing text are all accepted.
    std::ofstream(path) << R"({"schema_version": 9, "plugins": [{}]} trailing text is ignored)";
    const auto entries = readRegistry(path);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], PluginRegistryEntry{});
    EXPECT_EQ(entries[0].format, "vst3");
    EXPECT_EQ(entries[0].kind, "unknown");
    EXPECT_EQ(entries[0].source, "vst3_scan");
    EXPECT_TRUE(entries[0].resolved);

    // The wrong shapes here are an element that is not an object, a string field holding a number,
    // and a top-level array; each raises type_error.
    for (const auto* text : {R"({"plugins": [1]})", R"({"plugins": [{"vendor": 3}]})", R"([])"})
    {
        std::ofstream(path) << text;
        EXPECT_THROW(readRegistry(path), nlohmann::json::type_error) << text;
    }
    // Unterminated JSON raises parse_error instead.
    std::ofstream(path) << "{";
    EXPECT_THROW(readRegistry(path), nlohmann::json::parse_error);
}

TEST(PluginRegistry, PluginsJsonCannotCarryAreLeftOutAndTheRestIsWritten)
{
    TempFolder temp;
    // Bundles installed under names that are bytes, not UTF-8, as the scan finds them on disk.
    const auto vst3 = temp.path / "vst3";
    // Two of these names are not valid UTF-8: one as the bundle itself, and one as the parent
    // folder that becomes the vendor. That makes two of the four entries unwritable.
    for (const char* name : {"Synth.vst3", "\xff\xfe.vst3", "Cr\xe8me/Pad.vst3", "Delay.vst3"})
        fs::create_directories(vst3 / name);
    std::vector<PluginRegistryEntry> found;
    for (const auto& entry : fs::recursive_directory_iterator(vst3))
    {
        if (entry.path().extension() != ".vst3")
            continue;
        PluginRegistryEntry e;
        e.path = entry.path().string();
        e.product = entry.path().stem().string();
        e.vendor = entry.path().parent_path().filename().string();
        found.push_back(e);
    }
    ASSERT_EQ(found.size(), 4u);
    std::vector<PluginRegistryEntry> expected;
    // Keeps the two entries whose paths contain neither of those bytes, in scan order, which is
    // the order the read back must match.
    for (const auto& e : found)
        if (e.path.find('\xff') == std::string::npos && e.path.find('\xe8') == std::string::npos)
            expected.push_back(e);
    ASSERT_EQ(expected.size(), 2u);

    const auto path = temp.path / "registry" / "plugins.json";
    std::int32_t skipped = -1;
    ASSERT_TRUE(writeRegistry(found, path, skipped));
    EXPECT_EQ(skipped, 2);
    EXPECT_EQ(readRegistry(path), expected);

    // A previous registry is replaced only by a whole new one, however few entries survive.
    PluginRegistryEntry onlyBad;
    // A list made only of skipped entries still writes a file with an empty plugins array,
    // replacing the two entries written before.
    onlyBad.path = (vst3 / "\xff\xfe.vst3").string();
    ASSERT_TRUE(writeRegistry({onlyBad}, path, skipped));
    EXPECT_EQ(skipped, 1);
    EXPECT_TRUE(readRegistry(path).empty());
}

TEST(PluginRegistry, AnUnwritableLocationReturnsFalseAndChangesNothing)
{
    PluginRegistryEntry e;
    e.path = "/usr/lib/vst3/Synth.vst3";
    // The writer makes a missing folder itself: that one is not a failure.
    for (const auto how : {WriteBlock::FolderIsAFile, WriteBlock::TargetIsAFolder, WriteBlock::FileTooLarge})
    {
        SCOPED_TRACE(nameOf(how));
        TempFolder temp;
        const auto folder = blockedFolder(temp.path, "plugins.json", how);
        // A snapshot of the whole temporary tree, which must be identical after the failed write.
        const auto before = treeOf(temp.path);
        EXPECT_FALSE(writeBlocked(how, [&] { return writeRegistry({e}, folder / "plugins.json"); }));
        EXPECT_EQ(treeOf(temp.path), before);
    }
    TempFolder temp;
    // A missing folder is the one block the writer gets past, by creating the folder.
    const auto folder = blockedFolder(temp.path, "plugins.json", WriteBlock::MissingFolder);
    EXPECT_TRUE(writeRegistry({e}, folder / "plugins.json"));
    EXPECT_EQ(readRegistry(folder / "plugins.json"), std::vector<PluginRegistryEntry>{e});
}
