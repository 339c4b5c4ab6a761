/*
 * Exercises project::save and project::load on set folders inside a temporary directory. The tests
 * cover round trips, the exact text layout and key order of project.json, and defaults, clamping
 * and saturation for missing or odd values. They also check refusal of malformed, deeply nested,
 * non-finite or non-UTF-8 content, with the previous document left in place. Documents to load are
 * written with setWith. richProject supplies a fully populated project that serves as the
 * round-trip baseline and as the document that failed saves must leave intact.
 */
#include "ProjectIO.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <sys/stat.h>

using namespace vren;
using namespace olvar::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace
{
// A set folder whose project.json is the given document.
fs::path setWith(const TempFolder& temp, const json& document)
{
    // Every call with the same TempFolder uses the same folder name, so the loops below overwrite
    // one document per iteration.
    const auto folder = temp.path / "Doc.vrenrack";
    writeText(folder / "project.json", document.dump());
    return folder;
}

// A minimal current document with one track object.
json documentWithTrack(json track)
{
    // Declares schema_version 1, so the document is read as current and not migrated like the
    // unversioned documents in MigrationOfUnversionedDocuments.
    return json{{"schema_version", 1}, {"project_id", "id"}, {"tracks", json::array({std::move(track)})}};
}

core::Slot slotOf(core::SlotKind kind, const std::string& name)
{
    // All other fields keep the Slot defaults.
    core::Slot s;
    s.kind = kind;
    s.name = name;
    return s;
}

// Fills every kind of field: a voice with identity, state, preset, template and parameters;
// effects with bypass and ownProcess; a selected effect and page; a muted and a soloed track; an
// audio input; both snapshot sides; and an extra key.
project::ProjectFile richProject()
{
    project::ProjectFile file;
    auto& p = file.project;
    // A non-empty id is kept on load; only an empty or missing one is replaced by a generated id.
    p.projectId = "0d5c4a46-8f3e-4b0a-9d2c-6a1e2f3b4c5d";
    p.name = "Stage Set";
    p.pairedVrenProjectId = "paired-1";
    auto& t = p.rack.track(3);
    t.name = "Lead";
    t.voice = slotOf(core::SlotKind::Voice, "Synth ünïcode");
    t.voice->targetType = core::TargetType::VstInstrument;
    t.voice->format = "vst3";
    t.voice->path = "/plugins/Synth.vst3";
    // A bare file name, which load keeps as stored; see StateReferencesStayInsideTheSet.
    t.voice->stateRef = "voice-0123456789abcdef0123456789abcdef.vststate";
    t.voice->presetName = "Warm Pad";
    t.voice->templateRef = "tmpl-1";
    t.voice->parameters = {{"p0", 0.35f}, {"p7", 1.0f}};
    t.fx.push_back(slotOf(core::SlotKind::Fx, "Delay"));
    t.fx[0].targetType = core::TargetType::VstFx;
    t.fx[0].bypassed = true;
    t.fx[0].ownProcess = true;
    t.fx.push_back(slotOf(core::SlotKind::Fx, "Reverb"));
    // Effect index 1 exists in the two-effect chain; an index past the chain would load back as
    // Voice 0.
    t.selected = {core::SlotKind::Fx, 1};
    t.selectedPage = 2;
    t.muted = true;
    auto& live = p.rack.track(9);
    live.voice = slotOf(core::SlotKind::Voice, "Interface");
    live.voice->targetType = core::TargetType::AudioInput;
    live.voice->inputDevice = "Interface";
    // An even base; SlotFieldsReadAsStored shows that odd or negative bases load as -1.
    live.voice->inputChannelBase = 2;
    live.voice->presetName = "In 3/4";
    live.soloed = true;
    p.rack.setSelectedTrack(3);
    file.snapshots.hasA = true;
    file.snapshots.hasB = true;
    file.snapshots.a = {{3, {core::SlotKind::Voice, 0}, "p0", 0.35f, false},
                        {3, {core::SlotKind::Fx, 1}, "p2", 0.0f, true}};
    file.snapshots.b = {{3, {core::SlotKind::Voice, 0}, "p0", 0.9f, false}};
    file.snapshots.morph = 0.25f;
    file.extras["custom"] = json{{"x", 1}};
    return file;
}

} // namespace

