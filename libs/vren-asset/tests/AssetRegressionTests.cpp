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
    struct Case
    {
        std::string file;
        std::string outcome;
    };
    const std::vector<Case> cases{
        // Brackets nobody closes once built a tree of every level before the depth was checked.
        {"unclosed-brackets.json", "asset manifest nests too deeply"},
    };
    const fs::path regressions = OLVAR_REGRESSIONS;
    std::vector<std::string> named;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        named.push_back(c.file);
        TempFolder temp;
        const auto path = temp.path / "manifest.json";
        fs::copy_file(regressions / c.file, path);
        EXPECT_EQ(outcomeOf([&] { (void)vren::asset::readManifest(path); }), c.outcome);
    }
    std::sort(named.begin(), named.end());
    EXPECT_EQ(filesBelow(regressions), named) << "every reproducer has its expected outcome here";
}
