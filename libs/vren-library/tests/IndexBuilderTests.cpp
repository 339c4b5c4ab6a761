/*
 * Exercises buildIndex, which turns a library's preset files, templates, asset manifest and plugin
 * registry into browser cards and plugin cards, plus the two helpers it uses to match artwork. The
 * BuiltLibrary fixture writes a fixed library before each test and keeps the result in built and
 * byId, so every test reads its expectations off the same inputs. Those inputs cover which files
 * are skipped, how titles, subtitles, images and macros are chosen, and how presets and registry
 * entries merge into sorted plugin cards. The last tests cover empty and malformed libraries and a
 * root whose name is not UTF-8.
 */
#include "AssetManifestIO.h"
#include "IndexBuilder.h"
#include "LibraryTestSupport.h"
#include "PluginRegistry.h"
#include "PresetIO.h"
#include "PresetLibrary.h"
#include "TemplateIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace vren;
using namespace vren::library;
using namespace vren::library::testing;
namespace fs = std::filesystem;

TEST(IndexBuilder, FoldVersionTable)
{
    // foldVersion drops a trailing run of digits only when a lowercase v comes right before it:
    // wave__shaper-v12 becomes wave__shaper-v, while acme__synth-2, x__V2 and x__v stay as they
    // are.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"wave__shaper-v2", "wave__shaper-v"},
        {"wave__shaper-v12", "wave__shaper-v"},
        {"acme__synth-2", "acme__synth-2"},
        {"acme__synth", "acme__synth"},
        {"123", "123"},
        {"v2", "v"},
        {"x__V2", "x__V2"},
        {"", ""},
        {"x__v", "x__v"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(detail::foldVersion(input), expected) << input;

    // findAsset tries the exact key first and the folded key second: a__b-v9 has no exact entry
    // but folds to a__b-v, which is found, and a key matching neither gives an empty string.
    const std::map<std::string, std::string> exact{{"a__b-v2", "assets/exact.png"}};
    const std::map<std::string, std::string> folded{{"a__b-v", "assets/folded.png"}};
    EXPECT_EQ(detail::findAsset(exact, folded, "a__b-v2"), "assets/exact.png");
    EXPECT_EQ(detail::findAsset(exact, folded, "a__b-v9"), "assets/folded.png");
    EXPECT_EQ(detail::findAsset(exact, folded, "a__c"), "");
}

namespace
{
// One row per preset file: vendor and product fill the plugin identity, the meta fields fill the
// preset metadata, category is the single metadata category and pairs is the category list.
struct PresetSpec
{
    std::string id;
    std::string name;
    std::string displayName;
    std::string vendor, product;         // plugin identity
    std::string metaVendor, metaProduct; // metadata
    preset::PresetKind kind = preset::PresetKind::Instrument;
    std::string category;
    std::vector<preset::CategoryPair> pairs;
    std::vector<std::string> character;
    std::string templateRef;
};

// The encoder id is a string that the builder later reads as a parameter index, so the tests use
// both numeric and non-numeric ids.
tmpl::Encoder encoderWithId(const std::string& id, const std::string& label)
{
    tmpl::Encoder e;
    e.descriptor.id = id;
    e.descriptor.displayName = label;
    return e;
}

// A hand-made library of a dozen preset files, two templates (one unreadable), a manifest and a registry.
class BuiltLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initLibrary(temp.root);
        paths = LibraryPaths::under(temp.root);

        // Two manifest entries share Acme Bass Synth, to test which one wins; the Wave entry names
        // Shaper v2 while the presets name v3, so only the folded key can match it.
        ASSERT_TRUE(asset::writeManifest(
            {1,
             {{"Acme", "Bass Synth", "screenshot", "plugins/acme__bass-synth.png", "", ""},
              {"Acme", "Bass Synth", "screenshot", "plugins/second.png", "", ""},
              {"Wave", "Shaper v2", "screenshot", "plugins/wave__shaper-v2.png", "", ""}}},
            paths.assets / "manifest.json"));

        // bass and verb carry company suffixes that the plugin cards drop, and verb and verbAgain
        // name the same plugin at two paths, so they have to merge into one card.
        registry::PluginRegistryEntry bass, verb, verbAgain, delay;
        bass.vendor = "Acme GmbH";
        bass.product = "Bass Synth";
        bass.path = "/vst3/BassSynth.vst3";
        bass.uniqueId = "BS1";
        bass.kind = "instrument";
        verb.vendor = "Zeta Inc.";
        verb.product = "Verb";
        verb.path = "/vst3/Verb.vst3";
        verb.kind = "";
        verb.category = "Reverb";
        verbAgain.vendor = "Zeta";
        verbAgain.product = "Verb";
        verbAgain.path = "/second/Verb.vst3";
        delay.vendor = "Beta";
        delay.product = "Delay";
        delay.path = "/vst3/Delay.vst3";
        delay.format = "vst3";
        delay.uniqueId = "D1";
        ASSERT_TRUE(registry::writeRegistry({bass, verb, verbAgain, delay}, paths.registry / "plugins.json"));

        tmpl::VrenTemplate t;
        t.templateId = "t-pages";
        // The first voice page gets ten encoders, ids 100 to 109, more than a card keeps; the
        // second voice page must never be read.
        auto& voice = t.controlMapping.voicePages.emplace_back();
        for (int i = 0; i < 10; ++i)
            voice.encoders.push_back(encoderWithId(std::to_string(i + 100), "V" + std::to_string(i)));
        t.controlMapping.voicePages.push_back({"Second", "", {encoderWithId("999", "never")}});
        // The effect page mixes a plain number, letters, an empty id, a number with a leading
        // space and trailing letters, and a number too big for an int.
        t.controlMapping.fxPages.push_back(
            {"FX",
             "",
             {encoderWithId("12", "Twelve"), encoderWithId("abc", "Letters"), encoderWithId("", "Empty"),
              encoderWithId(" 7x", "Seven"), encoderWithId("99999999999", "Too big")}});
        tmpl::save({t, {}}, paths.templates / "t-pages.json");
        writeText(paths.templates / "t-broken.json", "{ not json");

        using K = preset::PresetKind;
        // p01 names its product only in metadata. p02 has a display name and a category list that
        // overrides its single category. p04 and p05 name the unlisted Shaper v3 and point at a
        // missing and a broken template. p06 has no vendor or product at all, and p10 has only a
        // metadata vendor.
        const std::vector<PresetSpec> specs{
            {"p01",
             "Sub Bass",
             "",
             "Acme",
             "",
             "",
             "Bass Synth",
             K::Instrument,
             "Bass",
             {},
             {"dark", "wide"},
             "t-pages"},
            {"p02",
             "wobble",
             "Wobble ✦",
             "Acme",
             "Bass Synth",
             "",
             "",
             K::Fx,
             "Ignored",
             {{"Bass", "Sub"}, {"Lead", ""}},
             {},
             "t-pages"},
            {"p03", "Keys", "", "Acme", "Bass Synth", "", "", K::Fx, "Keys", {}, {}, ""},
            {"p04",
             "Shape A",
             "",
             "Wave",
             "Shaper v3",
             "",
             "",
             K::Instrument,
             "",
             {},
             {},
             "missing-template"},
            {"p05", "Shape B", "", "Wave", "Shaper v3", "", "", K::Fx, "", {}, {}, "t-broken"},
            {"p06", "Nameless", "", "", "", "", "", K::Instrument, "", {}, {}, ""},
            {"p09", "Echo", "", "Beta", "Delay", "", "", K::Fx, "Delay", {}, {}, ""},
            {"p10", "Solo", "", "", "", "Solo", "", K::Instrument, "", {}, {}, ""},
            {"p11", "Echo 2", "", "Beta", "Delay", "", "", K::Instrument, "Delay", {}, {}, ""},
        };
        for (const auto& s : specs)
        {
            preset::PresetDefinition d;
            d.presetId = s.id;
            d.name = s.name;
            d.browser.displayName = s.displayName;
            d.pluginIdentity.vendor = s.vendor;
            d.pluginIdentity.product = s.product;
            d.metadata.vendor = s.metaVendor;
            d.metadata.product = s.metaProduct;
            d.kind = s.kind;
            d.metadata.category = s.category;
            d.metadata.categories = s.pairs;
            d.metadata.character = s.character;
            d.templateRef = s.templateRef;
            d.loadRef = "plugin-states/" + s.id + ".vststate";
            preset::save({d, {}}, paths.presets / (s.id + ".json"));
        }
        // Three files the builder must pass over without failing: broken JSON, a document with
        // schema version 2, and a file without the .json extension.
        writeText(paths.presets / "p07.json", "{ broken");
        writeText(paths.presets / "p08.json", R"({"schema_version": 2, "preset_id": "p08"})");
        writeText(paths.presets / "notes.txt", "not a preset");

        // byId keys the cards by preset id, because card order follows the directory walk.
        built = buildIndex(paths);
        for (const auto& card : built.cards)
            byId[card.presetId] = card;
    }

    TempLibrary temp;
    LibraryPaths paths;
    BuiltIndex built;
    std::map<std::string, BrowserCard> byId;
};
} // namespace

