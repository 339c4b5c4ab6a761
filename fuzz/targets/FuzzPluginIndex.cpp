// vren::library::readPluginIndex over the input as a library's plugin index.

#include "FuzzSupport.h"
#include "PluginIndex.h"

using namespace olvar::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Computed once per process; the index file under it is replaced on each run.
    static const auto paths = vren::library::LibraryPaths::under(scratch() / "Library");
    writeBytes(paths.index / "plugin-index.json", textOf(data, size));
    std::vector<vren::library::PluginCard> cards;
    if (!readsCleanly([&] { cards = vren::library::readPluginIndex(paths); }))
        return 0;

    std::int32_t skipped = 0;
    // Cards that were read must all be written, none skipped, and must read back equal; the
    // rewrite replaces the input file in place.
    if (!vren::library::writePluginIndex(cards, paths, skipped) || skipped != 0)
        fail("plugin cards that were read are not all written");
    if (vren::library::readPluginIndex(paths) != cards)
        fail("written plugin cards read differently");
    return 0;
}
