/*
 * Checks the browser index file that writeIndex saves and readIndex loads under
 * LibraryPaths::index. Each test builds paths under a TempLibrary, writes cards or hand-made JSON
 * text, then reads back and compares whole BrowserCard vectors, so a new card field has to be
 * handled by both functions to pass. The tests pin the file format (schema version, key count,
 * final newline, raw non-ASCII text) and the reader's leniency about missing and unknown keys.
 * They also pin its exceptions on wrong types and bad syntax, that a failed write leaves the disk
 * untouched, and that cards JSON cannot hold are dropped and counted.
 */
#include "BrowserIndex.h"
#include "LibraryTestSupport.h"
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
// Sets every field to a value other than its default, including a negative macro index and an
// empty macro label, so a field dropped or mistyped on either side of the round trip breaks the
// equality checks.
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
    // An all-default card sits next to the full one to show that defaults survive the round trip
    // too.
    const std::vector<BrowserCard> cards{fullCard(), BrowserCard{}};
    // The count starts at -1, so the check below proves writeIndex sets it even when nothing is
    // skipped.
    std::int32_t skipped = -1;
    ASSERT_TRUE(writeIndex(cards, paths, skipped));
    EXPECT_EQ(skipped, 0);
    EXPECT_EQ(readIndex(paths), cards);

    const auto text = readText(paths.index / "browser-index.json");
    EXPECT_EQ(text.back(), '\n');
    // The title must appear as written, not escaped, so the file keeps non-ASCII text as raw
    // bytes.
    EXPECT_NE(text.find("Glass ✦ Pad"), std::string::npos);
    const auto doc = json::parse(text);
    // Version 5 is what the writer stamps; the reader accepts other versions and a missing one, as
    // the next test shows.
    EXPECT_EQ(doc["schema_version"], 5);
    EXPECT_EQ(doc["cards"][1].size(), 20u) << "every key, even for an empty card";
    EXPECT_EQ(doc["cards"][1]["macros"], json::array());
    // Macros are written as objects keyed by label and paramIndex, not as pairs.
    EXPECT_EQ(doc["cards"][0]["macros"][0], (json{{"label", "Cutoff"}, {"paramIndex", 12}}));
}

TEST(BrowserIndex, ReadingIsLenientAboutMissingKeysAndVersions)
{
    TempLibrary temp;
    const auto paths = LibraryPaths::under(temp.root);
    // There is no initLibrary call here, so the index folder is missing: the reader yields no
    // cards rather than throwing.
    EXPECT_TRUE(readIndex(paths).empty()) << "no library";
    EXPECT_FALSE(writeIndex({fullCard()}, paths));
    EXPECT_FALSE(fs::exists(paths.index)) << "the index folder is not created";

    // Three inputs that must each read as one default card: no schema_version, an older version 3,
    // and trailing text after the JSON value, which the reader ignores.
    for (const char* text : {R"({"cards": [{}]})", R"({"schema_version": 3, "cards": [{}]})",
                             R"({"cards": [{"macros": [{}]}]} and anything after it)"})
    {
        writeText(paths.index / "browser-index.json", text);
        const auto cards = readIndex(paths);
        ASSERT_EQ(cards.size(), 1u) << text;
        auto expected = BrowserCard{};
        // An empty macro object becomes one default BrowserMacro, so only the third case expects a
        // macro.
        if (std::string(text).find("macros") != std::string::npos)
            expected.macros = {BrowserMacro{}};
        EXPECT_EQ(cards[0], expected) << text;
    }
    // A document with no cards key reads as an empty list.
    writeText(paths.index / "browser-index.json", R"({"schema_version": 5})");
    EXPECT_TRUE(readIndex(paths).empty());
}

// Every wrong type, at the top level, in a card or in a macro, escapes readIndex as
// json::type_error, and cut-off text as json::parse_error; callers must catch these, since the
// reader does not turn them into an empty list.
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

