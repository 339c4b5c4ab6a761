/*
 * Round-trip and error tests for the template document, reading through fromJsonString and load
 * and writing through toJsonString and save. encoder() and fullTemplate() build a template that
 * sets nearly every field, so a save followed by a load shows whether anything is lost. The tests
 * fix the defaults a sparse document reads as, the ways raw_source is written, which wrong types
 * throw, and the refusals on save. For non-finite numbers and text that is not UTF-8, save must
 * leave the earlier file in place with no temporary beside it.
 */
#include "TemplateIO.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

using namespace vren::tmpl;
using namespace olvar::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace
{
// Every descriptor value differs from what the reader supplies when it is absent (range -1..2,
// unit, log curve, not automatable), so a dropped field shows up as a mismatch.
Encoder encoder(int index, const std::string& id, int member = -1)
{
    Encoder e;
    e.index = index;
    e.memberIndex = member;
    e.descriptor.id = id;
    e.descriptor.displayName = "Param " + id;
    e.descriptor.shortName = id;
    e.descriptor.min = -1.0f;
    e.descriptor.max = 2.0f;
    e.descriptor.defaultValue = 0.25f;
    e.descriptor.unit = "dB";
    e.descriptor.curve = "log";
    e.descriptor.automatable = false;
    return e;
}

// Besides filled sections it holds edge cases: an FxChain kind, a page with no encoders, a macro
// with no targets, and a chain member with an empty identity and reference. Those empty cases must
// round-trip too.
VrenTemplate fullTemplate()
{
    VrenTemplate t;
    t.templateId = generateTemplateId();
    t.kind = TemplateKind::FxChain;
    t.publicName = "Wide Chain";
    t.identity = {"vst3", "Acme", "Chain", "UID", "2.0"};
    t.rawSource = R"({"a":[1,2],"b":"x"})";
    t.semanticMetadata = {"Fx", "Space", {"wide"}, {"airy", "soft"}};
    t.normalization = {{"cutoff", "p3", "Cutoff", 0.75f}, {"drive", "", "", 1.0f}};
    t.controlMapping.voicePages = {{"Main", "MN", {encoder(0, "p0"), encoder(1, "p1", 2)}}};
    t.controlMapping.fxPages = {{"FX", "", {}}};
    t.controlMapping.chainPages = {{"Chain", "CH", {encoder(3, "p9", 1)}}};
    t.controlMapping.macros = {{"Space", {{"p0", 0.3f}, {"p1", 1.0f}}}, {"Empty", {}}};
    t.favorites = {"p0"};
    t.suggestedPlockLanes = {"p1", "p2"};
    t.provenance = {"importer-x", "1.4", "2026-12-01T00:00:00Z", 0.9f};
    t.chain = {{{"vst3", "Acme", "Delay", "D1", "1"}, "tmpl-delay"}, {{}, ""}};
    return t;
}

} // namespace

TEST(TemplateDocument, EmptyDocumentLoadsAsDefaultAndWritesElevenKeys)
{
    // An empty object reads as a default template, including the Provenance defaults.
    const auto t = fromJsonString("{}");
    EXPECT_EQ(t, VrenTemplate{});
    EXPECT_EQ(t.provenance.source, "manual");
    EXPECT_EQ(t.provenance.confidence, 1.0f);

    const auto doc = json::parse(toJsonString(t));
    // Every section but chain, which an Instrument with no members leaves out.
    EXPECT_EQ(doc.size(), 11u);
    EXPECT_FALSE(doc.contains("chain"));
    EXPECT_TRUE(doc["raw_source"].is_null());
    EXPECT_EQ(doc["normalization"], (json{{"mappings", json::array()}}));
    EXPECT_EQ(doc["control_mapping"], (json{{"voice_pages", json::array()},
                                            {"fx_pages", json::array()},
                                            {"chain_pages", json::array()},
                                            {"macros", json::array()}}));
    EXPECT_EQ(doc["provenance"], (json{{"source", "manual"},
                                       {"source_version", nullptr},
                                       {"imported_at", nullptr},
                                       {"confidence", 1.0}}));
    EXPECT_EQ(doc["kind"], "instrument");
}

