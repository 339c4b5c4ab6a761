// Reproducers of faults once found in the template reader, kept in tests/regressions and replayed here.

#include "Regressions.h"
#include "TemplateIO.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace olvar::testing;
namespace fs = std::filesystem;

TEST(TemplateRegressions, EveryReproducerIsRefusedCleanly)
{
    const std::vector<Reproducer> cases{
        // Brackets nobody closes once built a tree of every level before the depth was checked.
        {"unclosed-brackets.json", "template nests too deeply under \"raw_source\""},
    };
    replayReproducers(
        OLVAR_REGRESSIONS, cases, [](const fs::path& temp) { return temp / "t.json"; },
        [](const fs::path& path) { (void)vren::tmpl::load(path); });
}
