/*
 * Tests the preset document end to end. Encoding and decoding are checked for defaults, a full
 * preset and the optional groups, along with key order, byte-stable re-saves, and extras kept
 * through files but not through strings. Kind and version rules and JSON type errors are covered
 * too. Failed saves (missing folder, invalid UTF-8, non-finite numbers) must leave the earlier
 * file intact and no temporary behind. fullPreset sets every field to a non-default value, so a
 * round trip catches any dropped field.
 */
#include "PresetIO.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

using namespace vren::preset;
using namespace olvar::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace
{
PresetDefinition fullPreset()
{
    PresetDefinition d;
    d.presetId = generatePresetId();
    d.name = "Glass Pad";
    d.kind = PresetKind::Fx;
    d.pluginIdentity = {"vst3", "Acme", "Shimmer", "UID-1", "1.2.0", "/usr/lib/vst3/Shimmer.vst3"};
    d.sourceType = "factory";
    d.sourceRef = "bank-a/12";
    d.resolved = false;
    d.loadRef = "states/glass.vststate";
    d.sourceDependent = true;
    d.templateRef = "tmpl-9";
    // The initializer follows PresetMetadata's field order: category, subcategory, pairs,
    // description, vendor, product, bank, pack, author, tags, character.
    d.metadata = {"Pad",
                  "Glass",
                  {{"Pad", "Glass"}, {"Keys", ""}},
                  "Bright and wide",
                  "Acme",
                  "Shimmer",
                  "A",
                  "Winter",
                  "Jo",
                  {"airy", "wide"},
                  {"bright"}};
    // The non-ASCII display name lets a later check see that text is written as raw UTF-8 rather
    // than escaped.
    d.browser = {"Glass Pad ✦", "GLS PAD", "acme/shimmer.png", "previews/glass.ogg", true};
    d.provenance = {"acme-importer", "3.1", "2026-11-02T10:00:00Z", 0.8f};
    return d;
}

} // namespace

TEST(PresetDocument, EmptyDocumentLoadsAsDefaultAndWritesOnlyTheAlwaysKeys)
{
    // "{}" has no version and no groups, so every field must come out at the struct's defaults.
    const auto d = fromJsonString("{}");
    EXPECT_EQ(d, PresetDefinition{});
    EXPECT_EQ(d.kind, PresetKind::Instrument);
    EXPECT_TRUE(d.resolved);
    EXPECT_EQ(d.loadMechanism, "vren_state");
    EXPECT_FALSE(d.sourceDependent);
    EXPECT_FALSE(d.browser.favorite);
    EXPECT_EQ(d.provenance.confidence, 1.0f);

    const auto written = json::parse(toJsonString(d));
    std::vector<std::string> keys;
    // Object items iterate in sorted key order, so the expected list is alphabetical; metadata,
    // browser and provenance are absent because nothing fills them.
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "load", "name", "plugin_identity", "preset_id",
                                              "schema_version", "source", "template_ref"}));
    EXPECT_EQ(written["schema_version"], 1);
    EXPECT_EQ(written["kind"], "instrument");
    EXPECT_EQ(written["load"],
              (json{{"mechanism", "vren_state"}, {"ref", nullptr}, {"source_dependent", false}}));
    EXPECT_EQ(written["source"], (json{{"type", ""}, {"source_ref", nullptr}, {"resolved", true}}));
    EXPECT_EQ(written["plugin_identity"].size(), 6u);
}

TEST(PresetDocument, SaveAndLoadKeepEverythingAndTheTextIsStable)
{
    TempFolder temp;
    // One extra sorts before every known key and one after, so the order check below covers both
    // ends.
    PresetFile file{fullPreset(), {{"aaa_extra", json{{"x", 1}}}, {"zzz", json::array({1, 2})}}};
    const auto path = temp.path / "glass.json";
    save(file, path);
    const auto text = readText(path);
    ASSERT_FALSE(text.empty());
    // The saved file ends in a newline, unlike toJsonString's text, which is checked at the end.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("Glass Pad ✦"), std::string::npos) << "non-ASCII is raw UTF-8";
    EXPECT_NE(text.find("0.800000011920929"), std::string::npos) << "confidence widened to double";

    // Top-level keys in byte order with the extras sorted in among them.
    std::vector<std::string> order{
        "aaa_extra", "browser",    "kind",           "load",   "metadata",     "name", "plugin_identity",
        "preset_id", "provenance", "schema_version", "source", "template_ref", "zzz"};
    std::size_t last = 0;
    for (const auto& key : order)
    {
        // Matching a newline, two spaces and the quoted key finds only top-level keys, since
        // nested keys sit deeper; each key must start after the previous one.
        const auto at = text.find("\n  \"" + key + "\":");
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }

    const auto loaded = load(path);
    EXPECT_EQ(loaded, file);
    save(loaded, temp.path / "again.json");
    // Saving the loaded file again must give byte-identical text, so nothing drifts across a load
    // and save.
    EXPECT_EQ(readText(temp.path / "again.json"), text);

    // The string functions know nothing of extra keys.
    EXPECT_EQ(fromJsonString(text), file.definition);
    EXPECT_EQ(toJsonString(fromJsonString(text)).find("aaa_extra"), std::string::npos);
    EXPECT_NE(toJsonString(file.definition).back(), '\n');
}