TEST(TemplateDocument, SaveAndLoadKeepEverythingWithExtras)
{
    TempFolder temp;
    TemplateFile file{fullTemplate(), {{"custom", json{{"k", true}}}}};
    const auto path = temp.path / "t.json";
    save(file, path);
    const auto text = readText(path);
    EXPECT_EQ(text.back(), '\n');
    // The 0.3f macro depth appears with the longer digits of its double value, not as 0.3.
    EXPECT_NE(text.find("0.30000001192092896"), std::string::npos) << "depth widened to double";

    auto loaded = load(path);
    // load returns the extras; the last line checks that toJsonString never writes them.
    EXPECT_EQ(loaded.extras, file.extras);
    EXPECT_EQ(loaded.tmpl.rawSource, R"({"a":[1,2],"b":"x"})");
    EXPECT_EQ(loaded, file);
    // Saving what was loaded must give byte-identical text, so writing is stable over a round
    // trip.
    save(loaded, temp.path / "again.json");
    EXPECT_EQ(readText(temp.path / "again.json"), text);

    EXPECT_EQ(fromJsonString(text), file.tmpl);
    EXPECT_EQ(toJsonString(fromJsonString(text)).find("custom"), std::string::npos);
}

TEST(TemplateDocument, KindsAndChains)
{
    // Kind words match exactly: "FX" or a word the reader does not know reads as Instrument.
    for (const auto& [word, kind] :
         std::vector<std::pair<std::string, TemplateKind>>{{"fx", TemplateKind::Fx},
                                                           {"fx_chain", TemplateKind::FxChain},
                                                           {"FX", TemplateKind::Instrument},
                                                           {"chain", TemplateKind::Instrument},
                                                           {"instrument", TemplateKind::Instrument}})
        EXPECT_EQ(fromJsonString(json{{"kind", word}}.dump()).kind, kind) << word;

    VrenTemplate emptyChain;
    emptyChain.kind = TemplateKind::FxChain;
    // An FxChain with no members still writes an empty chain array.
    EXPECT_EQ(json::parse(toJsonString(emptyChain))["chain"], json::array());

    VrenTemplate instrumentWithMember;
    instrumentWithMember.chain = {{{"vst3", "V", "N", "U", "1"}, ""}};
    const auto chain = json::parse(toJsonString(instrumentWithMember))["chain"];
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0]["identity"]["name"], "N");
    EXPECT_TRUE(chain[0]["template_ref"].is_null());

    // A chain entry that is not an object reads as an empty member in its place. A chain that is
    // not an array reads as no members.
    const auto read = fromJsonString(R"({"chain": [5, {"template_ref": "t"}]})");
    ASSERT_EQ(read.chain.size(), 2u) << "a member that is not an object is kept empty";
    EXPECT_EQ(read.chain[0], ChainMember{});
    EXPECT_EQ(read.chain[1].templateRef, "t");
    EXPECT_TRUE(fromJsonString(R"({"chain": {"a": 1}})").chain.empty());
}

TEST(TemplateDocument, RawSourceIsWrittenAsJsonOrAsAString)
{
    struct Case
    {
        std::string raw;
        json written;
        std::string readBack;
    };
    // Each case gives the text set, the raw_source value written and the text read back. JSON
    // comes back compact with sorted keys, text that does not parse stays a string, and text that
    // is not UTF-8 writes null and reads back empty.
    const std::vector<Case> cases{
        {R"({ "b": 1, "a": [true, null] })", json{{"a", {true, nullptr}}, {"b", 1}},
         R"({"a":[true,null],"b":1})"},
        {"not json at all", "not json at all", R"("not json at all")"},
        {"42", 42, "42"},
        {"{/*c*/}", "{/*c*/}", R"("{/*c*/}")"},
        {"\xff\xfe not UTF-8", nullptr, ""},
        {"{\"name\": \"Cr\xe8me\"}", nullptr, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.raw);
        VrenTemplate t;
        t.rawSource = c.raw;
        const auto doc = json::parse(toJsonString(t));
        EXPECT_EQ(doc["raw_source"], c.written);
        const auto back = fromJsonString(doc.dump());
        EXPECT_EQ(back.rawSource, c.readBack);
        // Encoding what was read back gives the same raw_source, so a second round trip changes
        // nothing.
        EXPECT_EQ(json::parse(toJsonString(back))["raw_source"], c.written) << "encodes to the same document";
    }
}

