// Every reader of the library's documents against hostile files: reproducers kept in tests/regressions,
// nesting refused while parsing, files over their kind's size refused unread, references confined.

#include "AssetManifestIO.h"
#include "BrowserIndex.h"
#include "DocumentLimits.h"
#include "IndexBuilder.h"
#include "LibraryTestSupport.h"
#include "PluginIndex.h"
#include "PluginRegistry.h"
#include "PresetIO.h"
#include "Regressions.h"
#include "TemplateIO.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace vren;
using namespace vren::library;
using namespace vren::library::testing;
using namespace olvar::testing;
namespace fs = std::filesystem;

namespace
{
const fs::path regressions = OLVAR_REGRESSIONS;

// A file of the given size holding one byte repeated, written in pieces so the test itself stays small.
void writeRepeated(const fs::path& path, char byte, std::uintmax_t size, const std::string& prefix = {})
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << prefix;
    const std::string piece(1u << 20, byte);
    for (auto left = size - prefix.size(); left > 0;)
    {
        const auto n = std::min<std::uintmax_t>(left, piece.size());
        out.write(piece.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

// One reader of a library document: where its file lives and how it is read.
struct Reader
{
    const char* name;
    fs::path file;
    std::function<void()> read;
    std::uintmax_t maxBytes;
};

std::vector<Reader> readersOf(const LibraryPaths& paths)
{
    const auto presetFile = paths.presets / "p.json";
    const auto templateFile = paths.templates / "t.json";
    const auto registryFile = paths.registry / "plugins.json";
    const auto manifestFile = paths.assets / "manifest.json";
    return {
        {"preset", presetFile, [=] { (void)preset::load(presetFile); }, storage::limits::presetBytes},
        {"template", templateFile, [=] { (void)tmpl::load(templateFile); }, storage::limits::templateBytes},
        {"plugin index", paths.index / "plugin-index.json", [=] { (void)readPluginIndex(paths); },
         storage::limits::pluginIndexBytes},
        {"plugin registry", registryFile, [=] { (void)registry::readRegistry(registryFile); },
         storage::limits::registryBytes},
        {"asset manifest", manifestFile, [=] { (void)asset::readManifest(manifestFile); },
         storage::limits::manifestBytes},
        {"browser index", paths.index / "browser-index.json", [=] { (void)readIndex(paths); },
         storage::limits::browserIndexBytes},
    };
}
} // namespace

TEST(ReaderRegressions, EveryReproducerIsRefusedCleanly)
{
    TempLibrary temp;
    const auto paths = LibraryPaths::under(temp.root);
    struct Case
    {
        std::string file;
        std::function<void()> read;
        fs::path readFrom;
        std::string outcome;
    };
    const std::vector<Case> cases{
        // "cards" holding a string once filled a card that did not exist (back() of an empty list).
        {"browser-index/cards-not-an-array.json", [&] { (void)readIndex(paths); },
         paths.index / "browser-index.json",
         "[json.exception.type_error.302] type must be array, but is string"},
        // Brackets nobody closes once built a tree of every level before the depth was checked.
        {"plugin-index/unclosed-brackets.json", [&] { (void)readPluginIndex(paths); },
         paths.index / "plugin-index.json", "plugin index nests too deeply under \"plugins\""},
    };
    std::vector<std::string> named;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        named.push_back(c.file);
        fs::create_directories(c.readFrom.parent_path());
        fs::copy_file(regressions / c.file, c.readFrom, fs::copy_options::overwrite_existing);
        EXPECT_EQ(outcomeOf(c.read), c.outcome);
        fs::remove(c.readFrom);
    }
    // The index builder's reproducers are whole libraries, replayed below.
    auto files = filesBelow(regressions);
    std::erase_if(files, [](const std::string& f) { return f.starts_with("index-builder/"); });
    std::sort(named.begin(), named.end());
    EXPECT_EQ(files, named) << "every reproducer has its expected outcome here";
}

TEST(ReaderRegressions, ATemplateReferenceThatLeavesTheTemplatesFolderGivesNoMacros)
{
    // The reproducer: a preset whose template_ref climbs out of the library to a template beside it.
    TempFolder temp;
    fs::copy(regressions / "index-builder" / "template-ref-outside", temp.path, fs::copy_options::recursive);
    const auto paths = LibraryPaths::under(temp.path / "library");
    ASSERT_TRUE(fs::exists(paths.templates / "../../elsewhere.json")) << "the escape would find a template";

    std::map<std::string, BrowserCard> byId;
    for (auto& card : buildIndex(paths).cards)
        byId[card.presetId] = std::move(card);
    ASSERT_EQ(byId.size(), 2u);
    EXPECT_EQ(byId.at("inside").macros, (std::vector<BrowserMacro>{{7, "Cutoff"}}))
        << "a bare name is followed";
    EXPECT_TRUE(byId.at("escape").macros.empty()) << "as if the template were missing";
}

TEST(ReaderRegressions, ReferencesAreFollowedOnlyInsideTheirFolder)
{
    // Every kind of escape, in each of the references the index builder follows or hands on as a path.
    TempLibrary temp;
    initLibrary(temp.root);
    const auto paths = LibraryPaths::under(temp.root);
    tmpl::VrenTemplate outside;
    outside.templateId = "outside";
    tmpl::Encoder drive;
    drive.descriptor.id = "5";
    drive.descriptor.displayName = "Drive";
    outside.controlMapping.voicePages = {{"Main", "", {drive}}};
    tmpl::save({outside, {}}, temp.root / "outside.json");
    fs::create_directories(paths.templates / "sub");
    tmpl::save({outside, {}}, paths.templates / "sub" / "outside.json");
    const auto absolute = (temp.root / "outside").string();

    const std::vector<std::string> escapes{"../outside", "sub/outside", absolute,
                                           "..",         ".",           "a\\..\\outside"};
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < escapes.size(); ++i)
    {
        preset::PresetDefinition d;
        d.presetId = "p" + std::to_string(i);
        d.pluginIdentity = {"vst3", "Acme", "Synth", "", "", ""};
        d.templateRef = escapes[i];
        d.loadRef = escapes[i].size() > 2 ? "plugin-states/" + escapes[i] : escapes[i];
        preset::save({d, {}}, paths.presets / (d.presetId + ".json"));
        ids.push_back(d.presetId);
    }
    asset::AssetManifest manifest;
    manifest.entries = {{"Acme", "Synth", "plugin", "../../outside.png", "", ""},
                        {"Acme", "Synth", "plugin", "/etc/passwd", "", ""}};
    ASSERT_TRUE(asset::writeManifest(manifest, paths.assets / "manifest.json"));