TEST(PresetDocument, OptionalGroupsAreWrittenOnlyWhenTheyHoldSomething)
{
    struct Case
    {
        const char* what;
        std::function<void(PresetDefinition&)> change;
        bool metadata, browser, provenance;
    };
    // A version or confidence without an importer writes no provenance, since only the importer
    // opens that group.
    const std::vector<Case> cases{
        {"nothing", [](auto&) {}, false, false, false},
        {"one tag", [](auto& d) { d.metadata.tags = {"warm"}; }, true, false, false},
        {"one category pair",
         [](auto& d) {
             d.metadata.categories = {{"", ""}};
         },
         true, false, false},
        {"favourite only", [](auto& d) { d.browser.favorite = true; }, false, true, false},
        {"preview only", [](auto& d) { d.browser.previewAudioRef = "a.ogg"; }, false, true, false},
        {"importer version only", [](auto& d) { d.provenance.importerVersion = "2"; }, false, false, false},
        {"confidence only", [](auto& d) { d.provenance.confidence = 0.5f; }, false, false, false},
        {"importer", [](auto& d) { d.provenance.importer = "x"; }, false, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PresetDefinition d;
        c.change(d);
        const auto doc = json::parse(toJsonString(d));
        EXPECT_EQ(doc.contains("metadata"), c.metadata);
        EXPECT_EQ(doc.contains("browser"), c.browser);
        EXPECT_EQ(doc.contains("provenance"), c.provenance);
    }

    PresetDefinition oneTag;
    oneTag.metadata.tags = {"warm"};
    const auto metadata = json::parse(toJsonString(oneTag))["metadata"];
    // Metadata is written whole or not at all: one tag brings all eleven keys, the rest as empty
    // strings and arrays.
    EXPECT_EQ(metadata.size(), 11u);
    EXPECT_EQ(metadata["categories"], json::array());
    EXPECT_EQ(metadata["character"], json::array());
    EXPECT_EQ(metadata["author"], "");

    PresetDefinition versionOnly;
    versionOnly.provenance.importerVersion = "2";
    // The importer version is not written without an importer, so it reads back as a default
    // Provenance.
    EXPECT_EQ(fromJsonString(toJsonString(versionOnly)).provenance, Provenance{});
}

TEST(PresetDocument, EmptyReferencesAreNullAndReadBackEmpty)
{
    auto d = fullPreset();
    // Six references are cleared in one chained assignment while the rest of the full preset stays
    // set, so the browser and provenance groups are still written and carry nulls.
    d.loadRef = d.sourceRef = d.templateRef = d.browser.artworkRef = d.browser.previewAudioRef =
        d.provenance.importedAt = "";
    const auto doc = json::parse(toJsonString(d));
    EXPECT_TRUE(doc["load"]["ref"].is_null());
    EXPECT_TRUE(doc["source"]["source_ref"].is_null());
    EXPECT_TRUE(doc["template_ref"].is_null());
    EXPECT_TRUE(doc["browser"]["artwork_ref"].is_null());
    EXPECT_TRUE(doc["browser"]["preview_audio_ref"].is_null());
    EXPECT_TRUE(doc["provenance"]["imported_at"].is_null());
    EXPECT_EQ(fromJsonString(doc.dump()), d);
}

TEST(PresetDocument, KindAndVersionRules)
{
    // Matching is exact and case-sensitive; any other word, including other casings, gives
    // Instrument.
    for (const auto& [word, kind] :
         std::vector<std::pair<std::string, PresetKind>>{{"fx", PresetKind::Fx},
                                                         {"FX", PresetKind::Instrument},
                                                         {"Fx", PresetKind::Instrument},
                                                         {"instrument", PresetKind::Instrument},
                                                         {"effect", PresetKind::Instrument}})
        EXPECT_EQ(fromJsonString(json{{"kind", word}}.dump()).kind, kind) << word;

    // Versions of 1 or less, or no version at all, are accepted.
    for (const auto* text :
         {R"({"schema_version": 0})", R"({"schema_version": -3})", R"({})", R"({"schema_version": 1})"})
        EXPECT_NO_THROW(fromJsonString(text)) << text;
    EXPECT_EQ(messageOf<std::runtime_error>([] { fromJsonString(R"({"schema_version": 2})"); }),
              "preset schema_version 2 is newer than supported");
    // 1e40 is beyond int range; the expected message reports it as 2147483647, the largest 32-bit
    // int, and it is still refused.
    EXPECT_EQ(messageOf<std::runtime_error>([] { fromJsonString(R"({"schema_version": 1e40})"); }),
              "preset schema_version 2147483647 is newer than supported");
}

TEST(PresetDocument, WrongTypesFailWithTheJsonTypeError)
{
    // Each text puts the wrong JSON type where the decoder expects another, including a top-level
    // array or string; the failure surfaces as the JSON library's own type_error.
    const std::vector<std::string> typeErrors{
        R"({"name": null})",
        R"({"name": 5})",
        R"({"source": {"resolved": "yes"}})",
        R"({"metadata": null})",
        R"({"metadata": []})",
        R"({"plugin_identity": null})",
        R"({"metadata": {"categories": ["Pad"]}})",
        R"({"metadata": {"tags": "warm"}})",
        R"({"metadata": {"tags": [1]}})",
        R"({"provenance": {"confidence": "high"}})",
        R"([1])",
        R"("text")",
    };
    for (const auto& text : typeErrors)
        EXPECT_THROW(fromJsonString(text), json::type_error) << text;
    // Text after the document and comments are both parse errors.
    EXPECT_THROW(fromJsonString("{} {}"), json::parse_error);
    EXPECT_THROW(fromJsonString(R"({/* no */})"), json::parse_error);

    const auto ignored = fromJsonString(R"({"metadata": {"categories": "Pad"}})");
    EXPECT_TRUE(ignored.metadata.categories.empty()) << "a categories value that is not an array is ignored";
}

TEST(PresetDocument, FileErrorsAndFailedSavesLeaveNothingBroken)
{
    TempFolder temp;
    const auto missing = temp.path / "missing.json";
    EXPECT_EQ(messageOf<std::runtime_error>([&] { load(missing); }), "no preset at " + missing.string());

    // A missing parent folder is not created; the save fails with the bare message and no reason
    // appended.
    const auto blocked = temp.path / "no-such-folder" / "p.json";
    EXPECT_EQ(messageOf<std::runtime_error>([&] { save(PresetFile{}, blocked); }),
              "cannot write preset " + blocked.string());

    const auto path = temp.path / "p.json";
    save(PresetFile{fullPreset(), {}}, path);
    const auto before = readText(path);
    PresetFile bad{fullPreset(), {}};
    // This name is not valid UTF-8, so the save fails, and the file written just before must stay
    // byte for byte the same.
    bad.definition.name = "\xc3";
    EXPECT_EQ(messageOf<std::runtime_error>([&] { save(bad, path); }),
              "cannot write preset " + path.string() + ": a string is not valid UTF-8");
    EXPECT_EQ(readText(path), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path), fs::directory_iterator()), 1)
        << "no temporary left behind";

    // Fifty thousand levels of nesting under an unknown key: the load must throw
    // std::runtime_error rather than take in those extras.
    writeText(path, "{\"deep\": " + std::string(50000, '[') + std::string(50000, ']') + "}");
    EXPECT_THROW(load(path), std::runtime_error) << "extra keys too deep to write back are refused";
}

