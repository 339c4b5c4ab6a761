// Reproducers of faults once found in the project reader, kept in tests/regressions and replayed here.

#include "ProjectIO.h"
#include "Regressions.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace olvar::testing;
namespace fs = std::filesystem;

TEST(ProjectRegressions, EveryReproducerIsRefusedCleanly)
{
    const std::vector<Reproducer> cases{
        // Brackets nobody closes once built a tree of every level before the depth was checked.
        {"unclosed-brackets.json", "project.json nests too deeply"},
        // Found by fuzzing: a voice entry keeps the fx_index the document gave it, which the writer did not
        // write back, so the set changed when saved and loaded again.
        {"voice-entry-with-fx-index.json", "ok"},
        // Found by fuzzing: a slot identity with a format but no path was read, then left out by the writer.
        {"identity-without-path.json", "ok"},
    };
    replayReproducers(
        OLVAR_REGRESSIONS, cases, [](const fs::path& temp) { return temp / "Set.vrenrack" / "project.json"; },
        [](const fs::path& path) { (void)vren::project::load(path.parent_path()); },
        [](const fs::path& path, const fs::path& temp)
        {
            // What loads, saves, and loads again as it was.
            const auto loaded = vren::project::load(path.parent_path());
            vren::project::save(loaded, temp / "Again.vrenrack");
            EXPECT_EQ(vren::project::load(temp / "Again.vrenrack"), loaded);
        });
}

TEST(ProjectRegressions, ThirtyMebibytesOfUnclosedBracketsAreRefusedWithLittleMemory)
{
    // As filed: 30 MiB of '[' (30 KB gzipped) once took 2.4 GB before the depth was checked.
    constexpr std::uintmax_t mebibyte = 1u << 20;
    TempFolder temp;
    const auto folder = temp.path / "Big.vrenrack";
    fs::create_directories(folder);
    {
        std::ofstream out(folder / "project.json", std::ios::binary);
        const std::string piece(mebibyte, '[');
        for (int i = 0; i < 30; ++i)
            out << piece;
    }
    const auto before = peakResidentBytes();
    EXPECT_EQ(outcomeOf([&] { (void)vren::project::load(folder); }), "project.json nests too deeply");
    EXPECT_LT(peakResidentBytes() - before, 30 * mebibyte + 64 * mebibyte)
        << "the text is read, no tree of its levels is built";
}

TEST(ProjectRegressions, NestingUpToTheWritersLimitStillLoads)
{
    // An extra key may nest as deep as the writer takes back: 512 levels, the value itself counted.
    TempFolder temp;
    const auto folder = temp.path / "Deep.vrenrack";
    for (const int levels : {511, 512, 513})
    {
        SCOPED_TRACE(levels);
        writeText(folder / "project.json",
                  "{\"deep\": " + std::string(static_cast<std::size_t>(levels), '[') +
                      std::string(static_cast<std::size_t>(levels), ']') + "}");
        const auto outcome = outcomeOf([&] { (void)vren::project::load(folder); });
        EXPECT_EQ(outcome, levels <= 512 ? "ok" : "project.json nests too deeply under \"deep\"");
    }
}
