/*
 * Tests the text forms of three local settings files: plugin paths, MIDI device roles and
 * preferences. Reading is lenient: broken, truncated, deeply nested or wrongly typed input gives
 * an empty map or default preferences, and bad entries are skipped one by one. Writing sorts the
 * entries and escapes text as JSON. It leaves out anything that is not valid UTF-8, and what it
 * writes reads back equal. File reads give empty results for a missing file, a folder, or a file
 * past the settings size limit.
 */
#include "DocumentLimits.h"
#include "LocalSettingsText.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace vren::storage::settings;
using namespace olvar::testing;
namespace fs = std::filesystem;

using Paths = std::map<std::string, std::string>;
using Roles = std::map<std::string, MidiDeviceRole>;

// With a repeated slug, the later entry wins, so "a" maps to "/later". An entry with no path keeps
// its slug with an empty path. Entries with no slug, a non-string slug or an empty slug are
// dropped, and a non-string path reads as empty. A value nested 5000 deep anywhere makes the whole
// file read as empty. Text after a complete object is ignored, and a truncated object gives
// nothing.
TEST(LocalSettingsText, PluginPathsReadLeniently)
{
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    const std::vector<std::pair<std::string, Paths>> cases{
        {"not json at all", {}},
        {"", {}},
        {"[]", {}},
        {R"({"entries": {"slug": "a"}})", {}},
        {R"({"entries": [{"slug": "a", "path": "/x"}, {"path": "/no-slug"}, {"slug": "a", "path": "/later"}, {"slug": "b"}]})",
         {{"a", "/later"}, {"b", ""}}},
        {R"({"entries": [1, "x", null, [], {"slug": 5, "path": "/n"}, {"slug": "", "path": "/e"}, {"slug": "k", "path": 7}]})",
         {{"k", ""}}},
        {R"({"entries": [{"slug": "a", "path": "/x"}], "future": )" + deep + "}", {}},
        {R"({"entries": [{"slug": "a", "path": "/x"}]} trailing)", {{"a", "/x"}}},
        {R"({"entries": [{"slug": "a", "path": "/x")", {}},
    };
    for (const auto& [text, expected] : cases)
    {
        // Long inputs are traced by their first 60 characters only, so a failure message stays
        // readable.
        SCOPED_TRACE(text.size() > 200 ? text.substr(0, 60) : text);
        EXPECT_EQ(pluginPathsFromText(text), expected);
    }
}

// Role words are case-sensitive. "Sequencer" with a capital, or no role at all, reads as keyboard,
// and only "sequencer" gives Sequencer. A number as the role also reads as keyboard. An entry
// without a string id is dropped. A deviceRoles value that is not a list gives nothing, as does
// 100000 unclosed brackets.
TEST(LocalSettingsText, DeviceRolesReadLeniently)
{
    const std::vector<std::pair<std::string, Roles>> cases{
        {"{ broken", {}},
        {R"({"deviceRoles": [{"id": "caps", "role": "Sequencer"}, {"id": "seq", "role": "sequencer"}, {"role": "sequencer"}, {"id": "none"}]})",
         {{"caps", MidiDeviceRole::Keyboard},
          {"none", MidiDeviceRole::Keyboard},
          {"seq", MidiDeviceRole::Sequencer}}},
        {R"({"deviceRoles": [{"id": ["x"], "role": "sequencer"}, {"id": "n", "role": 1}, "seq"]})",
         {{"n", MidiDeviceRole::Keyboard}}},
        {R"({"deviceRoles": "seq"})", {}},
        {std::string(100000, '['), {}},
    };
    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE(text.size() > 200 ? text.substr(0, 60) : text);
        EXPECT_EQ(deviceRolesFromText(text), expected);
    }
}

TEST(LocalSettingsText, PreferencesReadLenientlyAndWriteBack)
{
    const Preferences defaults;
    // Sets every field these cases change, so each expected value differs from the defaults in
    // more than one place.
    const auto kiosk = [](std::string lastSet)
    {
        Preferences p;
        p.openLastSetAtStart = false;
        p.askAboutUnsavedChanges = false;
        p.lastSet = std::move(lastSet);
        p.recoverySeconds = 5;
        return p;
    };
    // Any word other than "all" maps to crashedPlugins, which lets the write-back loop cover both
    // isolation modes.
    const auto isolating = [](std::string mode)
    {
        Preferences p;
        p.isolation =
            mode == "all" ? Preferences::Isolation::everyPlugin : Preferences::Isolation::crashedPlugins;
        p.crashedPlugins = {"/a.vst3", "/b.vst3"};
        return p;
    };
    // A field of the wrong type makes the case read as defaults. For recoverySeconds, 0, 3601, 2.5
    // and 1e30 all read as defaults, while 5 is kept. An unknown isolation word, or crashedPlugins
    // given as a string, also reads as defaults. Within a list, non-string items are dropped.
    const std::vector<std::pair<std::string, Preferences>> cases{
        {"", defaults},
        {"[true]", defaults},
        {std::string(100000, '{'), defaults},
        {R"({"openLastSetAtStart": "no", "askAboutUnsavedChanges": 0, "lastSet": 5})", defaults},
        {R"({"recoverySeconds": 0})", defaults},
        {R"({"recoverySeconds": 3601})", defaults},
        {R"({"recoverySeconds": 2.5})", defaults},
        {R"({"recoverySeconds": 1e30})", defaults},
        {R"({"openLastSetAtStart": false, "askAboutUnsavedChanges": false, "lastSet": "/sets/Live.vrenrack", "recoverySeconds": 5})",
         kiosk("/sets/Live.vrenrack")},
        {R"({"isolatePlugins": "some", "crashedPlugins": "/a.vst3"})", defaults},
        {R"({"isolatePlugins": "all", "crashedPlugins": ["/a.vst3", 7, "/b.vst3"]})", isolating("all")},
    };
    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE(text.size() > 200 ? text.substr(0, 60) : text);
        EXPECT_EQ(preferencesFromText(text), expected);
    }
    // Each written form must read back equal, including a path with multi-byte text, a space and
    // quotes.
    for (const auto& written :
         {defaults, kiosk("/sets/Caf\xc3\xa9 \"quoted\".vrenrack"), isolating("all"), isolating("crashed")})
        EXPECT_EQ(preferencesFromText(preferencesText(written)), written);
    EXPECT_EQ(preferencesFromText(preferencesText(kiosk("/sets/\xff\xfe"))), kiosk(""))
        << "a path JSON cannot carry is left out, the rest is kept";
}

