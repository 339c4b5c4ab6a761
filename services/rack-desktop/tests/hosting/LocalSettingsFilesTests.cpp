/*
 * Tests cover two small JSON settings files kept in a support folder: the plugin path cache, which
 * maps slugs to bundle locations, and the MIDI routing config, which maps device ids to roles.
 * Each test writes through one object and reads back through a new one made on the same folder, so
 * every round trip goes through disk. The exact bytes checked fix the layout: CRLF line breaks,
 * two-space indents and entries sorted by key. Reading is lenient and keeps what it can. A failed
 * write is reported by the return value, while the change still holds in memory.
 */
#include "MidiRoutingConfig.h"
#include "PluginPathCache.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace olvar::testing;

namespace
{
juce::File folderOf(const TempFolder& temp)
{
    // The Support folder is not created here. The first test relies on the first save creating it.
    return juce::File(temp.path.string()).getChildFile("Support");
}
std::string bytesOf(const juce::File& f)
{
    return f.loadFileAsString().toStdString();
}
} // namespace

TEST(PluginPathCache, CreatedByTheFirstPutWithEntriesInKeyOrder)
{
    TempFolder temp;
    const auto support = folderOf(temp);
    PluginPathCache cache(support);
    EXPECT_FALSE(cache.file().exists()) << "nothing is written until a plugin is located";
    cache.save();
    // Even an empty cache writes the whole structure, with one blank line inside the entries
    // array.
    EXPECT_EQ(bytesOf(cache.file()), "{\r\n  \"version\": 1,\r\n  \"entries\": [\r\n\r\n  ]\r\n}\r\n");

    const auto zeta = support.getChildFile("Zeta.vst3");
    // The quotes in this name need JSON escaping, so its expected path goes through
    // juce::JSON::toString while the plain path is inserted as is.
    const auto acme = support.getChildFile("Acme \"Synth\".vst3");
    ASSERT_TRUE(zeta.createDirectory());
    // Each put rewrites the file. Entries come out sorted by slug whatever order they were put in.
    cache.put("zeta__verb", zeta);
    cache.put("acme__synth", acme);
    EXPECT_EQ(bytesOf(cache.file()), "{\r\n  \"version\": 1,\r\n  \"entries\": [\r\n"
                                     "    { \"slug\": \"acme__synth\", \"path\": " +
                                         juce::JSON::toString(acme.getFullPathName()).toStdString() +
                                         " },\r\n"
                                         "    { \"slug\": \"zeta__verb\", \"path\": \"" +
                                         zeta.getFullPathName().toStdString() +
                                         "\" }\r\n"
                                         "  ]\r\n}\r\n");

    PluginPathCache reread(support);
    EXPECT_EQ(reread.entries(), cache.entries());
    // resolve returns a path only while something exists there. A bundle is a folder, so a
    // directory counts.
    EXPECT_EQ(reread.resolve("zeta__verb"), std::optional<juce::File>(zeta)) << "bundles are folders";
    EXPECT_EQ(reread.resolve("acme__synth"), std::nullopt) << "nothing exists there";
    EXPECT_EQ(reread.resolve("unknown"), std::nullopt);
    ASSERT_TRUE(zeta.deleteRecursively());
    EXPECT_EQ(reread.resolve("zeta__verb"), std::nullopt);
    // A failed resolve leaves the entry in the file.
    EXPECT_EQ(PluginPathCache(support).entries().count("zeta__verb"), 1u) << "the entry stays in the file";
}

TEST(PluginPathCache, LenientReading)
{
    TempFolder temp;
    const auto support = folderOf(temp);
    ASSERT_TRUE(support.createDirectory());
    const auto file = support.getChildFile("plugin-paths.json");
    // Unparseable text, and entries that are not an array, both give an empty map. Within the
    // array, an entry without a slug is dropped, a repeated slug keeps its last path, and a
    // missing path becomes an empty string.
    const std::vector<std::pair<std::string, std::map<std::string, std::string>>> cases{
        {"not json at all", {}},
        {R"({"entries": {"slug": "a"}})", {}},
        {R"({"entries": [{"slug": "a", "path": "/x"}, {"path": "/no-slug"}, {"slug": "a", "path": "/later"}, {"slug": "b"}]})",
         {{"a", "/later"}, {"b", ""}}},
    };
    for (const auto& [text, expected] : cases)
    {
        ASSERT_TRUE(file.replaceWithText(text));
        EXPECT_EQ(PluginPathCache(support).entries(), expected) << text;
    }
}

