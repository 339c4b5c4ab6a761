// The app's "preferences.json" reader over the input as that file.

#include "FuzzSupport.h"
#include "LocalSettingsText.h"

using namespace olvar::fuzz;
using namespace vren::storage::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = scratch() / "Support" / "preferences.json";
    writeBytes(file, textOf(data, size));
    // Lenient: every input reads, as preferences or as the defaults; what is read is in range.
    const auto preferences = readPreferences(file);
    if (preferences.recoverySeconds < 1 || preferences.recoverySeconds > 3600)
        fail("recovery interval out of range");
    if (preferencesFromText(preferencesText(preferences)) != preferences)
        fail("written preferences read differently");
    return 0;
}
