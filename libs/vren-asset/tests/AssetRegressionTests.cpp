// Reproducers of faults once found in the asset manifest reader, kept in tests/regressions and replayed here.

#include "AssetManifestIO.h"
#include "Regressions.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace olvar::testing;
namespace fs = std::filesystem;

TEST(ManifestRegressions, EveryReproducerIsRefusedCleanly)
{
    const std::vector<Reproducer> cases{
        // Brackets nobody closes once built a tree of every level before the depth was checked.
        {"unclosed-brackets.json", "asset manifest nests too deeply"},
    };
    replayReproducers(
        OLVAR_REGRESSIONS, cases, [](const fs::path& temp) { return temp / "manifest.json"; },
        [](const fs::path& path) { (void)vren::asset::readManifest(path); });
}