TEST(MidiRoutingConfig, FirstRunWritesTheEmptyFileAndRolesRoundTrip)
{
    TempFolder temp;
    const auto support = folderOf(temp);
    MidiRoutingConfig config(support);
    EXPECT_FALSE(config.file().exists()) << "the constructor writes nothing";
    ASSERT_TRUE(config.createIfMissing());
    // The empty role list is written on one line as "[ ]", unlike the path cache's empty array.
    EXPECT_EQ(bytesOf(config.file()), "{\r\n  \"version\": 1,\r\n  \"deviceRoles\": [ ]\r\n}\r\n");

    config.setDeviceRole("usb-seq-2", MidiRoutingConfig::DeviceRole::Sequencer);
    config.setDeviceRole("a-keys", MidiRoutingConfig::DeviceRole::Keyboard);
    // Sorted by id, with each role written in lower case.
    EXPECT_EQ(bytesOf(config.file()), "{\r\n  \"version\": 1,\r\n  \"deviceRoles\": [\r\n"
                                      "    { \"id\": \"a-keys\", \"role\": \"keyboard\" },\r\n"
                                      "    { \"id\": \"usb-seq-2\", \"role\": \"sequencer\" }\r\n"
                                      "  ]\r\n}\r\n");

    MidiRoutingConfig reread(support);
    EXPECT_EQ(reread.deviceRole("usb-seq-2"), MidiRoutingConfig::DeviceRole::Sequencer);
    EXPECT_EQ(reread.deviceRole("a-keys"), MidiRoutingConfig::DeviceRole::Keyboard);
    // An id with no entry reads as Keyboard, the default role.
    EXPECT_EQ(reread.deviceRole("never-seen"), MidiRoutingConfig::DeviceRole::Keyboard);

    // The same role again does not touch the file.
    ASSERT_TRUE(reread.file().replaceWithText("sentinel"));
    reread.setDeviceRole("usb-seq-2", MidiRoutingConfig::DeviceRole::Sequencer);
    EXPECT_EQ(bytesOf(reread.file()), "sentinel");
}

TEST(MidiRoutingConfig, LenientReading)
{
    TempFolder temp;
    const auto support = folderOf(temp);
    ASSERT_TRUE(support.createDirectory());
    const auto file = support.getChildFile("midi-routing.json");
    // Role names are case-sensitive, so "Sequencer" falls back to Keyboard. An entry with no role
    // reads as Keyboard, and an entry with no id is dropped.
    ASSERT_TRUE(file.replaceWithText(
        R"({"deviceRoles": [{"id": "caps", "role": "Sequencer"}, {"id": "seq", "role": "sequencer"}, {"role": "sequencer"}, {"id": "none"}]})"));
    MidiRoutingConfig config(support);
    EXPECT_EQ(config.roles(), (std::map<std::string, MidiRoutingConfig::DeviceRole>{
                                  {"caps", MidiRoutingConfig::DeviceRole::Keyboard},
                                  {"none", MidiRoutingConfig::DeviceRole::Keyboard},
                                  {"seq", MidiRoutingConfig::DeviceRole::Sequencer}}));

    ASSERT_TRUE(file.replaceWithText("{ broken"));
    MidiRoutingConfig broken(support);
    // A malformed file gives no roles. The next setDeviceRole rewrites the file with the new
    // entry.
    EXPECT_TRUE(broken.roles().empty());
    EXPECT_EQ(bytesOf(file), "{ broken") << "a malformed file is only replaced at the next change";
    broken.setDeviceRole("x", MidiRoutingConfig::DeviceRole::Sequencer);
    EXPECT_NE(bytesOf(file).find("\"x\""), std::string::npos);
}

// A settings file that cannot be written says so (the choice still holds for the run), and the file that was
// there stays whole: here each file's name is taken by a folder, where no file can be renamed.
TEST(LocalSettingsFiles, AWriteThatFailsIsReportedAndLeavesNothingHalfWritten)
{
    TempFolder temp;
    const auto support = folderOf(temp);
    // A folder sits where each file would go, so the final rename step of every write fails.
    ASSERT_TRUE(support.getChildFile("midi-routing.json").createDirectory());
    ASSERT_TRUE(support.getChildFile("plugin-paths.json").createDirectory());
    MidiRoutingConfig routing(support);
    EXPECT_FALSE(routing.createIfMissing());
    EXPECT_FALSE(routing.setDeviceRole("usb-seq", MidiRoutingConfig::DeviceRole::Sequencer));
    // The write fails and returns false, yet the role still applies in memory.
    EXPECT_EQ(routing.deviceRole("usb-seq"), MidiRoutingConfig::DeviceRole::Sequencer) << "for this run";
    PluginPathCache paths(support);
    EXPECT_FALSE(paths.put("acme__synth", support.getChildFile("Synth.vst3")));
    EXPECT_EQ(paths.entries().count("acme__synth"), 1u);
    // A temporary file left behind by a failed write would show up in this listing.
    const auto left = support.findChildFiles(juce::File::findFiles, false);
    EXPECT_TRUE(left.isEmpty()) << "no temporary left behind: " << left[0].getFullPathName();

    // Written where it can be: atomically, with its line breaks.
    const auto elsewhere = juce::File(temp.path.string()).getChildFile("Other");
    MidiRoutingConfig fine(elsewhere);
    EXPECT_TRUE(fine.setDeviceRole("usb-seq", MidiRoutingConfig::DeviceRole::Sequencer));
    EXPECT_TRUE(MidiRoutingConfig(elsewhere).deviceRole("usb-seq") ==
                MidiRoutingConfig::DeviceRole::Sequencer);
}
