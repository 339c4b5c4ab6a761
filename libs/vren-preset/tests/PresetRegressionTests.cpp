// Reproducers of faults once found in the preset reader, kept in tests/regressions and replayed here.

#include "PresetIO.h"
#include "Regressions.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace olvar::testing;
namespace fs = std::filesystem;

TEST(PresetRegressions, EveryReproducerIsRefusedCleanly)
{
    struct Case
    {
        std::string file;
        std::string outcome;
    };
    const std::vector<Case> cases{
        // Brackets nobody closes once built a tree of every level before the depth was checked.
        {"unclosed-brackets.json", "preset nests too deeply"},
        // Found by fuzzing: provenance without an importer was read, then left out by the writer, so the
        // preset changed when saved and loaded again.
        {"provenance-without-importer.json", "ok"},
    };
    const fs::path regressions = OLVAR_REGRESSIONS;
    std::vector<std::string> named;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        named.push_back(c.file);
        TempFolder temp;
        const auto path = temp.path / "p.json";
        fs::copy_file(regressions / c.file, path);
        EXPECT_EQ(outcomeOf([&] { (void)vren::preset::load(path); }), c.outcome);
        if (c.outcome != "ok")
            continue;
        // What loads, saves, and loads again as it was.
        const auto loaded = vren::preset::load(path);
        vren::preset::save(loaded, temp.path / "again.json");
        EXPECT_EQ(vren::preset::load(temp.path / "again.json"), loaded);
    }
    std::sort(named.begin(), named.end());
    EXPECT_EQ(filesBelow(regressions), named) << "every reproducer has its expected outcome here";
}