TEST(TemplateDocument, EncoderAndTargetDefaults)
{
    // A sparse document: one encoder with only an id, an fx_pages value of the wrong type, and a
    // macro target without a depth.
    const auto t = fromJsonString(R"({"control_mapping": {
        "voice_pages": [{"encoders": [{"param_id": "p4"}]}],
        "fx_pages": {"not": "an array"},
        "macros": [{"name": "M", "targets": [{"param_id": "p1"}]}]}})");
    ASSERT_EQ(t.controlMapping.voicePages.size(), 1u);
    const auto& e = t.controlMapping.voicePages[0].encoders.at(0);
    EXPECT_EQ(e.index, 0);
    EXPECT_EQ(e.memberIndex, -1);
    EXPECT_EQ(e.descriptor.curve, "linear");
    EXPECT_EQ(e.descriptor.max, 1.0f);
    EXPECT_EQ(e.descriptor.min, 0.0f);
    EXPECT_TRUE(e.descriptor.automatable);
    EXPECT_TRUE(e.descriptor.lockable);
    EXPECT_TRUE(t.controlMapping.fxPages.empty()) << "a page list that is not an array reads as empty";
    EXPECT_EQ(t.controlMapping.macros.at(0).targets.at(0).depth, 1.0f);

    VrenTemplate noMember;
    // The first encoder has no member and must omit member_index. The second has member 0, which
    // must still be written, because only -1 means none.
    noMember.controlMapping.voicePages = {{"P", "", {encoder(0, "p0"), encoder(1, "p1", 0)}}};
    const auto encoders =
        json::parse(toJsonString(noMember))["control_mapping"]["voice_pages"][0]["encoders"];
    EXPECT_FALSE(encoders[0].contains("member_index"));
    EXPECT_EQ(encoders[1]["member_index"], 0);
}

TEST(TemplateDocument, NormalizationReading)
{
    // A normalization that is not an object, or an object without mappings, reads as no mappings.
    EXPECT_TRUE(fromJsonString(R"({"normalization": 3})").normalization.empty());
    EXPECT_TRUE(fromJsonString(R"({"normalization": {}})").normalization.empty());
    const auto t = fromJsonString(
        R"({"normalization": {"mappings": [{"concept": "cutoff", "source_param_id": null}]}})");
    ASSERT_EQ(t.normalization.size(), 1u);
    EXPECT_EQ(t.normalization[0].conceptName, "cutoff");
    EXPECT_EQ(t.normalization[0].confidence, 1.0f);
}

TEST(TemplateDocument, VersionAndTypeErrors)
{
    // A version of 0, a negative one or none at all reads without error. Only a version above the
    // supported one throws.
    for (const auto* text : {R"({"schema_version": 0})", R"({"schema_version": -3})", R"({})"})
        EXPECT_NO_THROW(fromJsonString(text)) << text;
    EXPECT_EQ(messageOf<std::runtime_error>([] { fromJsonString(R"({"schema_version": 2})"); }),
              "template schema_version 2 is newer than supported");

    // Each text is not an object or has a known key of the wrong JSON type. Unlike page lists and
    // chains that are not arrays, which read as empty, these must throw type_error.
    const std::vector<std::string> typeErrors{
        R"({"identity": null})",
        R"({"semantic_metadata": 4})",
        R"({"provenance": null})",
        R"({"provenance": {"confidence": "1"}})",
        R"({"normalization": {"mappings": [1]}})",
        R"({"control_mapping": {"voice_pages": [{"encoders": ["x"]}]}})",
        R"({"control_mapping": {"macros": [7]}})",
        R"({"control_mapping": {"macros": [{"targets": [null]}]}})",
        R"({"control_mapping": {"voice_pages": [{"encoders": [{"min": "0"}]}]}})",
        R"({"public_name": 1})",
        R"([])",
    };
    for (const auto& text : typeErrors)
        EXPECT_THROW(fromJsonString(text), json::type_error) << text;
}

TEST(TemplateDocument, FileErrorsAndHostileNesting)
{
    TempFolder temp;
    const auto missing = temp.path / "none.json";
    EXPECT_EQ(messageOf<std::runtime_error>([&] { load(missing); }), "no template at " + missing.string());
    const auto blocked = temp.path / "missing-folder" / "t.json";
    EXPECT_EQ(messageOf<std::runtime_error>([&] { save(TemplateFile{}, blocked); }),
              "cannot write template " + blocked.string());

    // Fifty thousand levels deep: reading refuses it with a runtime_error, while writing falls
    // back to keeping the text as a string.
    const std::string deep = std::string(50000, '[') + std::string(50000, ']');
    EXPECT_THROW(fromJsonString("{\"raw_source\": " + deep + "}"), std::runtime_error);
    VrenTemplate t;
    t.rawSource = deep;
    EXPECT_EQ(json::parse(toJsonString(t))["raw_source"], deep)
        << "too deep to write as a value: kept as text";
}