TEST_F(BuiltLibrary, BrowserCardsCarryTitlesSubtitlesAndArtwork)
{
    EXPECT_EQ(built.cards.size(), 9u) << "broken, too-new and non-JSON files are skipped";
    EXPECT_EQ(byId.count("p07") + byId.count("p08"), 0u);

    // p01's subtitle joins the identity vendor with the metadata product, because its identity
    // names no product.
    const auto& p01 = byId.at("p01");
    EXPECT_EQ(p01.title, "Sub Bass");
    EXPECT_EQ(p01.subtitle, "Acme \xc2\xb7 Bass Synth");
    EXPECT_EQ(p01.character, "dark \xc2\xb7 wide");
    EXPECT_EQ(p01.imageRef, "assets/plugins/acme__bass-synth.png") << "the first manifest entry wins";
    EXPECT_EQ(p01.kind, "instrument");
    EXPECT_EQ(p01.loadMechanism, "vren_state");
    EXPECT_EQ(p01.loadRef, "plugin-states/p01.vststate");

    EXPECT_EQ(byId.at("p02").title, "Wobble ✦");
    EXPECT_EQ(byId.at("p02").kind, "fx");
    EXPECT_EQ(byId.at("p04").imageRef, "assets/plugins/wave__shaper-v2.png")
        << "found through the folded key";
    // With no vendor or product anywhere the subtitle is empty; with only a metadata vendor, as
    // for p10, it is that vendor alone.
    EXPECT_EQ(byId.at("p06").subtitle, "");
    EXPECT_EQ(byId.at("p10").subtitle, "Solo");
}

