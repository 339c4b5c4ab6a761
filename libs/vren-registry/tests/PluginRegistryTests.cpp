#include "PluginRegistry.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <random>

using namespace vren::registry;
using namespace olvar::testing;
namespace fs = std::filesystem;

TEST(PluginRegistry, NormalizeVendor)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Native Instruments GmbH", "Native Instruments"},
        {"Spectral Audio, Inc.", "Spectral Audio"},
        {"Some Company Software Ltd", "Some Company"},
        {" Acme,", "Acme"},
        {"\tAcme . ", "Acme"},
        {"Software", "Software"},
        {"GmbH", "GmbH"},
        {"U-He", "U-He"},
        {"", ""},
        {"   ", ""},
        {"Acme S.A.S.", "Acme"},
        {"Acme B.V.", "Acme B.V"},
        {"ACME LLC", "ACME"},
        {"Acme Corp, Limited", "Acme"},
        {"Acme Co", "Acme"},
        {"Acme Company", "Acme Company"},
        {"Acme,GmbH", "Acme"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(normalizeVendor(input), expected) << "\"" << input << "\"";
}

TEST(PluginRegistry, WriteCreatesTheFolderAndReadsBack)
{
    TempFolder temp;
    const auto path = temp.path / "registry" / "plugins.json";
    PluginRegistryEntry a;
    a.registryId = "r1";
    a.path = "/usr/lib/vst3/Synth.vst3";
    a.vendor = "Acme GmbH";
    a.product = "Synth";
    a.uniqueId = "ABCD";
    a.kind = "instrument";
    a.resolved = false;
    PluginRegistryEntry b;
    b.product = "Ünïcode";
    writeRegistry({a, b}, path);
    EXPECT_EQ(readRegistry(path), (std::vector<PluginRegistryEntry>{a, b}));

    std::ifstream in(path);
    const auto doc = nlohmann::json::parse(in);
    EXPECT_EQ(doc["schema_version"], 1);
    EXPECT_EQ(doc["plugins"][0].size(), 14u);
}

TEST(PluginRegistry, ReadDefaultsAndErrors)
{
    TempFolder temp;
    fs::create_directories(temp.path);
    const auto path = temp.path / "plugins.json";
    EXPECT_TRUE(readRegistry(path).empty()) << "a missing file is no entries";

    std::ofstream(path) << R"({"schema_version": 9, "plugins": [{}]} trailing text is ignored)";
    const auto entries = readRegistry(path);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], PluginRegistryEntry{});
    EXPECT_EQ(entries[0].format, "vst3");
    EXPECT_EQ(entries[0].kind, "unknown");
    EXPECT_EQ(entries[0].source, "vst3_scan");
    EXPECT_TRUE(entries[0].resolved);

    for (const auto* text : {R"({"plugins": [1]})", R"({"plugins": [{"vendor": 3}]})", R"([])"})
    {
        std::ofstream(path) << text;
        EXPECT_THROW(readRegistry(path), nlohmann::json::type_error) << text;
    }
    std::ofstream(path) << "{";
    EXPECT_THROW(readRegistry(path), nlohmann::json::parse_error);
}