TEST(TemplateDocument, NonFiniteNumbersAreRefusedAndThePreviousFileStays)
{
    struct Case
    {
        const char* where;
        std::function<void(TemplateFile&, float)> spoil;
    };
    // Each case puts one NaN or infinity into a float the encoder widens, or into an extras value,
    // and the whole save must be refused.
    const std::vector<Case> cases{
        {"normalization confidence",
         [](TemplateFile& f, float v) { f.tmpl.normalization[0].confidence = v; }},
        {"encoder min", [](TemplateFile& f, float v)
         { f.tmpl.controlMapping.voicePages[0].encoders[1].descriptor.min = v; }},
        {"encoder max", [](TemplateFile& f, float v)
         { f.tmpl.controlMapping.chainPages[0].encoders[0].descriptor.max = v; }},
        {"encoder default", [](TemplateFile& f, float v)
         { f.tmpl.controlMapping.voicePages[0].encoders[0].descriptor.defaultValue = v; }},
        {"macro depth",
         [](TemplateFile& f, float v) { f.tmpl.controlMapping.macros[0].targets[1].depth = v; }},
        {"provenance confidence", [](TemplateFile& f, float v) { f.tmpl.provenance.confidence = v; }},
        {"extra key",
         [](TemplateFile& f, float v) {
             f.extras["x_extra"] = json::array({json{{"v", v}}});
         }},
    };
    const std::vector<float> nonFinite{std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity()};

    TempFolder temp;
    const auto path = temp.path / "t.json";
    const TemplateFile good{fullTemplate(), {{"x_extra", json{{"kept", true}}}}};
    save(good, path);
    const auto before = readText(path);

    for (const auto& c : cases)
    {
        for (const float bad : nonFinite)
        {
            SCOPED_TRACE(::testing::Message() << c.where << " = " << bad);
            // Each attempt starts from a copy of the good file, so exactly one value is spoiled at
            // a time.
            auto file = good;
            c.spoil(file, bad);
            EXPECT_EQ(messageOf<std::runtime_error>([&] { save(file, path); }),
                      "cannot write template " + path.string() + ": a value is not a finite number");
            EXPECT_EQ(readText(path), before);
            // The folder must hold only t.json afterwards; a refused save leaves no temporary
            // file.
            EXPECT_EQ(std::distance(fs::directory_iterator(temp.path), fs::directory_iterator()), 1)
                << "no temporary left behind";
        }
    }
    // After every refused save, the file still loads as the last good one.
    EXPECT_EQ(load(path), good);
}

TEST(TemplateDocument, TextThatIsNotUtf8IsRefusedAndThePreviousFileStays)
{
    struct Case
    {
        const char* where;
        std::function<void(TemplateFile&)> spoil;
        bool inTemplate; // toJsonString writes no extra keys
    };
    const std::vector<Case> cases{
        {"public name", [](TemplateFile& f) { f.tmpl.publicName = "Wide \xff\xfe"; }, true},
        {"identity vendor", [](TemplateFile& f) { f.tmpl.identity.vendor = "Cr\xe8me"; }, true},
        {"encoder parameter id",
         [](TemplateFile& f) { f.tmpl.controlMapping.voicePages[0].encoders[0].descriptor.id = "p\xc3"; },
         true},
        {"macro target", [](TemplateFile& f) { f.tmpl.controlMapping.macros[0].targets[0].paramId = "\x80"; },
         true},
        {"chain member reference", [](TemplateFile& f) { f.tmpl.chain[0].templateRef = "\xc0\xaf"; }, true},
        {"extra key", [](TemplateFile& f) { f.extras["\xed\xa0\x80"] = 1; }, false},
    };

    TempFolder temp;
    const auto path = temp.path / "t.json";
    const TemplateFile good{fullTemplate(), {{"x_extra", json{{"kept", true}}}}};
    save(good, path);
    const auto before = readText(path);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.where);
        auto file = good;
        c.spoil(file);
        EXPECT_EQ(messageOf<std::runtime_error>([&] { save(file, path); }),
                  "cannot write template " + path.string() + ": a string is not valid UTF-8");
        EXPECT_EQ(readText(path), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(temp.path), fs::directory_iterator()), 1)
            << "no temporary left behind";
        // toJsonString does not write extras, so only spoiled template fields make it throw. Its
        // message speaks of encoding rather than of a file.
        if (c.inTemplate)
        {
            EXPECT_EQ(messageOf<std::runtime_error>([&] { (void)toJsonString(file.tmpl); }),
                      "cannot encode the document: a string is not valid UTF-8");
        }
    }
    EXPECT_EQ(load(path), good);
}