TEST_F(BuiltLibrary, MacrosComeFromTheFirstPageOfTheRightRole)
{
    // The cap is eight: macro i takes encoder id 100 + i and label V followed by i.
    std::vector<BrowserMacro> firstEight;
    for (int i = 0; i < 8; ++i)
        firstEight.push_back({100 + i, "V" + std::to_string(i)});
    EXPECT_EQ(byId.at("p01").macros, firstEight) << "ten numeric encoders give eight macros";
    // p02 is an effect preset, so it reads the first effect page, where " 7x" is read as 7.
    EXPECT_EQ(byId.at("p02").macros, (std::vector<BrowserMacro>{{12, "Twelve"}, {7, "Seven"}}))
        << "an effect preset reads the first effect page; abc, empty and out-of-range ids are skipped";
    EXPECT_TRUE(byId.at("p03").macros.empty()) << "no template";
    EXPECT_TRUE(byId.at("p04").macros.empty()) << "missing template";
    EXPECT_TRUE(byId.at("p05").macros.empty()) << "unreadable template";
}

TEST_F(BuiltLibrary, PluginCardsMergeTheRegistryAndAreSorted)
{
    // Builds a PluginCard from arguments in the struct's field order: id, vendor, product, type,
    // image, preset count, categories, source, path, format and unique id.
    auto card = [](std::string id, std::string vendor, std::string product, std::string type,
                   std::string image, int count, std::vector<std::string> categories, std::string source,
                   std::string path, std::string format, std::string uid)
    {
        return PluginCard{std::move(id),         std::move(vendor), std::move(product),
                          std::move(type),       std::move(image),  count,
                          std::move(categories), std::move(source), std::move(path),
                          std::move(format),     std::move(uid)};
    };
    // Categories are distinct and in first-seen order of the directory walk, which the file system picks.
    std::vector<std::string> acmeCategories;
    // Each Acme preset's categories; p02's come from its category pairs, not from its single
    // category.
    const std::map<std::string, std::vector<std::string>> acmeContributions{
        {"p01", {"Bass"}}, {"p02", {"Bass", "Lead"}}, {"p03", {"Keys"}}};
    for (const auto& c : built.cards)
        if (const auto found = acmeContributions.find(c.presetId); found != acmeContributions.end())
            for (const auto& category : found->second)
                if (std::find(acmeCategories.begin(), acmeCategories.end(), category) == acmeCategories.end())
                    acmeCategories.push_back(category);

    // Cards sort by pluginId, and source is nks for presets only, vst3_scan for registry only and
    // both for both. Acme's two effects against one instrument give fx, while Beta's and Wave's
    // one of each give instrument; Zeta, with no presets, gets unknown and a count of 0. Vendors
    // lose their GmbH and Inc. suffixes, Zeta keeps the first path of its two entries, and format
    // reads vst3 even for entries that did not set it. p06 yields id __ and p10 yields solo__.
    const std::vector<PluginCard> expected{
        card("__", "", "", "instrument", "", 1, {}, "nks", "", "", ""),
        card("acme__bass-synth", "Acme", "Bass Synth", "fx", "assets/plugins/acme__bass-synth.png", 3,
             acmeCategories, "both", "/vst3/BassSynth.vst3", "vst3", "BS1"),
        card("beta__delay", "Beta", "Delay", "instrument", "", 2, {"Delay"}, "both", "/vst3/Delay.vst3",
             "vst3", "D1"),
        card("solo__", "Solo", "", "instrument", "", 1, {}, "nks", "", "", ""),
        card("wave__shaper-v3", "Wave", "Shaper v3", "instrument", "assets/plugins/wave__shaper-v2.png", 2,
             {}, "nks", "", "", ""),
        card("zeta__verb", "Zeta", "Verb", "unknown", "", 0, {"Reverb"}, "vst3_scan", "/vst3/Verb.vst3",
             "vst3", ""),
    };
    EXPECT_EQ(built.plugins, expected);

    EXPECT_EQ(byId.at("p01").pluginPath, "/vst3/BassSynth.vst3") << "registry details are back-filled";
    EXPECT_EQ(byId.at("p01").pluginUniqueId, "BS1");
    EXPECT_EQ(byId.at("p11").pluginPath, "/vst3/Delay.vst3");
    // Wave is not in the registry, so nothing is back-filled for p04.
    EXPECT_EQ(byId.at("p04").pluginPath, "");
}

