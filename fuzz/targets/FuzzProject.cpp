// vren::project::load over a set folder whose project.json is the input.

#include "FuzzSupport.h"
#include "ProjectIO.h"

#include <optional>

using namespace olvar::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto folder = scratch() / "Input.vrenrack";
    writeBytes(folder / "project.json", textOf(data, size));
    std::optional<vren::project::ProjectFile> loaded;
    if (!readsCleanly([&] { loaded = vren::project::load(folder); }))
        return 0;

    // A set that loaded saves, and loads again as it was.
    const auto again = scratch() / "Again.vrenrack";
    try
    {
        vren::project::save(*loaded, again);
    }
    catch (const std::exception& e)
    {
        fail("a set that loaded does not save", e.what());
    }
    if (vren::project::load(again) != *loaded)
        fail("a saved set loads differently");
    return 0;
}
