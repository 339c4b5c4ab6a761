#pragma once

#include "BrowserIndex.h"
#include "PluginIndex.h"
#include "TestFiles.h"

#include <filesystem>
#include <ostream>
#include <string>

namespace vren::library::testing
{

using olvar::testing::readText;
using olvar::testing::writeText;

/** A library root that does not exist yet, below a temporary folder removed at the end. */
struct TempLibrary
{
    olvar::testing::TempFolder folder;
    std::filesystem::path root = folder.path / "Library";
};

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