TEST(ProjectDocument, RoundTripKeepsEverything)
{
    TempFolder temp;
    const auto original = richProject();
    const auto folder = temp.path / "Stage Set.vrenrack";
    project::save(original, folder);

    // Save creates the three subfolders even when they stay empty.
    for (const char* child : {"plugin-states", "thumbnails", "templates"})
        EXPECT_TRUE(fs::is_directory(folder / child)) << child;

    const auto loaded = project::load(folder);
    EXPECT_EQ(loaded, original);

    // Saving what was loaded writes the same bytes: nothing drifts from one save to the next.
    const auto second = temp.path / "Again.vrenrack";
    project::save(loaded, second);
    // Saving into a second folder yields identical text, so neither the folder name nor a load and
    // save cycle changes the document.
    EXPECT_EQ(readText(folder / "project.json"), readText(second / "project.json"));
}

TEST(ProjectDocument, EmptyRackDocumentLayout)
{
    TempFolder temp;
    project::ProjectFile file;
    file.project.projectId = "x";
    project::save(file, temp.path / "Empty.vrenrack");
    const auto text = readText(temp.path / "Empty.vrenrack" / "project.json");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // The document is indented by two spaces and ends with a newline.
    EXPECT_EQ(text.substr(0, 4), "{\n  ") << "indented by two spaces";

    const auto doc = json::parse(text);
    EXPECT_EQ(doc["schema_version"], 1);
    EXPECT_EQ(doc["scenes"], json::array());
    EXPECT_EQ(doc["plock_lanes"], json::array());
    EXPECT_TRUE(doc["paired_vren_project_id"].is_null());
    // A default project is written as "Untitled set", while loading a document without a name
    // gives "Untitled".
    EXPECT_EQ(doc["name"], "Untitled set");
    EXPECT_EQ(doc["origin"], "vren-rack");
    EXPECT_EQ(doc["snapshots"], (json{{"a", nullptr}, {"b", nullptr}, {"morph", 0.0}}));
    // All 16 rack tracks are written, even empty ones.
    ASSERT_EQ(doc["tracks"].size(), 16u);
    for (int i = 0; i < 16; ++i)
    {
        const auto& t = doc["tracks"][static_cast<std::size_t>(i)];
        EXPECT_EQ(t["index"], i);
        EXPECT_TRUE(t["voice"].is_null());
        EXPECT_EQ(t["fx"], json::array());
        EXPECT_EQ(t["selected_slot"], (json{{"fx_index", 0}, {"kind", "Voice"}}));
    }
    // Keys in ascending byte order at every level.
    EXPECT_LT(text.find("\"fx\""), text.find("\"index\""));
    EXPECT_LT(text.find("\"paired_vren_project_id\""), text.find("\"plock_lanes\""));
}

TEST(ProjectDocument, SlotWritesNullsAndWidenedFloats)
{
    TempFolder temp;
    project::ProjectFile file;
    auto& voice = file.project.rack.track(0).voice.emplace();
    voice.format = "vst3"; // a format without a path still writes no identity
    voice.name = "Sinus";
    voice.parameters = {{"p0", 0.35f}};
    project::save(file, temp.path / "S.vrenrack");
    const auto text = readText(temp.path / "S.vrenrack" / "project.json");
    const auto slot = json::parse(text)["tracks"][0]["voice"];
    // Empty strings are written as null, not as "".
    for (const char* key : {"preset_name", "state_ref", "template_ref", "input_device", "identity"})
        EXPECT_TRUE(slot[key].is_null()) << key;
    EXPECT_EQ(slot["kind"], "Voice");
    EXPECT_EQ(slot["target_type"], "Empty");
    // -1 is written when there is no input channel base.
    EXPECT_EQ(slot["input_channel_base"], -1);
    EXPECT_FALSE(slot.contains("own_process")) << "written only when asked for: older sets stay as they are";
    // 0.35f widened to double prints as 0.3499999940395355, the float's exact value, so reloading
    // gives back the same float.
    EXPECT_NE(text.find("0.3499999940395355"), std::string::npos) << "floats are written as their double";
    EXPECT_NE(text.find("\"Sinus\""), std::string::npos);
}

TEST(ProjectDocument, NonAsciiIsRawUtf8)
{
    TempFolder temp;
    project::ProjectFile file;
    file.project.name = "Café ✓";
    project::save(file, temp.path / "U.vrenrack");
    EXPECT_NE(readText(temp.path / "U.vrenrack" / "project.json").find("Café ✓"), std::string::npos);
}

