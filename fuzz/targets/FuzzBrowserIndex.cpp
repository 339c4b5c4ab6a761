// vren::library::readIndex over the input as a library's browser index.

#include "BrowserIndex.h"
#include "FuzzSupport.h"

using namespace olvar::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Computed once per process; only the index file under it changes between runs.
    static const auto paths = vren::library::LibraryPaths::under(scratch() / "Library");
    writeBytes(paths.index / "browser-index.json", textOf(data, size));
    std::vector<vren::library::BrowserCard> cards;
    // A thrown std::exception is the reader's refusal and ends the run without a finding.
    if (!readsCleanly([&] { cards = vren::library::readIndex(paths); }))
        return 0;

    std::int32_t skipped = 0;
    // Every card that was read must be written, with a true return and none skipped, and must then
    // read back equal.
    if (!vren::library::writeIndex(cards, paths, skipped) || skipped != 0)
        fail("cards that were read are not all written");
    if (vren::library::readIndex(paths) != cards)
        fail("written cards read differently");
    return 0;
}
