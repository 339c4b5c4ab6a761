#pragma once

// Typed reads and writes shared by every stored document (sets, presets, templates, indexes).
//
// Reading with a default: a missing key gives the default; a present key must hold the expected JSON
// type, null included, or the JSON library's own type error is raised. Only the "nullable" reads accept
// null. Numbers from a document never overflow: integers and floats saturate at their type's range.

#include "DocumentLimits.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vren::storage::jsonio
{

using nlohmann::json;

[[noreturn]] void typeError(const json& value, const char* expected);

/** The member of an object, or null when absent. Throws the type error when value is not an object. */
const json* member(const json& object, std::string_view key);

const json& requireObject(const json& value);
const json& requireArray(const json& value);

std::int32_t toInt32(const json& value);
float toFloat(const json& value);
std::string toString(const json& value);

std::int32_t readInt(const json& object, std::string_view key, std::int32_t fallback);
float readFloat(const json& object, std::string_view key, float fallback);
bool readBool(const json& object, std::string_view key, bool fallback);
std::string readString(const json& object, std::string_view key, std::string fallback);
std::string readNullableString(const json& object, std::string_view key);
/** Absent → empty; otherwise an array whose every element is a string. */
std::vector<std::string> readStringArray(const json& object, std::string_view key);

json nullIfEmpty(const std::string& s);

/** True when arrays and objects nest deeper than the writer can take back without exhausting the stack. */
bool nestsTooDeeply(const json& value);

/** Moves every top-level member whose key isKnown rejects into a map, refusing values that nest too
    deeply to be written back. */
template <class IsKnown>
std::map<std::string, json> takeExtraKeys(json& document, IsKnown&& isKnown, std::string_view what);

/** Whether text is well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above
    U+10FFFF), the only text a document can carry. Names and paths from the file system are bytes and may
    fail this. */
bool isValidUtf8(std::string_view text) noexcept;

/** What keeps a value out of a document. */
enum class ValueFault
{
    None,
    InvalidUtf8, // a string or an object key is not valid UTF-8
    NotFinite,   // a number is NaN or infinite
};

/** The first fault found anywhere in the value, keys included: one pass, any depth. */
ValueFault findFault(const json& value);

/** An array of toJson(item) for each item whose value has no fault; skipped becomes the number of items
    left out. A list writer keeps its other entries this way when one of them cannot be written. */
template <class Items, class ToJson>
json writableArray(const Items& items, ToJson&& toJson, std::int32_t& skipped);

/** The document text: 2-space indentation, keys sorted, non-ASCII as raw UTF-8, no trailing newline.
    A document with a fault raises std::runtime_error "cannot encode the document: " followed by "a value
    is not a finite number" or "a string is not valid UTF-8". */
std::string documentText(const json& document);

/** The whole of a regular file. Throws std::runtime_error(missingMessage) when it is missing or cannot be
    read, and std::runtime_error "<path> is too large to be read (<n> bytes, at most <maxBytes>)" when it
    holds more than maxBytes, without reading it. */
std::string readDocumentFile(const std::filesystem::path& path, const std::string& missingMessage,
                             std::uintmax_t maxBytes);

/** Writes the document text and a newline atomically. Checks and serialises first, so a refused document
    leaves the target untouched; a failed write throws std::runtime_error(failureMessage), a document with
    a fault std::runtime_error(failureMessage + ": a value is not a finite number") or
    (failureMessage + ": a string is not valid UTF-8"). */
void writeDocumentFile(const std::filesystem::path& path, const json& document,
                       const std::string& failureMessage);

/** The whole of a regular file, or nothing when it cannot be opened (missing, a folder, unreadable). A
    file over maxBytes throws as in readDocumentFile: a file too large to read is not an absent one. */
std::optional<std::string> readOptionalFile(const std::filesystem::path& path, std::uintmax_t maxBytes);

/** What may follow the document's value in its text. */
enum class Trailing
{
    Refused, // only white space: anything else is the JSON library's parse error
    Ignored, // the first complete value is the document; whatever follows is not read
};

/** Parses document text into a value, refusing nesting deeper than limits::documentDepth below a
    top-level key while parsing, so hostile nesting costs neither memory nor time: std::runtime_error
    "<what> nests too deeply under \"<key>\"" (or "<what> nests too deeply" outside any key). Syntax errors
    raise the JSON library's parse error. Every reader of a document tree parses through here. */
json parseDocument(std::string_view text, std::string_view what, Trailing trailing);

/** As writeDocumentFile, but never throws: a failed write or a document with a fault returns false (and
    leaves the target untouched); true when the file was written. */
[[nodiscard]] bool tryWriteDocumentFile(const std::filesystem::path& path, const json& document) noexcept;

/** Library documents accept any version up to 1 (older and unversioned ones read as 1); a newer one
    fails with "<what> schema_version <n> is newer than supported". */
void requireReadableVersion(const json& document, const char* what);

using KeySet = std::set<std::string, std::less<>>;

/** Reads a document file of at most maxBytes, moves its unknown top-level keys out, and decodes the rest
    without a copy. */
template <class Decode>
auto loadWithExtras(const std::filesystem::path& path, const std::string& missingMessage,
                    std::uintmax_t maxBytes, const KeySet& known, std::string_view what, Decode&& decode);

/** Sets the extra keys into the encoded document (an extra wins over a known key) and writes it. */
void saveWithExtras(json document, const std::map<std::string, json>& extras,
                    const std::filesystem::path& path, const std::string& failureMessage);

// ---- implementation ------------------------------------------------------------------------------

[[noreturn]] void throwTooDeep(std::string_view what, const std::string& key);

template <class IsKnown>
std::map<std::string, json> takeExtraKeys(json& document, IsKnown&& isKnown, std::string_view what)
{
    requireObject(document);
    std::map<std::string, json> extras;
    for (auto& [key, value] : document.get_ref<json::object_t&>())
    {
        if (isKnown(key))
            continue;
        if (nestsTooDeeply(value))
            throwTooDeep(what, key);
        extras.emplace(key, std::move(value));
    }
    return extras;
}

template <class Items, class ToJson>
json writableArray(const Items& items, ToJson&& toJson, std::int32_t& skipped)
{
    skipped = 0;
    json array = json::array();
    array.get_ref<json::array_t&>().reserve(std::size(items));
    for (const auto& item : items)
    {
        auto value = toJson(item);
        if (findFault(value) == ValueFault::None)
            array.push_back(std::move(value));
        else
            ++skipped;
    }
    return array;
}

template <class Decode>
auto loadWithExtras(const std::filesystem::path& path, const std::string& missingMessage,
                    std::uintmax_t maxBytes, const KeySet& known, std::string_view what, Decode&& decode)
{
    auto document = parseDocument(readDocumentFile(path, missingMessage, maxBytes), what, Trailing::Refused);
    // The unknown keys are moved out first, so the document itself can be handed over without a copy.
    auto extras = takeExtraKeys(
        document, [&](std::string_view key) { return known.find(key) != known.end(); }, what);
    return std::make_pair(decode(std::move(document)), std::move(extras));
}

} // namespace vren::storage::jsonio