TEST_F(BuiltLibrary, WrittenIndexesReadBackAsBuilt)
{
    // Writing and reading back both indexes yields exactly what was built, so built values hold
    // nothing that JSON cannot carry.
    ASSERT_TRUE(writeIndex(built.cards, paths));
    ASSERT_TRUE(writePluginIndex(built.plugins, paths));
    EXPECT_EQ(readIndex(paths), built.cards);
    EXPECT_EQ(readPluginIndex(paths), built.plugins);
}

TEST(IndexBuilder, EmptyOrMalformedLibraries)
{
    TempLibrary temp;
    const auto paths = LibraryPaths::under(temp.root);
    // Without initLibrary no folders exist, and buildIndex returns empty lists rather than
    // failing.
    const auto empty = buildIndex(paths);
    EXPECT_TRUE(empty.cards.empty());
    EXPECT_TRUE(empty.plugins.empty());

    registry::PluginRegistryEntry only;
    only.vendor = "Solo Ltd";
    only.product = "Thing";
    ASSERT_TRUE(registry::writeRegistry({only}, paths.registry / "plugins.json"));
    const auto registryOnly = buildIndex(paths);
    ASSERT_EQ(registryOnly.plugins.size(), 1u) << "no presets folder: only registry plugins";
    // Solo Ltd is shortened to Solo, the same suffix rule as in the fixture.
    EXPECT_EQ(registryOnly.plugins[0].vendor, "Solo");

    // A broken manifest is not skipped the way a broken preset is: its parse_error propagates out
    // of buildIndex.
    writeText(paths.assets / "manifest.json", "{ nope");
    EXPECT_THROW(buildIndex(paths), nlohmann::json::parse_error);
}

TEST(IndexBuilder, ALibraryInAFolderWhoseNameIsNotUtf8BuildsAndWritesItsIndexes)
{
    olvar::testing::TempFolder temp;
    // The root path itself contains bytes that are not UTF-8.
    const auto paths = LibraryPaths::under(temp.path / "Sounds \xff\xfe" / "Library");
    initLibrary(paths.root);
    ASSERT_TRUE(fs::is_directory(paths.presets));

    preset::PresetFile file;
    file.definition.presetId = "p1";
    file.definition.name = "Warm";
    file.definition.pluginIdentity.vendor = "Acme";
    file.definition.pluginIdentity.product = "Synth";
    addPreset(paths, file, nullptr);
    // A file the user dropped in, named with bytes that are not UTF-8: its contents are what count.
    file.definition.presetId = "p2";
    file.definition.name = "Cold";
    preset::save(file, paths.presets / "\xc0\xaf.json");

    // Both presets are indexed, including the one under the odd file name.
    const auto built = buildIndex(paths);
    ASSERT_EQ(built.cards.size(), 2u);
    std::int32_t skippedCards = -1, skippedPlugins = -1;
    ASSERT_TRUE(writeIndex(built.cards, paths, skippedCards));
    ASSERT_TRUE(writePluginIndex(built.plugins, paths, skippedPlugins));
    // Zero skipped cards and plugins show that nothing written to either index carries the root
    // folder's bytes.
    EXPECT_EQ(skippedCards, 0);
    EXPECT_EQ(skippedPlugins, 0);
    EXPECT_EQ(readIndex(paths), built.cards);
    EXPECT_EQ(readPluginIndex(paths), built.plugins);
}