TEST(BrowserIndex, UnknownKeysAreSkippedAtAnyDepth)
{
    TempLibrary temp;
    const auto paths = LibraryPaths::under(temp.root);
    // 100,000 nested arrays under an unknown key: skipping has to cope with nesting this deep.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Unknown keys appear at the top, inside a card and inside a macro. An unknown key's value is
    // not type-checked even when it holds a wrong-typed title, and paramIndex 2.9 is read as 2.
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
    ASSERT_TRUE(writeIndex({fullCard()}, paths));
    const auto before = readText(paths.index / "browser-index.json");

    auto other = fullCard();
    other.title = "Other";
    // The blocked write fails; the old file must still match byte for byte and read back as the
    // one original card.
    EXPECT_FALSE(writeBlocked(WriteBlock::FileTooLarge, [&] { return writeIndex({other, other}, paths); }));
    EXPECT_EQ(readText(paths.index / "browser-index.json"), before);
    EXPECT_EQ(readIndex(paths), std::vector<BrowserCard>{fullCard()});
    EXPECT_EQ(std::distance(fs::directory_iterator(paths.index), fs::directory_iterator()), 1)
        << "no temporary left behind";
}

TEST(BrowserIndex, AnUnwritableIndexFolderReturnsFalseAndChangesNothing)
{
    // Loops over every kind of write block the helpers offer; blockedFolder sets up the index
    // folder so that block applies.
    for (const auto how : allWriteBlocks)
    {
        SCOPED_TRACE(nameOf(how));
        TempLibrary temp;
        auto paths = LibraryPaths::under(temp.root);
        paths.index = blockedFolder(temp.folder.path, "browser-index.json", how);
        // The whole temporary tree is snapshotted, so any file or folder created and left behind
        // fails the comparison.
        const auto before = treeOf(temp.folder.path);
        std::int32_t skipped = -1;
        EXPECT_FALSE(writeBlocked(how, [&] { return writeIndex({fullCard()}, paths, skipped); }));
        // skipped is reset to 0 even when the write fails.
        EXPECT_EQ(skipped, 0);
        EXPECT_EQ(treeOf(temp.folder.path), before);
    }
}

TEST(BrowserIndex, CardsJsonCannotCarryAreLeftOutAndCounted)
{
    TempLibrary temp;
    initLibrary(temp.root);
    const auto paths = LibraryPaths::under(temp.root);
    // Plugins installed under names that are bytes, not UTF-8, as a file system allows.
    const auto plugins = temp.folder.path / "plugins";
    for (const char* name : {"\xff\xfe.vst3", "Caf\xe9.vst3", "Fine.vst3"})
        fs::create_directories(plugins / name);
    ASSERT_TRUE(fs::is_directory(plugins / "\xff\xfe.vst3"));

    // Makes a full card that differs only in id and plugin path, so the path is the only field
    // that can cause it to be left out.
    const auto withPath = [&](const char* id, const fs::path& path)
    {
        auto card = fullCard();
        card.presetId = id;
        card.pluginPath = path.string();
        return card;
    };
    auto badTitle = fullCard();
    // Titles and labels are checked too, not only paths: this title and the label below hold bytes
    // that are not valid UTF-8.
    badTitle.title = "Glass \xed\xa0\x80 Pad";
    auto badLabel = fullCard();
    badLabel.macros.back().label = "\xc3";
    const std::vector<BrowserCard> cards{
        withPath("first", plugins / "Fine.vst3"),
        withPath("not-utf8", plugins / "\xff\xfe.vst3"),
        withPath("latin-1", plugins / "Caf\xe9.vst3"),
        badTitle,
        badLabel,
        withPath("last", "/p.vst3"),
    };

    std::int32_t skipped = -1;
    // The write still succeeds; the four cards with bad bytes are dropped and counted, and the
    // first and last cards keep their order.
    ASSERT_TRUE(writeIndex(cards, paths, skipped));
    EXPECT_EQ(skipped, 4);
    EXPECT_EQ(readIndex(paths), (std::vector<BrowserCard>{cards.front(), cards.back()}));

    // Even when every card is dropped the file is written with an empty card list, and skipped
    // holds the new count rather than a running total.
    ASSERT_TRUE(writeIndex({badTitle}, paths, skipped));
    EXPECT_EQ(skipped, 1);
    EXPECT_TRUE(readIndex(paths).empty()) << "an index of no cards, still a readable one";
}