TEST(ProjectDocument, LoadTakesDefaultsForMissingKeys)
{
    TempFolder temp;
    // Only schema_version is present; everything else must come from defaults.
    const auto loaded = project::load(setWith(temp, json{{"schema_version", 1}}));
    EXPECT_EQ(loaded.project.name, "Untitled");
    EXPECT_EQ(loaded.project.origin, "vren-rack");
    // The missing id is replaced by a generated 36-character one.
    EXPECT_EQ(loaded.project.projectId.size(), 36u) << "a fresh id";
    EXPECT_TRUE(loaded.project.pairedVrenProjectId.empty());
    EXPECT_EQ(loaded.project.rack, core::Rack{});
    EXPECT_EQ(loaded.snapshots, project::SnapshotsState{});
    EXPECT_TRUE(loaded.extras.empty());

    // An empty project_id is treated like a missing one, and a null paired id reads as empty.
    const auto emptyId =
        project::load(setWith(temp, json{{"project_id", ""}, {"paired_vren_project_id", nullptr}}));
    EXPECT_EQ(emptyId.project.projectId.size(), 36u);
    EXPECT_TRUE(emptyId.project.pairedVrenProjectId.empty());
}

TEST(ProjectDocument, SlotFieldsReadAsStored)
{
    TempFolder temp;
    struct Case
    {
        const char* what;
        json slot;
        std::function<void(const core::Slot&)> check;
    };
    // Each case stores one voice object and checks the loaded voice. Only even, non-negative input
    // bases survive. own_process must be a real boolean. An unknown target becomes Empty. The kind
    // comes from the slot's position. Parameters are clamped to 0..1, so 1e300 becomes 1 and -2
    // becomes 0.
    const std::vector<Case> cases{
        {"odd input base", {{"input_channel_base", 3}}, [](auto& s) { EXPECT_EQ(s.inputChannelBase, -1); }},
        {"even input base", {{"input_channel_base", 2}}, [](auto& s) { EXPECT_EQ(s.inputChannelBase, 2); }},
        {"missing input base", json::object(), [](auto& s) { EXPECT_EQ(s.inputChannelBase, -1); }},
        {"own process", {{"own_process", true}}, [](auto& s) { EXPECT_TRUE(s.ownProcess); }},
        {"own process not a flag", {{"own_process", "yes"}}, [](auto& s) { EXPECT_FALSE(s.ownProcess); }},
        {"negative input base",
         {{"input_channel_base", -4}},
         [](auto& s) { EXPECT_EQ(s.inputChannelBase, -1); }},
        {"unknown target",
         {{"target_type", "Sampler"}},
         [](auto& s) { EXPECT_EQ(s.targetType, core::TargetType::Empty); }},
        {"known target",
         {{"target_type", "AudioInput"}},
         [](auto& s) { EXPECT_EQ(s.targetType, core::TargetType::AudioInput); }},
        {"identity object",
         {{"identity", {{"format", "vst3"}, {"path", "/p.vst3"}}}},
         [](auto& s)
         {
             EXPECT_EQ(s.format, "vst3");
             EXPECT_EQ(s.path, "/p.vst3");
         }},
        {"identity not an object", {{"identity", "x"}}, [](auto& s) { EXPECT_TRUE(s.path.empty()); }},
        {"kind is decided by position",
         {{"kind", "Fx"}},
         [](auto& s) { EXPECT_EQ(s.kind, core::SlotKind::Voice); }},
        {"nullable strings",
         {{"preset_name", nullptr}, {"state_ref", nullptr}, {"input_device", nullptr}},
         [](auto& s) { EXPECT_TRUE(s.presetName.empty() && s.stateRef.empty() && s.inputDevice.empty()); }},
        {"parameters",
         {{"parameters", {{"p1", 0.5}, {"p0", 1}}}},
         [](auto& s) {
             EXPECT_EQ(s.parameters, (std::map<std::string, float>{{"p0", 1.0f}, {"p1", 0.5f}}));
         }},
        {"out-of-range values are clamped",
         {{"parameters", {{"p0", 1e300}, {"p1", -2}}}},
         [](auto& s) {
             EXPECT_EQ(s.parameters, (std::map<std::string, float>{{"p0", 1.0f}, {"p1", 0.0f}}));
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto loaded =
            project::load(setWith(temp, documentWithTrack({{"index", 0}, {"voice", c.slot}})));
        ASSERT_TRUE(loaded.project.rack.track(0).voice.has_value());
        c.check(*loaded.project.rack.track(0).voice);
    }
}

TEST(ProjectDocument, StateReferencesStayInsideTheSet)
{
    TempFolder temp;
    // Pairs of stored reference and loaded result. Anything with a separator, an absolute path,
    // "." or "..", an embedded NUL or an overlong name loads as empty. "..hidden" is kept because
    // it is still a bare file name.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"voice-0123.vststate", "voice-0123.vststate"},
        {"../../outside.vststate", ""},
        {"/etc/passwd", ""},
        {"sub/dir.vststate", ""},
        {"..\\win.vststate", ""},
        {"..", ""},
        {".", ""},
        {std::string("a\0b", 3), ""},
        {std::string(300, 'a'), ""},
        {"..hidden", "..hidden"},
    };
    for (const auto& [stored, expected] : cases)
    {
        SCOPED_TRACE(stored);
        const auto loaded = project::load(
            setWith(temp, documentWithTrack({{"index", 1}, {"fx", json::array({{{"state_ref", stored}}})}})));
        ASSERT_EQ(loaded.project.rack.track(1).fx.size(), 1u);
        EXPECT_EQ(loaded.project.rack.track(1).fx[0].stateRef, expected);
    }
}

TEST(ProjectDocument, TrackElementsAndSelections)
{
    TempFolder temp;
    const json twoFx = json::array({json::object(), json::object()});
    // selected_track 16 is one past the last index, 15. The entry with index 16 and the entry
    // without an index are dropped. Index 2 appears twice: the later name wins and its effect is
    // appended, 2 + 1 = 3. fx_index 5 is past that chain, so the selection falls back. Track 4
    // spells the kind "fx", which does not match "Fx".
    const auto doc = json{
        {"schema_version", 1},
        {"selected_track", 16},
        {"tracks", json::array({
                       {{"index", 16}, {"name", "ignored"}},
                       {{"name", "no index"}},
                       {{"index", 2},
                        {"name", "two"},
                        {"fx", twoFx},
                        {"selected_slot", {{"kind", "Fx"}, {"fx_index", 5}}}},
                       {{"index", 3},
                        {"fx", twoFx},
                        {"selected_slot", {{"kind", "Fx"}, {"fx_index", 1}}},
                        {"selected_page", 4}},
                       {{"index", 2}, {"fx", json::array({json::object()})}, {"name", "again"}},
                       {{"index", 4}, {"selected_slot", {{"kind", "fx"}, {"fx_index", 0}}}},
                   })},
    };
    const auto loaded = project::load(setWith(temp, doc));
    const auto& rack = loaded.project.rack;
    EXPECT_EQ(rack.selectedTrack, 0) << "selected_track 16 is ignored";
    for (int i = 0; i < 16; ++i)
        EXPECT_NE(rack.track(i).name, "ignored");
    EXPECT_NE(rack.track(0).name, "no index");

    EXPECT_EQ(rack.track(2).name, "again");
    EXPECT_EQ(rack.track(2).fx.size(), 3u) << "a repeated index appends its effects";
    EXPECT_EQ(rack.track(2).selected, (core::SlotSelection{core::SlotKind::Voice, 0})) << "fx_index 5 of 2";
    EXPECT_EQ(rack.track(2).fx[0].kind, core::SlotKind::Fx);

    EXPECT_EQ(rack.track(3).selected, (core::SlotSelection{core::SlotKind::Fx, 1}));
    EXPECT_EQ(rack.track(3).selectedPage, 4);
    EXPECT_EQ(rack.track(4).selected, (core::SlotSelection{core::SlotKind::Voice, 0}))
        << "kind words are exact";

    // Even in an unversioned document, a valid selected_track is kept.
    const auto selected = project::load(setWith(temp, json{{"selected_track", 7}}));
    EXPECT_EQ(selected.project.rack.selectedTrack, 7);
}

// A crafted set cannot make the app create thousands of plugins: a chain keeps its first effects, also
// across a repeated track index.
TEST(ProjectDocument, EffectChainsKeepTheirFirstSixteen)
{
    TempFolder temp;
    json many = json::array();
    // 5000 effects at the same index twice. The first entry fills the chain to its limit, and the
    // repeated index adds nothing.
    for (int i = 0; i < 5000; ++i)
        many.push_back({{"name", "fx " + std::to_string(i)}, {"path", "/x.vst3"}});
    const auto doc =
        json{{"tracks", json::array({{{"index", 1}, {"fx", many}}, {{"index", 1}, {"fx", many}}})}};
    const auto loaded = project::load(setWith(temp, doc));
    const auto& fx = loaded.project.rack.track(1).fx;
    ASSERT_EQ(fx.size(), core::Track::maxEffects);
    EXPECT_EQ(fx.front().name, "fx 0");
    EXPECT_EQ(fx.back().name, "fx 15");
}

TEST(ProjectDocument, SnapshotEntriesAndSides)
{
    TempFolder temp;
    // Side A holds four entries. "FX" is not an exact kind word, so it reads as Voice; lower-case
    // "fx" gives Fx. The second entry has no value, so it loads as 0. The empty id and track 40
    // are dropped. Side B's params is not an array.
    const auto doc = json{
        {"snapshots",
         {{"a",
           {{"params", json::array({
                           {{"track", 1}, {"slot", "FX"}, {"fx_index", 2}, {"id", "p0"}, {"value", 0.5}},
                           {{"track", 1}, {"slot", "fx"}, {"fx_index", 2}, {"id", "p1"}, {"discrete", true}},
                           {{"track", 1}, {"id", ""}, {"value", 0.5}},
                           {{"track", 40}, {"id", "p2"}},
                       })}}},
          {"b", {{"params", "not an array"}}},
          {"morph", 0.75}}},
    };
    const auto s = project::load(setWith(temp, doc)).snapshots;
    EXPECT_TRUE(s.hasA);
    EXPECT_FALSE(s.hasB) << "a side without a params array is not captured";
    EXPECT_FLOAT_EQ(s.morph, 0.75f);
    ASSERT_EQ(s.a.size(), 2u) << "empty ids and tracks outside the rack are dropped";
    // The stored fx_index is kept even though the kind fell back to Voice.
    EXPECT_EQ(s.a[0].slot, (core::SlotSelection{core::SlotKind::Voice, 2})) << "upper-case FX reads as voice";
    EXPECT_EQ(s.a[0].value, 0.5f);
    EXPECT_EQ(s.a[1].slot, (core::SlotSelection{core::SlotKind::Fx, 2}));
    EXPECT_TRUE(s.a[1].discrete);
    EXPECT_EQ(s.a[1].value, 0.0f);

    // A snapshots value that is not an object yields the default state.
    const auto notObject = project::load(setWith(temp, json{{"snapshots", 5}})).snapshots;
    EXPECT_EQ(notObject, project::SnapshotsState{});
}

TEST(ProjectDocument, MigrationOfUnversionedDocuments)
{
    TempFolder temp;
    // Without schema_version, the document is migrated on load, which resets every selected_page
    // to 0.
    const auto folder = setWith(temp, json{{"scenes", json::array({1, 2})},
                                           {"tracks", json::array({{{"index", 0}, {"selected_page", 3}},
                                                                   {{"index", 1}, {"selected_page", 5}}})}});
    const auto loaded = project::load(folder);
    EXPECT_EQ(loaded.project.rack.track(0).selectedPage, 0);
    EXPECT_EQ(loaded.project.rack.track(1).selectedPage, 0);
    project::save(loaded, folder);
    EXPECT_EQ(json::parse(readText(folder / "project.json"))["schema_version"], 1);

    json doc{{"schema_version", 0}, {"plock_lanes", json::array({1})}};
    // Migration from version 0 empties plock_lanes and raises the version to 1.
    project::detail::migrateToCurrent(doc);
    EXPECT_EQ(doc, (json{{"schema_version", 1}, {"plock_lanes", json::array()}}));
}

TEST(ProjectDocument, LoadErrorsCarryTheirMessages)
{
    TempFolder temp;
    const auto missing = temp.path / "Nothing.vrenrack";
    EXPECT_EQ(messageOf<std::runtime_error>([&] { project::load(missing); }),
              "no project.json in " + missing.string());
    // Not a regular file: a folder reads as nothing and a FIFO would block the message thread forever.
    const auto folderDoc = temp.path / "Folder.vrenrack";
    fs::create_directories(folderDoc / "project.json");
    const auto fifoDoc = temp.path / "Fifo.vrenrack";
    fs::create_directories(fifoDoc);
    // A named pipe as project.json; opening it for reading would wait for a writer.
    ASSERT_EQ(::mkfifo((fifoDoc / "project.json").c_str(), 0600), 0);
    for (const auto& folder : {folderDoc, fifoDoc})
        EXPECT_EQ(messageOf<std::runtime_error>([&] { project::load(folder); }),
                  "no project.json in " + folder.string());

    EXPECT_EQ(messageOf<std::runtime_error>(
                  [&] {
                      // Version 2 is above the supported 1, so loading stops with a message naming
                      // both numbers.
                      project::load(setWith(temp, json{{"schema_version", 2}}));
                  }),
              "project schema_version 2 is newer than supported (1)");

    struct Case
    {
        const char* what;
        std::string text;
    };
    // Each text puts a known key with the wrong JSON type. Load throws nlohmann's type_error
    // instead of taking a default, unlike the lenient slot fields above.
    const std::vector<Case> typeErrors{
        {"null name", R"({"name": null})"},
        {"numeric name", R"({"name": 5})"},
        {"root not an object", R"([1, 2])"},
        {"boolean as integer", R"({"selected_track": true})"},
        {"string as boolean", R"({"tracks": [{"index": 0, "muted": "yes"}]})"},
        {"parameter not a number", R"({"tracks": [{"index": 0, "voice": {"parameters": {"p0": "x"}}}]})"},
        {"voice not an object", R"({"tracks": [{"index": 0, "voice": 7}]})"},
        {"track not an object", R"({"tracks": [3]})"},
    };
    for (const auto& c : typeErrors)
    {
        SCOPED_TRACE(c.what);
        const auto folder = temp.path / "Bad.vrenrack";
        writeText(folder / "project.json", c.text);
        EXPECT_THROW(project::load(folder), json::type_error);
    }
    // Empty, truncated, trailing, commented and non-text input all fail at parsing.
    for (const std::string text : {"", "{", "{\"a\": 1} trailing", "{/* comment */}", "\xff\xfe"})
    {
        SCOPED_TRACE(text);
        writeText(temp.path / "Bad.vrenrack" / "project.json", text);
        EXPECT_THROW(project::load(temp.path / "Bad.vrenrack"), json::parse_error);
    }
}

TEST(ProjectDocument, HostileNumbersSaturateInsteadOfWrapping)
{
    TempFolder temp;
    // 4294967296 is 2^32. Truncating it to 32 bits would give 0 and select or rename track 0.
    // Saturating keeps it out of range, so it is ignored, and so is the 1e300 index.
    const auto loaded = project::load(
        setWith(temp, json{{"schema_version", 1},
                           {"selected_track", 4294967296ull},
                           {"tracks", json::array({{{"index", 4294967296ull}, {"name", "wrapped"}},
                                                   {{"index", 1e300}, {"name", "huge"}},
                                                   {{"index", 5}, {"selected_page", -1e300}}})}}));
    EXPECT_EQ(loaded.project.rack.selectedTrack, 0);
    EXPECT_EQ(loaded.project.rack.track(0).name, "");
    // -1e300 saturates to the lowest 32-bit value instead of wrapping.
    EXPECT_EQ(loaded.project.rack.track(5).selectedPage, std::numeric_limits<std::int32_t>::min());
}

TEST(ProjectDocument, DeeplyNestedExtrasAreRefused)
{
    TempFolder temp;
    // 100000 nested arrays are refused with runtime_error, while 100 levels load and are kept as
    // an extra.
    const std::string deep = "{\"deep\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    writeText(temp.path / "Deep.vrenrack" / "project.json", deep);
    EXPECT_THROW(project::load(temp.path / "Deep.vrenrack"), std::runtime_error);

    const std::string fine = "{\"nested\": " + std::string(100, '[') + std::string(100, ']') + "}";
    writeText(temp.path / "Fine.vrenrack" / "project.json", fine);
    EXPECT_EQ(project::load(temp.path / "Fine.vrenrack").extras.count("nested"), 1u);
}

TEST(ProjectDocument, FailedSaveLeavesThePreviousDocument)
{
    TempFolder temp;
    const auto folder = temp.path / "Keep.vrenrack";
    auto file = richProject();
    project::save(file, folder);
    const auto before = readText(folder / "project.json");

    // The name holds a byte that is not valid UTF-8, so serialising it fails.
    file.project.rack.track(0).voice.emplace().name = "bad \xff utf-8";
    EXPECT_EQ(messageOf<std::runtime_error>([&] { project::save(file, folder); }),
              "cannot write project.json in " + folder.string() + ": a string is not valid UTF-8");
    // The failed save leaves the earlier text and content in place.
    EXPECT_EQ(readText(folder / "project.json"), before);
    EXPECT_EQ(project::load(folder), richProject());

    // Only subfolders and project.json remain after the failure.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_TRUE(entry.is_directory() || entry.path().filename() == "project.json")
            << "no temporary left behind: " << entry.path();
}

TEST(ProjectDocument, UnwritableFolderReportsItsPath)
{
    TempFolder temp;
    const auto folder = temp.path / "Blocked.vrenrack";
    fs::create_directories(folder / "project.json" / "occupied"); // a non-empty directory cannot be replaced
    // When the file cannot be replaced, the message names the folder without a reason suffix.
    EXPECT_EQ(messageOf<std::runtime_error>([&] { project::save(project::ProjectFile{}, folder); }),
              "cannot write project.json in " + folder.string());
    EXPECT_TRUE(fs::is_directory(folder / "project.json" / "occupied"));
}

TEST(ProjectDocument, SaveReplacesASymlinkInsteadOfWritingThroughIt)
{
    TempFolder temp;
    const auto outside = temp.path / "outside.txt";
    writeText(outside, "keep me");
    const auto folder = temp.path / "Link.vrenrack";
    fs::create_directories(folder);
    fs::create_symlink(outside, folder / "project.json");
    // The save replaces the link itself with a regular file; the link's target keeps its text.
    project::save(project::ProjectFile{}, folder);
    EXPECT_EQ(readText(outside), "keep me");
    EXPECT_FALSE(fs::is_symlink(folder / "project.json"));
}

TEST(ProjectDocument, ExtrasSurviveAndWinOverKnownKeys)
{
    TempFolder temp;
    // "scenes" is a known key, so it is not kept as an extra, and its content is not preserved
    // either.
    const auto folder = setWith(temp, json{{"custom", {{"x", 1}}}, {"scenes", json::array({1})}});
    auto loaded = project::load(folder);
    ASSERT_EQ(loaded.extras.size(), 1u);
    EXPECT_EQ(loaded.extras.at("custom"), (json{{"x", 1}}));
    project::save(loaded, folder);
    const auto saved = json::parse(readText(folder / "project.json"));
    EXPECT_EQ(saved["custom"], (json{{"x", 1}}));
    EXPECT_EQ(saved["scenes"], json::array()) << "known keys are not extras";

    // An extra named like a known key overrides the value save would write.
    loaded.extras["origin"] = "other-app";
    project::save(loaded, folder);
    EXPECT_EQ(json::parse(readText(folder / "project.json"))["origin"], "other-app");
}

namespace
{
// What a plugin can report instead of a number; nlohmann would write each as null.
const std::vector<double> nonFiniteNumbers{std::numeric_limits<double>::quiet_NaN(),
                                           std::numeric_limits<double>::infinity(),
                                           -std::numeric_limits<double>::infinity()};

// Every entry of the folder except its subfolders and project.json: temporaries a write left behind.
std::vector<fs::path> strayFiles(const fs::path& folder)
{
    // Used after failed saves to show that no temporary file was left behind.
    std::vector<fs::path> stray;
    for (const auto& entry : fs::directory_iterator(folder))
        if (!entry.is_directory() && entry.path().filename() != "project.json")
            stray.push_back(entry.path());
    return stray;
}
} // namespace

TEST(ProjectDocument, NonFiniteNumbersAreRefusedAndThePreviousDocumentStays)
{
    struct Case
    {
        const char* where;
        std::function<void(project::ProjectFile&, float)> spoil;
    };
    // Each case places a non-finite value in one location. fx[1] has no parameters, so "q" is a
    // new key, and snapshot A has two entries, so index 1 exists.
    const std::vector<Case> cases{
        {"stored parameter", [](auto& f, float v) { f.project.rack.track(3).voice->parameters["p0"] = v; }},
        {"new effect parameter", [](auto& f, float v) { f.project.rack.track(3).fx[1].parameters["q"] = v; }},
        {"snapshot A value", [](auto& f, float v) { f.snapshots.a[1].value = v; }},
        {"snapshot B value", [](auto& f, float v) { f.snapshots.b[0].value = v; }},
        {"morph", [](auto& f, float v) { f.snapshots.morph = v; }},
        {"extra key",
         [](auto& f, float v) {
             f.extras["custom"] = json{{"x", json::array({1, v})}};
         }},
    };

    TempFolder temp;
    const auto folder = temp.path / "Keep.vrenrack";
    project::save(richProject(), folder);
    const auto before = readText(folder / "project.json");

    for (const auto& c : cases)
    {
        for (const double bad : nonFiniteNumbers)
        {
            SCOPED_TRACE(::testing::Message() << c.where << " = " << bad);
            auto file = richProject();
            // Casting NaN or an infinity to float keeps it non-finite.
            c.spoil(file, static_cast<float>(bad));
            EXPECT_EQ(messageOf<std::runtime_error>([&] { project::save(file, folder); }),
                      "cannot write project.json in " + folder.string() + ": a value is not a finite number");
            EXPECT_EQ(readText(folder / "project.json"), before);
            EXPECT_EQ(strayFiles(folder), std::vector<fs::path>{});
        }
    }
    EXPECT_EQ(project::load(folder), richProject());
}

TEST(ProjectDocument, TextThatIsNotUtf8IsRefusedAndThePreviousDocumentStays)
{
    TempFolder temp;
    // A plugin installed under a folder whose name is not UTF-8: file names are bytes.
    const auto plugins = temp.path / "plugins \xff\xfe";
    // File names are bytes, so the folder can be created even though its name is not UTF-8.
    fs::create_directories(plugins / "Synth.vst3");
    ASSERT_TRUE(fs::is_directory(plugins / "Synth.vst3"));

    struct Case
    {
        const char* where;
        std::function<void(project::ProjectFile&)> spoil;
    };
    // Each case puts a byte sequence that is not valid UTF-8 into a different string, covering
    // values, keys, paths and extras.
    const std::vector<Case> cases{
        {"plugin path from the disk",
         [&](auto& f) { f.project.rack.track(3).voice->path = (plugins / "Synth.vst3").string(); }},
        {"slot name", [](auto& f) { f.project.rack.track(3).fx[0].name = "Delay \xc3"; }},
        {"parameter id (a key)",
         [](auto& f) { f.project.rack.track(3).voice->parameters["p\xed\xa0\x80"] = 0.5f; }},
        {"track name", [](auto& f) { f.project.rack.track(0).name = "\xc0\xaf"; }},
        {"set name", [](auto& f) { f.project.name = "\xf5\x80\x80\x80"; }},
        {"snapshot parameter", [](auto& f) { f.snapshots.a[0].paramId = "\x80"; }},
        {"extra key", [](auto& f) { f.extras["\xfe"] = 1; }},
        {"extra value",
         [](auto& f) {
             f.extras["custom"] = json{{"x", json::array({"ok", "\xff"})}};
         }},
    };

    const auto folder = temp.path / "Keep.vrenrack";
    project::save(richProject(), folder);
    const auto before = readText(folder / "project.json");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.where);
        auto file = richProject();
        c.spoil(file);
        EXPECT_EQ(messageOf<std::runtime_error>([&] { project::save(file, folder); }),
                  "cannot write project.json in " + folder.string() + ": a string is not valid UTF-8");
        EXPECT_EQ(readText(folder / "project.json"), before);
        EXPECT_EQ(strayFiles(folder), std::vector<fs::path>{});
    }
    EXPECT_EQ(project::load(folder), richProject());
}

TEST(ProjectDocument, FiniteExtremesStillSaveAndLoad)
{
    TempFolder temp;
    const auto folder = temp.path / "Edges.vrenrack";
    auto file = richProject();
    // Denormals, negative zero and extreme 64-bit integers and doubles must survive a save and
    // load unchanged, as the equality below checks.
    file.project.rack.track(3).voice->parameters["tiny"] = std::numeric_limits<float>::denorm_min();
    file.project.rack.track(3).voice->parameters["negzero"] = -0.0f;
    file.extras["numbers"] = json::array(
        {std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
         std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::min(), 0.5});
    project::save(file, folder);
    EXPECT_EQ(project::load(folder), file);
}
