/*
 * Covers the library's folder layout and its per-preset operations. LibraryPaths::under only
 * composes paths and initLibrary creates the folders. addPreset saves a preset and its optional
 * template, listPresetIds lists preset ids from file names, and readEntry loads one preset with
 * its resolved artwork. Tests run against a TempLibrary and check results through the file system
 * and the preset and template loaders.
 */
#include "AssetManifestIO.h"
#include "LibraryTestSupport.h"
#include "PresetIO.h"
#include "PresetLibrary.h"
#include "TemplateIO.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vren;
using namespace vren::library;
using namespace vren::library::testing;
namespace fs = std::filesystem;

TEST(LibraryFolders, PathsAreComposedWithoutTouchingTheDisk)
{
    const fs::path root = "/nonexistent/Library";
    const auto paths = LibraryPaths::under(root);
    // Seven paths: the root itself and six fixed children of it.
    EXPECT_EQ(paths, (LibraryPaths{root, root / "presets", root / "templates", root / "plugin-states",
                                   root / "assets", root / "index", root / "registry"}));
    EXPECT_FALSE(fs::exists(root));
}

TEST(LibraryFolders, InitCreatesEveryFolderAndIsIdempotent)
{
    TempLibrary temp;
    const auto root = temp.root / "nested" / "Library";
    initLibrary(root);
    for (const char* folder :
         {"presets", "templates", "plugin-states", "assets/plugins", "index", "registry"})
        EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
    // assets/plugins is created as an empty folder.
    EXPECT_TRUE(fs::is_empty(root / "assets" / "plugins"));
    writeText(root / "presets" / "keep.json", "{}");
    // A second call must leave existing files in place.
    initLibrary(root);
    EXPECT_TRUE(fs::exists(root / "presets" / "keep.json"));

    // A plain file sits where templates should go; initLibrary has to carry on and create the
    // other folders.
    writeText(temp.root / "blocked" / "templates", "a file where a folder should be");
    initLibrary(temp.root / "blocked");
    EXPECT_TRUE(fs::is_directory(temp.root / "blocked" / "registry")) << "a failure does not stop the rest";
}

TEST(LibraryEntries, AddPresetWritesTemplateFirstAndPointsThePresetAtIt)
{
    TempLibrary temp;
    initLibrary(temp.root);
    const auto paths = LibraryPaths::under(temp.root);

    preset::PresetFile file;
    file.definition.presetId = "p-1";
    file.definition.name = "Bass";
    file.definition.templateRef = "old-template";
    file.extras["custom"] = {{"k", 1}};
    tmpl::VrenTemplate t;
    t.templateId = "T";
    // The template is saved under its own id, the preset's templateRef is rewritten from
    // old-template to T, and extra keys in the preset file are kept.
    addPreset(paths, file, &t);

    EXPECT_EQ(tmpl::load(paths.templates / "T.json").tmpl, t);
    const auto saved = preset::load(paths.presets / "p-1.json");
    EXPECT_EQ(saved.definition.templateRef, "T");
    EXPECT_EQ(saved.extras, file.extras);

    // An id that climbs out of the presets folder is refused with runtime_error before anything is
    // written.
    file.definition.presetId = "../escape";
    EXPECT_THROW(addPreset(paths, file, nullptr), std::runtime_error);
    EXPECT_FALSE(fs::exists(temp.root / "escape.json"));

    // An id made of a file name's bytes that are not UTF-8: the preset cannot be a document, and says so.
    file.definition.presetId = "\xff\xfe";
    EXPECT_EQ(olvar::testing::messageOf<std::runtime_error>([&] { addPreset(paths, file, nullptr); }),
              "cannot write preset " + (paths.presets / "\xff\xfe.json").string() +
                  ": a string is not valid UTF-8");
    EXPECT_FALSE(fs::exists(paths.presets / "\xff\xfe.json"));
}

TEST(LibraryEntries, ListsOnlyJsonDocuments)
{
    TempLibrary temp;
    const auto paths = LibraryPaths::under(temp.root);
    EXPECT_TRUE(listPresetIds(paths).empty()) << "no presets folder";
    // Only a lowercase .json extension on a non-empty name counts: b.JSON, c.txt, d.json.bak and
    // .json are all left out.
    for (const char* name : {"a.json", "b.JSON", "c.txt", "d.json.bak", ".json"})
        writeText(paths.presets / name, "{}");
    EXPECT_EQ(listPresetIds(paths), std::vector<std::string>{"a"});
}

TEST(LibraryEntries, ReadEntryResolvesArtworkByIdentityOnly)
{
    TempLibrary temp;
    initLibrary(temp.root);
    const auto paths = LibraryPaths::under(temp.root);
    // Three entries; the second and the differently-cased third name the same plugin.
    ASSERT_TRUE(
        asset::writeManifest({1,
                              {{"Other", "X", "screenshot", "plugins/other__x.png", "", ""},
                               {"Acme", "Bass Synth", "screenshot", "plugins/acme__bass-synth.png", "", ""},
                               {"ACME", "bass synth", "screenshot", "plugins/second.png", "", ""}}},
                             paths.assets / "manifest.json"));

    preset::PresetFile byIdentity;
    byIdentity.definition.presetId = "one";
    byIdentity.definition.pluginIdentity.vendor = "Acme";
    byIdentity.definition.pluginIdentity.product = "Bass Synth";
    byIdentity.definition.loadRef = "plugin-states/one.vststate";
    byIdentity.definition.templateRef = "t1";
    addPreset(paths, byIdentity, nullptr);
    const auto entry = readEntry(paths, "one");
    EXPECT_EQ(entry.imageRef, "assets/plugins/acme__bass-synth.png") << "the first matching entry";
    EXPECT_EQ(entry.loadRef, "plugin-states/one.vststate");
    EXPECT_EQ(entry.templateRef, "t1");
    EXPECT_EQ(entry.definition, byIdentity.definition);

    // The same vendor and product given only as metadata find no artwork, since lookup uses the
    // plugin identity alone.
    preset::PresetFile byMetadata;
    byMetadata.definition.presetId = "two";
    byMetadata.definition.metadata.vendor = "Acme";
    byMetadata.definition.metadata.product = "Bass Synth";
    addPreset(paths, byMetadata, nullptr);
    EXPECT_EQ(readEntry(paths, "two").imageRef, "");

    // A missing preset throws runtime_error naming the path it looked for.
    try
    {
        readEntry(paths, "missing");
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "no preset at " + (paths.presets / "missing.json").string());
    }
}
