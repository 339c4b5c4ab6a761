// vren::preset::load over the input as a preset file.

#include "FuzzSupport.h"
#include "PresetIO.h"

#include <optional>

using namespace olvar::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = scratch() / "preset.json";
    writeBytes(file, textOf(data, size));
    std::optional<vren::preset::PresetFile> loaded;
    if (!readsCleanly([&] { loaded = vren::preset::load(file); }))
        return 0;

    const auto again = scratch() / "again.json";
    // A save that throws is a fault, reported with the exception's message through fail.
    try
    {
        vren::preset::save(*loaded, again);
    }
    catch (const std::exception& e)
    {
        fail("a preset that loaded does not save", e.what());
    }
    // This load is not wrapped, so if the saved file is refused, the exception escapes and ends
    // the run as a crash.
    if (vren::preset::load(again) != *loaded)
        fail("a saved preset loads differently");
    return 0;
}