TEST(PresetDocument, GeneratedIdsFollowTheSharedPattern)
{
    // 36 characters is the hyphenated UUID form, and index 14 holds its version digit.
    const auto a = generatePresetId();
    EXPECT_EQ(a.size(), 36u);
    EXPECT_EQ(a[14], '4');
    // Consecutive ids must differ.
    EXPECT_NE(a, generatePresetId());
}

TEST(PresetDocument, NonFiniteNumbersAreRefusedAndThePreviousFileStays)
{
    struct Case
    {
        const char* where;
        std::function<void(PresetFile&, float)> spoil;
        bool inDefinition; // toJsonString writes no extra keys
    };
    const std::vector<Case> cases{
        {"provenance confidence", [](PresetFile& f, float v) { f.definition.provenance.confidence = v; },
         true},
        {"extra key",
         [](PresetFile& f, float v) {
             // The bad value sits inside an array nested in an extra, so the check reaches past
             // the top level.
             f.extras["zzz"] = json{{"levels", json::array({0.5, v})}};
         },
         false},
    };
    // NaN, positive infinity and negative infinity each go through every case.
    const std::vector<float> nonFinite{std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity()};

    TempFolder temp;
    const auto path = temp.path / "p.json";
    // The good file holds an extra, so the final load also proves extras survived every refused
    // save.
    const PresetFile good{fullPreset(), {{"zzz", json::array({1, 2})}}};
    save(good, path);
    const auto before = readText(path);

    for (const auto& c : cases)
    {
        for (const float bad : nonFinite)
        {
            SCOPED_TRACE(::testing::Message() << c.where << " = " << bad);
            auto file = good;
            c.spoil(file, bad);
            EXPECT_EQ(messageOf<std::runtime_error>([&] { save(file, path); }),
                      "cannot write preset " + path.string() + ": a value is not a finite number");
            EXPECT_EQ(readText(path), before);
            EXPECT_EQ(std::distance(fs::directory_iterator(temp.path), fs::directory_iterator()), 1)
                << "no temporary left behind";
            // toJsonString reports the same reason under its own prefix, with no path.
            if (c.inDefinition)
            {
                EXPECT_EQ(messageOf<std::runtime_error>([&] { (void)toJsonString(file.definition); }),
                          "cannot encode the document: a value is not a finite number");
            }
        }
    }
    // After every refused save, the file still loads as the original.
    EXPECT_EQ(load(path), good);
}