TEST(LocalSettingsText, WrittenTextReadsBackAndLeavesOutWhatJsonCannotCarry)
{
    EXPECT_EQ(pluginPathsText({}), "{\n  \"version\": 1,\n  \"entries\": [\n\n  ]\n}\n");
    const Paths paths{{"zeta__verb", "/p/Zeta.vst3"},
                      {"acme__synth", "/p/Acme \"Synth\" \\ \xc3\xa9.vst3"},
                      {"bad\xff", "/p/x"},
                      {"bad__path", "/p/\xfe.vst3"}};
    const auto text = pluginPathsText(paths);
    EXPECT_EQ(text,
              "{\n  \"version\": 1,\n  \"entries\": [\n"
              "    { \"slug\": \"acme__synth\", \"path\": \"/p/Acme \\\"Synth\\\" \\\\ \\u00e9.vst3\" },\n"
              "    { \"slug\": \"zeta__verb\", \"path\": \"/p/Zeta.vst3\" }\n"
              "  ]\n}\n");
    EXPECT_EQ(pluginPathsFromText(text),
              (Paths{{"zeta__verb", "/p/Zeta.vst3"}, {"acme__synth", "/p/Acme \"Synth\" \\ \xc3\xa9.vst3"}}));
    // Beyond the BMP a surrogate pair, as the framework writes it; the raw form an older version wrote
    // reads the same.
    EXPECT_NE(pluginPathsText({{"k", "/p/\xf0\x9f\x8e\xb9.vst3"}}).find("\\ud83c\\udfb9"), std::string::npos);
    // This text has no version key and still reads.
    EXPECT_EQ(pluginPathsFromText("{ \"entries\": [ { \"slug\": \"k\", \"path\": \"/p/\xc3\xa9\" } ] }"),
              (Paths{{"k", "/p/\xc3\xa9"}}));

    // Roles are written as lower-case words in id order, and the id that is an overlong form is
    // left out.
    EXPECT_EQ(deviceRolesText({}), "{\n  \"version\": 1,\n  \"deviceRoles\": [ ]\n}\n");
    const Roles roles{{"usb-seq-2", MidiDeviceRole::Sequencer},
                      {"a-keys", MidiDeviceRole::Keyboard},
                      {"\xc0\xaf", MidiDeviceRole::Sequencer}};
    const auto rolesText = deviceRolesText(roles);
    EXPECT_EQ(rolesText, "{\n  \"version\": 1,\n  \"deviceRoles\": [\n"
                         "    { \"id\": \"a-keys\", \"role\": \"keyboard\" },\n"
                         "    { \"id\": \"usb-seq-2\", \"role\": \"sequencer\" }\n"
                         "  ]\n}\n");
    EXPECT_EQ(deviceRolesFromText(rolesText),
              (Roles{{"usb-seq-2", MidiDeviceRole::Sequencer}, {"a-keys", MidiDeviceRole::Keyboard}}));
}

TEST(LocalSettingsText, FilesAreReadWithinTheSettingsLimit)
{
    TempFolder temp;
    const auto file = temp.path / "plugin-paths.json";
    EXPECT_EQ(readPluginPaths(file), Paths{}) << "no file";
    // A CRLF after the written text still reads.
    writeText(file, pluginPathsText({{"a", "/x"}}) + "\r\n");
    EXPECT_EQ(readPluginPaths(file), (Paths{{"a", "/x"}}));
    // Growing the file to one byte past limits::settingsBytes makes the read give an empty map, as
    // if the file were absent.
    fs::resize_file(file, vren::storage::limits::settingsBytes + 1);
    EXPECT_EQ(readPluginPaths(file), Paths{}) << "a file over the limit is not read";

    const auto routing = temp.path / "midi-routing.json";
    writeText(routing, deviceRolesText({{"s", MidiDeviceRole::Sequencer}}));
    EXPECT_EQ(readDeviceRoles(routing), (Roles{{"s", MidiDeviceRole::Sequencer}}));
    // A folder in place of the file gives an empty map, not an error.
    EXPECT_EQ(readDeviceRoles(temp.path), Roles{}) << "a folder";
}
