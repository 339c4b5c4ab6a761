/*
 * Checks the plugin index that writePluginIndex saves and readPluginIndex loads, under the same
 * rules as the browser index. Those rules are full round trips, defaults for missing keys and type
 * errors on wrong types. They also cover no writing into a missing folder, a failed write that
 * changes nothing, and entries that JSON cannot carry dropped and counted.
 */
#include "LibraryTestSupport.h"
#include "PluginIndex.h"
#include "WriteFailures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vren::library;
using namespace vren::library::testing;
using namespace olvar::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace
{
// A registry-only plugin card with every field set, varying only product and path, so a test can
// put bad bytes in the path alone.
PluginCard scanned(const std::string& product, const fs::path& path)
{
    return {"acme__" + product, "Acme",      product,       "instrument", "", 0,
            {"Synth"},          "vst3_scan", path.string(), "vst3",       "U"};
}
} // namespace

TEST(PluginIndex, WriteReadAndDefaults)
{
    TempLibrary temp;
    initLibrary(temp.root);
    const auto paths = LibraryPaths::under(temp.root);
    const std::vector<PluginCard> cards{
        {"acme__synth",
         "Acme",
         "Synth",
         "fx",
         "assets/plugins/a.png",
         4,
         {"Pad", "Bass"},
         "both",
         "/s.vst3",
         "vst3",
         "U"},
        {"x__y", "X", "Y", "unknown", "", 0, {}, "vst3_scan", "", "", ""},
    };
    std::int32_t skipped = -1;
    ASSERT_TRUE(writePluginIndex(cards, paths, skipped));
    EXPECT_EQ(skipped, 0);
    EXPECT_EQ(readPluginIndex(paths), cards);
    const auto doc = json::parse(readText(paths.index / "plugin-index.json"));
    // Version 1 and all eleven keys are written even for a card of empty values, with categories
    // as an empty array.
    EXPECT_EQ(doc["schema_version"], 1);
    EXPECT_EQ(doc["plugins"][1].size(), 11u);
    EXPECT_EQ(doc["plugins"][1]["categories"], json::array());

    // An empty plugin object reads with type instrument and source nks; every other field keeps
    // its default.
    writeText(paths.index / "plugin-index.json", R"({"plugins": [{}]})");
    const auto read = readPluginIndex(paths);
    ASSERT_EQ(read.size(), 1u);
    PluginCard expected;
    expected.type = "instrument";
    expected.source = "nks";
    EXPECT_EQ(read[0], expected);

    writeText(paths.index / "plugin-index.json", R"({"plugins": [{"categories": [1]}]})");
    EXPECT_THROW(readPluginIndex(paths), json::type_error);

    // Once the index folder is gone the reader returns nothing and the writer returns false
    // without recreating the folder.
    fs::remove_all(paths.index);
    EXPECT_TRUE(readPluginIndex(paths).empty());
    EXPECT_FALSE(writePluginIndex(cards, paths));
    EXPECT_FALSE(fs::exists(paths.index));
}

TEST(PluginIndex, AnUnwritableIndexFolderReturnsFalseAndChangesNothing)
{
    for (const auto how : allWriteBlocks)
    {
        SCOPED_TRACE(nameOf(how));
        TempLibrary temp;
        auto paths = LibraryPaths::under(temp.root);
        paths.index = blockedFolder(temp.folder.path, "plugin-index.json", how);
        // Snapshot of the whole temporary tree, compared after the blocked write.
        const auto before = treeOf(temp.folder.path);
        EXPECT_FALSE(
            writeBlocked(how, [&] { return writePluginIndex({scanned("synth", "/s.vst3")}, paths); }));
        EXPECT_EQ(treeOf(temp.folder.path), before);
    }
}

TEST(PluginIndex, PluginsJsonCannotCarryAreLeftOutAndCounted)
{
    TempLibrary temp;
    initLibrary(temp.root);
    const auto paths = LibraryPaths::under(temp.root);
    // Bundles found on disk under names that are bytes, not UTF-8.
    const auto vst3 = temp.folder.path / "vst3";
    for (const char* name : {"Good.vst3", "\xff\xfe.vst3", "\xc0\xaf/Inner.vst3"})
        fs::create_directories(vst3 / name);
    ASSERT_TRUE(fs::is_directory(vst3 / "\xc0\xaf" / "Inner.vst3"));

    auto badCategory = scanned("cat", vst3 / "Good.vst3");
    // A category holding a byte that is not valid UTF-8 also causes the card to be dropped.
    badCategory.categories.push_back("Pad \x80");
    const std::vector<PluginCard> cards{
        scanned("good", vst3 / "Good.vst3"),
        scanned("bad-name", vst3 / "\xff\xfe.vst3"),
        scanned("bad-folder", vst3 / "\xc0\xaf" / "Inner.vst3"),
        badCategory,
        scanned("also-good", "/usr/lib/vst3/Also.vst3"),
    };
    std::int32_t skipped = -1;
    // The bad file name, the bad parent folder and the bad category make three skipped cards; the
    // other two are kept in order.
    ASSERT_TRUE(writePluginIndex(cards, paths, skipped));
    EXPECT_EQ(skipped, 3);
    EXPECT_EQ(readPluginIndex(paths), (std::vector<PluginCard>{cards.front(), cards.back()}));
}
