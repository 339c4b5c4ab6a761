// Reproducers of faults once found in the plugin registry reader, kept in tests/regressions and replayed
// here.

#include "PluginRegistry.h"
#include "Regressions.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace olvar::testing;
namespace fs = std::filesystem;

TEST(RegistryRegressions, EveryReproducerIsRefusedCleanly)
{
    const std::vector<Reproducer> cases{
        // Brackets nobody closes once built a tree of every level before the depth was checked.
        {"unclosed-brackets.json", "plugin registry nests too deeply under \"plugins\""},
    };
    replayReproducers(
        OLVAR_REGRESSIONS, cases, [](const fs::path& temp) { return temp / "plugins.json"; },
        [](const fs::path& path) { (void)vren::registry::readRegistry(path); });
}
