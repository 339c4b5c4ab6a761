/*
 * Reads and writes the plugin registry as a JSON document holding schema_version 1 and a plugins
 * array, and trims company suffixes off scanned vendor names. Entries pass through entryToJson and
 * entryFromJson, which use the same fourteen keys. When reading, each missing key takes the
 * default the struct declares, so an empty object reads as a default entry. The jsonio helpers do
 * the file reading and parsing, the leaving-out of entries JSON cannot carry, and the file write.
 */
#include "PluginRegistry.h"

#include "JsonFields.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vren::registry
{

using namespace storage::jsonio;

namespace
{
// Matched against the lowercased last word. For example, "Acme B.V." stays "Acme B.V": the final
// dot is trimmed before the word is compared, and "b.v" is not in the list.
const auto& vendorSuffixes()
{
    static const std::array<std::string_view, 15> suffixes{
        "gmbh", "inc",   "inc.",    "ltd",    "ltd.",  "llc",  "co",       "co.",
        "corp", "corp.", "limited", "s.a.s.", "s.a.s", "b.v.", "software",
    };
    return suffixes;
}

// Strips spaces, tabs, commas and dots from the end, so "Acme, " becomes "Acme" and a removed
// suffix leaves no separator behind.
void trimEnd(std::string& s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == ',' || s.back() == '.'))
        s.pop_back();
}

// Only A to Z are changed, so other bytes, including UTF-8 ones, pass through and the result does
// not depend on the locale.
std::string asciiLower(std::string_view s)
{
    std::string lower(s);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// These keys must match the ones entryFromJson reads; the tests expect 14 members per written
// entry.
json entryToJson(const PluginRegistryEntry& e)
{
    return {
        {"registryId", e.registryId},
        {"format", e.format},
        {"path", e.path},
        {"vendor", e.vendor},
        {"product", e.product},
        {"uniqueId", e.uniqueId},
        {"version", e.version},
        {"kind", e.kind},
        {"architecture", e.architecture},
        {"category", e.category},
        {"discoveredAt", e.discoveredAt},
        {"updatedAt", e.updatedAt},
        {"resolved", e.resolved},
        {"source", e.source},
    };
}

// Each default repeats the struct's own initializer. The tests expect a vendor given as a number
// to raise nlohmann's type_error.
PluginRegistryEntry entryFromJson(const json& o)
{
    PluginRegistryEntry e;
    e.registryId = readString(o, "registryId", {});
    e.format = readString(o, "format", "vst3");
    e.path = readString(o, "path", {});
    e.vendor = readString(o, "vendor", {});
    e.product = readString(o, "product", {});
    e.uniqueId = readString(o, "uniqueId", {});
    e.version = readString(o, "version", {});
    e.kind = readString(o, "kind", "unknown");
    e.architecture = readString(o, "architecture", {});
    e.category = readString(o, "category", {});
    e.discoveredAt = readString(o, "discoveredAt", {});
    e.updatedAt = readString(o, "updatedAt", {});
    e.resolved = readBool(o, "resolved", true);
    e.source = readString(o, "source", "vst3_scan");
    return e;
}
} // namespace

// Drops leading spaces and tabs and trims trailing separators, then keeps removing the last word
// after a space or comma while it is a listed suffix. For example, with "Some Company Software
// Ltd", "ltd" goes, then "software", and "company" is not listed. A single word has no separator,
// so find_last_of gives npos and the word stays.
std::string normalizeVendor(const std::string& name)
{
    const auto start = name.find_first_not_of(" \t");
    std::string s = start == std::string::npos ? std::string() : name.substr(start);
    trimEnd(s);
    for (;;)
    {
        const auto cut = s.find_last_of(" ,");
        if (cut == std::string::npos)
            break;
        const auto word = asciiLower(std::string_view(s).substr(cut + 1));
        const auto& suffixes = vendorSuffixes();
        if (std::find(suffixes.begin(), suffixes.end(), word) == suffixes.end())
            break;
        // erase(cut) removes the separator too, and trimEnd clears any comma before it. "Acme
        // Corp, Limited" becomes "Acme Corp," then "Acme Corp", then "Acme".
        s.erase(cut);
        trimEnd(s);
    }
    return s;
}

bool writeRegistry(const std::vector<PluginRegistryEntry>& entries, const std::filesystem::path& path,
                   std::int32_t& skipped)
{
    auto plugins = writableArray(entries, entryToJson, skipped);
    std::error_code ignored;
    // Its error is not checked; if the folder cannot be made, the write below fails and returns
    // false.
    std::filesystem::create_directories(path.parent_path(), ignored);
    return tryWriteDocumentFile(path, {{"schema_version", 1}, {"plugins", std::move(plugins)}});
}

bool writeRegistry(const std::vector<PluginRegistryEntry>& entries, const std::filesystem::path& path)
{
    std::int32_t skipped = 0;
    return writeRegistry(entries, path, skipped);
}

std::vector<PluginRegistryEntry> readRegistry(const std::filesystem::path& path)
{
    std::vector<PluginRegistryEntry> entries;
    // A missing file gives no text and so an empty list, not an error.
    const auto text = readOptionalFile(path, storage::limits::registryBytes);
    if (!text)
        return entries;
    // Text after the JSON value is allowed through. A document without a plugins key gives no
    // entries.
    const auto document = parseDocument(*text, "plugin registry", Trailing::Ignored);
    if (const auto* plugins = member(document, "plugins"))
        for (const auto& element : requireArray(*plugins))
            entries.push_back(entryFromJson(element));
    return entries;
}

} // namespace vren::registry