TEST(PresetDocument, TextThatIsNotUtf8IsRefusedAndThePreviousFileStays)
{
    TempFolder temp;
    // The plugin was found on disk under a folder whose name is bytes, not UTF-8.
    const auto plugins = temp.path / "vst3 \xff\xfe";
    // Creating the folder makes the spoiled path one the disk really has, and adds a second entry
    // to the directory count below.
    fs::create_directories(plugins / "Shimmer.vst3");
    struct Case
    {
        const char* where;
        std::function<void(PresetFile&)> spoil;
        bool inDefinition; // toJsonString writes no extra keys
    };
    // Invalid text is tried in definition strings, a list element, an extra key and an extra
    // value, so both the codec and the extras writer are covered.
    const std::vector<Case> cases{
        {"plugin path from the disk",
         [&](PresetFile& f) { f.definition.pluginIdentity.path = (plugins / "Shimmer.vst3").string(); },
         true},
        {"preset id", [](PresetFile& f) { f.definition.presetId = "\xc0\xaf"; }, true},
        {"tag", [](PresetFile& f) { f.definition.metadata.tags.push_back("warm \xed\xa0\x80"); }, true},
        {"display name", [](PresetFile& f) { f.definition.browser.displayName = "Glass \x80"; }, true},
        {"extra key", [](PresetFile& f) { f.extras["\xfe"] = 1; }, false},
        {"extra value", [](PresetFile& f) { f.extras["zzz"] = json::array({"\xf5\x80\x80\x80"}); }, false},
    };

    const auto path = temp.path / "p.json";
    const PresetFile good{fullPreset(), {{"zzz", json::array({1, 2})}}};
    save(good, path);
    const auto before = readText(path);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.where);
        auto file = good;
        c.spoil(file);
        EXPECT_EQ(messageOf<std::runtime_error>([&] { save(file, path); }),
                  "cannot write preset " + path.string() + ": a string is not valid UTF-8");
        EXPECT_EQ(readText(path), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(temp.path), fs::directory_iterator()), 2)
            << "the plugin folder and the preset, no temporary";
        if (c.inDefinition)
        {
            EXPECT_EQ(messageOf<std::runtime_error>([&] { (void)toJsonString(file.definition); }),
                      "cannot encode the document: a string is not valid UTF-8");
        }
    }
    // After all six refused saves, the first file loads unchanged.
    EXPECT_EQ(load(path), good);
}
