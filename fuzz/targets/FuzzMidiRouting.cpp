// The app's "midi-routing.json" reader (MidiRoutingConfig) over the input as that file.

#include "FuzzSupport.h"
#include "LocalSettingsText.h"

using namespace olvar::fuzz;
using namespace vren::storage::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = scratch() / "Support" / "midi-routing.json";
    writeBytes(file, textOf(data, size));
    // Lenient: every input reads, as roles or as none.
    const auto roles = readDeviceRoles(file);
    if (deviceRolesFromText(deviceRolesText(roles)) != roles)
        fail("written device roles read differently");
    return 0;
}
