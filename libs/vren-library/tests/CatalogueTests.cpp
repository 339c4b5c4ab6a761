// A library read as the browsers are given it: both indexes, and a verdict on each that is there but
// cannot be read.

#include "Catalogue.h"
#include "LibraryTestSupport.h"

#include <gtest/gtest.h>

using namespace vren::library;
using namespace vren::library::testing;
namespace fs = std::filesystem;

// Each index is placed in one of four states on its own; the expected counts and flags show that
// one index's state never changes the other's result.
TEST(Catalogue, EachIndexIsReadOrJudgedOnItsOwn)
{
    // Written uses the real writer, Malformed a truncated document, and Folder a directory at the
    // file's path; Absent leaves nothing there.
    enum class State
    {
        Absent,
        Written,
        Malformed,
        Folder
    };
    struct Case
    {
        const char* what;
        State presets, plugins;
        std::size_t presetCards, pluginCards;
        // The unreadable flag is expected only for Malformed and Folder; an absent index gives no
        // cards and no flag.
        bool presetsUnreadable, pluginsUnreadable;
    };
    const std::vector<Case> cases{
        {"a library not built yet", State::Absent, State::Absent, 0, 0, false, false},
        {"both indexes", State::Written, State::Written, 2, 1, false, false},
        {"a broken preset index", State::Malformed, State::Written, 0, 1, true, false},
        {"a folder where the plugin index should be", State::Written, State::Folder, 2, 0, false, true},
        {"presets only", State::Written, State::Absent, 2, 0, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempLibrary library;
        initLibrary(library.root);
        const auto paths = LibraryPaths::under(library.root);
        const auto place = [&](State state, const fs::path& file, const auto& write)
        {
            if (state == State::Written)
                ASSERT_TRUE(write());
            else if (state == State::Malformed)
                writeText(file, "{\"cards\": [");
            else if (state == State::Folder)
                fs::create_directories(file);
        };
        // Two preset cards and one plugin card, so the counts tell the two indexes apart.
        std::vector<BrowserCard> presets(2);
        presets[0].presetId = "a";
        presets[1].presetId = "b";
        std::vector<PluginCard> plugins(1);
        plugins[0].pluginId = "p";
        place(c.presets, paths.index / "browser-index.json", [&] { return writeIndex(presets, paths); });
        place(c.plugins, paths.index / "plugin-index.json", [&] { return writePluginIndex(plugins, paths); });

        // readCatalogue takes only the root and must not throw for a broken or folder-shaped
        // index; it leaves that list empty and sets the matching flag.
        const auto catalogue = readCatalogue(library.root);
        EXPECT_EQ(catalogue.root, library.root);
        EXPECT_EQ(catalogue.presets.size(), c.presetCards);
        EXPECT_EQ(catalogue.plugins.size(), c.pluginCards);
        EXPECT_EQ(catalogue.presetsUnreadable, c.presetsUnreadable);
        EXPECT_EQ(catalogue.pluginsUnreadable, c.pluginsUnreadable);
    }
}
