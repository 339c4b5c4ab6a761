// vren::library::buildIndex over a library made from the input. Its parts, split at "\n##\n", become in
// turn presets/a.json, templates/t.json, presets/b.json, assets/manifest.json and registry/plugins.json;
// the seeds' presets refer to the template as "t". Missing parts are missing files.

#include "FileNames.h"
#include "FuzzSupport.h"
#include "IndexBuilder.h"

#include <array>

using namespace olvar::fuzz;
namespace fs = std::filesystem;

namespace
{
void requireConfined(const vren::library::BrowserCard& card)
{
    if (!card.loadRef.empty() && !vren::storage::isConfinedRelativePath(card.loadRef))
        fail("a card's state reference leaves the library", card.loadRef);
    if (!card.imageRef.empty() && !vren::storage::isConfinedRelativePath(card.imageRef))
        fail("a card's artwork reference leaves the library", card.imageRef);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto root = scratch() / "Library";
    const auto paths = vren::library::LibraryPaths::under(root);
    const std::array<fs::path, 5> files{paths.presets / "a.json", paths.templates / "t.json",
                                        paths.presets / "b.json", paths.assets / "manifest.json",
                                        paths.registry / "plugins.json"};
    static const bool indexFolder = fs::create_directories(paths.index);
    (void)indexFolder;
    const auto parts = splitParts(textOf(data, size));
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        std::error_code ignored;
        if (i < parts.size())
            writeBytes(files[i], parts[i]);
        else
            fs::remove(files[i], ignored);
    }

    vren::library::BuiltIndex built;
    if (!readsCleanly([&] { built = vren::library::buildIndex(paths); }))
        return 0;
    for (const auto& card : built.cards)
        requireConfined(card);

    // What the builder made, its index writers keep.
    std::int32_t skipped = 0;
    if (!vren::library::writeIndex(built.cards, paths, skipped) || skipped != 0)
        fail("built cards are not all written");
    if (vren::library::readIndex(paths) != built.cards)
        fail("written built cards read differently");
    if (!vren::library::writePluginIndex(built.plugins, paths, skipped) || skipped != 0)
        fail("built plugin cards are not all written");
    if (vren::library::readPluginIndex(paths) != built.plugins)
        fail("written built plugin cards read differently");
    return 0;
}
