#pragma once

#include "BrowserIndex.h"

#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>

namespace vren::library::testing
{

struct TempLibrary
{
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("vren-library-test-" + std::to_string(std::random_device{}()));
    ~TempLibrary() { std::filesystem::remove_all(root); }
};

inline void writeText(const std::filesystem::path& p, const std::string& text)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline std::string readText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace vren::library::testing

namespace vren::library
{

// Readable failure output for the card records.
inline void PrintTo(const BrowserMacro& m, std::ostream* os)
{
    *os << "{" << m.paramIndex << ", \"" << m.label << "\"}";
}

inline void PrintTo(const PluginCard& c, std::ostream* os)
{
    *os << "{" << c.pluginId << " | " << c.vendor << " | " << c.product << " | " << c.type << " | "
        << c.imageRef << " | " << c.presetCount << " | [";
    for (const auto& category : c.categories)
        *os << category << ",";
    *os << "] | " << c.source << " | " << c.path << " | " << c.format << " | " << c.uniqueId << "}";
}

inline void PrintTo(const BrowserCard& c, std::ostream* os)
{
    *os << "{" << c.presetId << " | " << c.title << " | " << c.subtitle << " | " << c.imageRef << " | "
        << c.kind << " | " << c.pluginPath << " | " << c.macros.size() << " macros}";
}

} // namespace vren::library
