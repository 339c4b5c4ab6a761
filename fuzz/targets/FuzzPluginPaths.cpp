// The app's "plugin-paths.json" reader (PluginPathCache) over the input as that file.

#include "FuzzSupport.h"
#include "LocalSettingsText.h"

using namespace olvar::fuzz;
using namespace vren::storage::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = scratch() / "Support" / "plugin-paths.json";
    writeBytes(file, textOf(data, size));
    // Lenient: every input reads, as entries or as none.
    const auto entries = readPluginPaths(file);
    if (pluginPathsFromText(pluginPathsText(entries)) != entries)
        fail("written plugin paths read differently");
    return 0;
}