    const auto built = buildIndex(paths);
    ASSERT_EQ(built.cards.size(), escapes.size());
    for (const auto& card : built.cards)
    {
        SCOPED_TRACE(card.presetId);
        EXPECT_TRUE(card.macros.empty());
        EXPECT_EQ(card.imageRef, "") << "artwork outside the assets folder is none";
        const auto i = static_cast<std::size_t>(std::stoi(card.presetId.substr(1)));
        const bool confined = escapes[i] == "sub/outside";
        EXPECT_EQ(card.loadRef, confined ? "plugin-states/sub/outside" : "")
            << "a state reference is a path below the library, never above it";
        const auto entry = readEntry(paths, card.presetId);
        EXPECT_EQ(entry.loadRef, card.loadRef);
        EXPECT_EQ(entry.imageRef, "");
    }
}

TEST(ReaderLimits, NestingIsRefusedWhileParsingWithLittleMemory)
{
    // The largest file of brackets each reader would read: 30 MiB, or just under its size limit.
    const auto count = readersOf(LibraryPaths::under("unused")).size();
    for (std::size_t i = 0; i < count; ++i)
    {
        TempLibrary temp;
        const auto r = readersOf(LibraryPaths::under(temp.root))[i];
        SCOPED_TRACE(r.name);
        const auto size = std::min<std::uintmax_t>(r.maxBytes, 30 * storage::limits::mebibyte);
        const bool isIndex = std::string(r.name) == "browser index";
        // The browser index streams into cards and skips unknown values at any depth; its known lists
        // refuse a list in place of a card.
        writeRepeated(r.file, '[', size, isIndex ? "{\"cards\": " : "");
        const auto before = peakResidentBytes();
        const auto outcome = outcomeOf(r.read);
        const auto grown = peakResidentBytes() - before;
        if (isIndex)
            EXPECT_EQ(outcome, "[json.exception.type_error.302] type must be object, but is array");
        else
            EXPECT_THAT(outcome, ::testing::EndsWith(" nests too deeply"));
        EXPECT_LT(grown, size + 64 * storage::limits::mebibyte) << "no tree of the levels was built";
    }
}

TEST(ReaderLimits, AFileOverItsKindsSizeIsRefusedUnread)
{
    TempLibrary temp;
    initLibrary(temp.root);
    for (const auto& r : readersOf(LibraryPaths::under(temp.root)))
    {
        SCOPED_TRACE(r.name);
        // A sparse file: were it read, the reader would hold all of it at once.
        {
            std::ofstream(r.file, std::ios::binary) << "{}";
        }
        fs::resize_file(r.file, r.maxBytes + 1);
        const auto before = peakResidentBytes();
        EXPECT_EQ(outcomeOf(r.read), r.file.string() + " is too large to be read (" +
                                         std::to_string(r.maxBytes + 1) + " bytes, at most " +
                                         std::to_string(r.maxBytes) + ")");
        EXPECT_LT(peakResidentBytes() - before, 16 * storage::limits::mebibyte);

        fs::resize_file(r.file, 2);
        EXPECT_EQ(outcomeOf(r.read), "ok") << "the same file within the limit reads";
        fs::remove(r.file);
    }
}
