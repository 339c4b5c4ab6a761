// vren::registry::readRegistry over the input as a plugin registry.

#include "FuzzSupport.h"
#include "PluginRegistry.h"

using namespace olvar::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = scratch() / "registry" / "plugins.json";
    writeBytes(file, textOf(data, size));
    std::vector<vren::registry::PluginRegistryEntry> entries;
    // A refusal by std::exception ends the run quietly.
    if (!readsCleanly([&] { entries = vren::registry::readRegistry(file); }))
        return 0;

    // Rewrites to again.json so the input file stays. Each entry read must be written, none
    // skipped, and must read back equal.
    const auto again = scratch() / "registry" / "again.json";
    std::int32_t skipped = 0;
    if (!vren::registry::writeRegistry(entries, again, skipped) || skipped != 0)
        fail("registry entries that were read are not all written");
    if (vren::registry::readRegistry(again) != entries)
        fail("written registry entries read differently");
    return 0;
}
