#include "BrowserIndex.h"
#include "LibraryTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vren::library;
using namespace vren::library::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace
{
BrowserCard fullCard()
{
    BrowserCard c;
    c.presetId = "id-1";
    c.title = "Glass ✦ Pad";
    c.subtitle = "Acme · Shimmer";
    c.imageRef = "assets/plugins/acme__shimmer.png";
    c.category = "Pad";
    c.character = "dark · wide";
    c.vendor = "Acme";
    c.product = "Shimmer";
    c.favorite = true;
    c.kind = "fx";
    c.bank = "A";
    c.pack = "P";
    c.author = "Jo";
    c.loadMechanism = "vren_state";
    c.loadRef = "plugin-states/x.vststate";
    c.sourceDependent = true;
    c.pluginPath = "/p.vst3";
    c.pluginFormat = "vst3";
    c.pluginUniqueId = "UID";
    c.macros = {{12, "Cutoff"}, {-3, ""}};
    return c;
}
} // namespace

TEST(BrowserIndex, WriteAndReadBack)
{
    TempLibrary temp;
    initLibrary(temp.root);
    const auto paths = LibraryPaths::under(temp.root);
    const std::vector<BrowserCard> cards{fullCard(), BrowserCard{}};
    writeIndex(cards, paths);
    EXPECT_EQ(readIndex(paths), cards);

    const auto text = readText(paths.index / "browser-index.json");
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("Glass ✦ Pad"), std::string::npos);
    const auto doc = json::parse(text);
    EXPECT_EQ(doc["schema_version"], 5);
    EXPECT_EQ(doc["cards"][1].size(), 20u) << "every key, even for an empty card";
    EXPECT_EQ(doc["cards"][1]["macros"], json::array());
    EXPECT_EQ(doc["cards"][0]["macros"][0], (json{{"label", "Cutoff"}, {"paramIndex", 12}}));
}

TEST(BrowserIndex, ReadingIsLenientAboutMissingKeysAndVersions)
{
    TempLibrary temp;
    const auto paths = LibraryPaths::under(temp.root);
    EXPECT_TRUE(readIndex(paths).empty()) << "no library";
    writeIndex({fullCard()}, paths);
    EXPECT_FALSE(fs::exists(paths.index)) << "the index folder is not created";

    for (const char* text : {R"({"cards": [{}]})", R"({"schema_version": 3, "cards": [{}]})",
                             R"({"cards": [{"macros": [{}]}]} and anything after it)"})
    {
        writeText(paths.index / "browser-index.json", text);
        const auto cards = readIndex(paths);
        ASSERT_EQ(cards.size(), 1u) << text;
        auto expected = BrowserCard{};
        if (std::string(text).find("macros") != std::string::npos)
            expected.macros = {BrowserMacro{}};
        EXPECT_EQ(cards[0], expected) << text;
    }
    writeText(paths.index / "browser-index.json", R"({"schema_version": 5})");
    EXPECT_TRUE(readIndex(paths).empty());
}

TEST(BrowserIndex, MalformedIndexesFail)
{
    TempLibrary temp;
    const auto paths = LibraryPaths::under(temp.root);
    for (const char* text : {R"([])", R"({"cards": [3]})", R"({"cards": [{"title": 1}]})",
                             R"({"cards": [{"favorite": "yes"}]})", R"({"cards": [{"macros": [1]}]})",
                             R"({"cards": [{"macros": [{"paramIndex": "1"}]}]})", R"({"cards": 4})"})
    {
        writeText(paths.index / "browser-index.json", text);
        EXPECT_THROW(readIndex(paths), json::type_error) << text;
    }
    writeText(paths.index / "browser-index.json", R"({"cards": [)");
    EXPECT_THROW(readIndex(paths), json::parse_error);
}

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
    writePluginIndex(cards, paths);
    EXPECT_EQ(readPluginIndex(paths), cards);
    const auto doc = json::parse(readText(paths.index / "plugin-index.json"));
    EXPECT_EQ(doc["schema_version"], 1);
    EXPECT_EQ(doc["plugins"][1].size(), 11u);
    EXPECT_EQ(doc["plugins"][1]["categories"], json::array());

    writeText(paths.index / "plugin-index.json", R"({"plugins": [{}]})");
    const auto read = readPluginIndex(paths);
    ASSERT_EQ(read.size(), 1u);
    PluginCard expected;
    expected.type = "instrument";
    expected.source = "nks";
    EXPECT_EQ(read[0], expected);

    writeText(paths.index / "plugin-index.json", R"({"plugins": [{"categories": [1]}]})");
    EXPECT_THROW(readPluginIndex(paths), json::type_error);

    fs::remove_all(paths.index);
    EXPECT_TRUE(readPluginIndex(paths).empty());
    writePluginIndex(cards, paths);
    EXPECT_FALSE(fs::exists(paths.index));
}

TEST(BrowserIndex, UnknownKeysAreSkippedAtAnyDepth)
{
    TempLibrary temp;
    const auto paths = LibraryPaths::under(temp.root);
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    writeText(paths.index / "browser-index.json",
              R"({"future": {"a": [1, {"cards": null}]}, "cards": [{"title": "T", "extra": [[{"title": 1}]],
                  "macros": [{"paramIndex": 2.9, "label": "L", "z": {}}], "favorite": true}], "deep": )" +
                  deep + "}");
    const auto cards = readIndex(paths);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].title, "T");
    EXPECT_TRUE(cards[0].favorite);
    EXPECT_EQ(cards[0].macros, (std::vector<BrowserMacro>{{2, "L"}}));

    writeText(paths.index / "browser-index.json",
              R"({"cards": [{"title": "first"}], "cards": [{"title": "last"}]})");
    const auto repeated = readIndex(paths);
    ASSERT_EQ(repeated.size(), 1u);
    EXPECT_EQ(repeated[0].title, "last") << "a repeated key: the last one counts, as in any JSON reader here";
}

TEST(BrowserIndex, AFailedRewriteLeavesTheIndexAReaderHas)
{
    TempLibrary temp;
    initLibrary(temp.root);
    const auto paths = LibraryPaths::under(temp.root);
    writeIndex({fullCard()}, paths);
    const auto before = readText(paths.index / "browser-index.json");

    auto bad = fullCard();
    bad.title = "broken \xff text";
    EXPECT_THROW(writeIndex({bad}, paths), nlohmann::json::type_error);
    EXPECT_EQ(readText(paths.index / "browser-index.json"), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(paths.index), fs::directory_iterator()), 1)
        << "no temporary left behind";
}
