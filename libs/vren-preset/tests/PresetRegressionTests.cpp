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
    const std::vector<Reproducer> cases{
        // Brackets nobody closes once built a tree of every level before the depth was checked.
        {"unclosed-brackets.json", "preset nests too deeply"},
        // Found by fuzzing: provenance without an importer was read, then left out by the writer, so the
        // preset changed when saved and loaded again.
        {"provenance-without-importer.json", "ok"},
    };
    replayReproducers(
        OLVAR_REGRESSIONS, cases, [](const fs::path& temp) { return temp / "p.json"; },
        [](const fs::path& path) { (void)vren::preset::load(path); },
        [](const fs::path& path, const fs::path& temp)
        {
            // What loads, saves, and loads again as it was.
            const auto loaded = vren::preset::load(path);
            vren::preset::save(loaded, temp / "again.json");
            EXPECT_EQ(vren::preset::load(temp / "again.json"), loaded);
        });
}
