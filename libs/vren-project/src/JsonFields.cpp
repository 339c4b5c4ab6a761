/*
 * Reads and writes the JSON documents of a set. Small readers pull typed fields out of an object,
 * giving a fallback for a missing key and a type error for a wrong type, and integers and floats
 * saturate instead of wrapping or overflowing. Writing goes through writeDocument, which refuses a
 * document holding NaN or infinity before any text is made, renders it indented with a trailing
 * newline and hands it to writeFileAtomically. tryWriteDocumentFile and writeDocumentFile turn
 * that outcome into a bool or an exception. On the reading side, readDocumentFile loads a bounded
 * regular file, parseFirstValue turns its text into a tree and nestsTooDeeply checks the tree's
 * depth.
 */
#include "JsonFields.h"

#include "AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace vren::project::jsonio
{

namespace
{
// The JSON library writes and copies recursively; far deeper than any document of ours, far shallower
// than the stack.
constexpr int maxDepth = 512;

// Far above any real document (a rack of plugins with thousands of parameters, a large index); a bigger
// file is not one of ours and must not be pulled into memory.
constexpr std::uintmax_t maxDocumentBytes = 512u * 1024u * 1024u;

// Shared by documentText and writeDocumentFile so both report a non-finite value with the same
// words.
constexpr const char* notFiniteReason = "a value is not a finite number";

// The JSON library writes NaN and infinity as null without complaint, and a reader that expects a number
// there refuses the whole document: a document that saved must load again, so such a document is never
// written. An explicit stack instead of recursion: any depth, one linear pass.
bool holdsNonFiniteNumber(const json& document)
{
    // Children are pushed and popped from the back, so the walk is depth first and visits each
    // value once; it returns at the first non-finite float and skips the rest.
    std::vector<const json*> pending{&document};
    while (!pending.empty())
    {
        const json* current = pending.back();
        pending.pop_back();
        if (current->is_number_float())
        {
            // Only floats can hold NaN or infinity; integer kinds are skipped.
            if (!std::isfinite(current->get_ref<const json::number_float_t&>()))
                return true;
        }
        else if (current->is_structured())
        {
            for (const auto& child : *current)
                pending.push_back(&child);
        }
    }
    return false;
}

// Indents by two spaces and keeps non-ASCII text as UTF-8. The strict handler makes the library
// throw on a string that is not valid UTF-8 instead of replacing or skipping its bytes.
std::string indentedText(const json& document)
{
    return document.dump(2, ' ', false, json::error_handler_t::strict);
}

enum class WriteOutcome
{
    Written,
    NotFinite,
    Failed,
};

// The finiteness check comes first, so a refused document never reaches the file and the previous
// file stays as it was.
WriteOutcome writeDocument(const std::filesystem::path& path, const json& document)
{
    if (holdsNonFiniteNumber(document))
        return WriteOutcome::NotFinite;
    auto text = indentedText(document);
    text.push_back('\n');
    return writeFileAtomically(path, text) ? WriteOutcome::Written : WriteOutcome::Failed;
}
} // namespace

// Builds the library's own type_error with id 302 and the offending value as context, so callers
// see one kind of error whether the library or these readers found the wrong type.
void typeError(const json& value, const char* expected)
{
    throw json::type_error::create(
        302, std::string("type must be ") + expected + ", but is " + value.type_name(), &value);
}

// Returns null for a missing key, so each reader can tell absent from present; a non-object throws
// before the lookup.
const json* member(const json& object, std::string_view key)
{
    requireObject(object);
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const json& requireObject(const json& value)
{
    if (!value.is_object())
        typeError(value, "object");
    return value;
}

const json& requireArray(const json& value)
{
    if (!value.is_array())
        typeError(value, "array");
    return value;
}

std::int32_t toInt32(const json& value)
{
    // Worked bounds: an unsigned 5000000000 becomes 2147483647, a signed -3000000000 becomes
    // -2147483648, and a float 1e12 becomes 2147483647.
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    // Saturate instead of wrapping: a huge index must stay out of range, never alias a real one.
    if (value.is_number_unsigned())
        return static_cast<std::int32_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(), hi));
    if (value.is_number_integer())
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(value.get<std::int64_t>(), lo, hi));
    // After clamping, the cast drops the fraction toward zero, so 3.7 reads as 3 and -3.7 as -3.
    if (value.is_number_float())
        return static_cast<std::int32_t>(std::clamp<double>(value.get<double>(), lo, hi));
    typeError(value, "number");
}

float toFloat(const json& value)
{
    if (!value.is_number())
        typeError(value, "number");
    // Clamping to the largest float before narrowing keeps a value such as 1e300 inside float's
    // range; it reads as the largest finite float, not as infinity.
    constexpr double limit = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value.get<double>(), -limit, limit));
}

std::string toString(const json& value)
{
    if (!value.is_string())
        typeError(value, "string");
    return value.get<std::string>();
}

// Only a missing key gives the fallback; a present null or string still throws through toInt32.
std::int32_t readInt(const json& object, std::string_view key, std::int32_t fallback)
{
    const auto* value = member(object, key);
    return value != nullptr ? toInt32(*value) : fallback;
}

float readFloat(const json& object, std::string_view key, float fallback)
{
    const auto* value = member(object, key);
    return value != nullptr ? toFloat(*value) : fallback;
}

bool readBool(const json& object, std::string_view key, bool fallback)
{
    const auto* value = member(object, key);
    if (value == nullptr)
        return fallback;
    if (!value->is_boolean())
        typeError(*value, "boolean");
    return value->get<bool>();
}

std::string readString(const json& object, std::string_view key, std::string fallback)
{
    const auto* value = member(object, key);
    return value != nullptr ? toString(*value) : fallback;
}

// A missing key and an explicit null both read as an empty string, which nullIfEmpty writes back
// as null, so the pair survives a save and a load.
std::string readNullableString(const json& object, std::string_view key)
{
    const auto* value = member(object, key);
    return value == nullptr || value->is_null() ? std::string() : toString(*value);
}

std::vector<std::string> readStringArray(const json& object, std::string_view key)
{
    std::vector<std::string> strings;
    // A missing key gives an empty vector; a present non-array, or any non-string element, throws.
    if (const auto* value = member(object, key))
    {
        strings.reserve(requireArray(*value).size());
        for (const auto& element : *value)
            strings.push_back(toString(element));
    }
    return strings;
}

// An empty string is written as null, not as "".
json nullIfEmpty(const std::string& s)
{
    return s.empty() ? json(nullptr) : json(s);
}

bool nestsTooDeeply(const json& value)
{
    // The root counts as depth 1 and only objects and arrays are counted. With 513 nested arrays
    // the innermost sits at depth 513 and the function returns true; with 512 it returns false.
    std::vector<std::pair<const json*, int>> pending{{&value, 1}};
    while (!pending.empty())
    {
        const auto [current, depth] = pending.back();
        pending.pop_back();
        if (!current->is_structured())
            continue;
        // The check sits before the children are pushed, so nothing below a too deep level is
        // queued.
        if (depth > maxDepth)
            return true;
        for (const auto& child : *current)
            pending.emplace_back(&child, depth + 1);
    }
    return false;
}

void throwTooDeep(std::string_view what, const std::string& key)
{
    throw std::runtime_error(std::string(what) + " nests too deeply under \"" + key + "\"");
}

std::string documentText(const json& document)
{
    if (holdsNonFiniteNumber(document))
        throw std::runtime_error(std::string("cannot encode the document: ") + notFiniteReason);
    return indentedText(document);
}

// Every failure, from a missing file to a failed read, throws the caller's one message.
std::string readDocumentFile(const std::filesystem::path& path, const std::string& missingMessage)
{
    // Only a regular file: a directory reads as nothing and a FIFO or device would block or never end.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw std::runtime_error(missingMessage);
    // Checking the size first keeps an oversized file from being read into memory at all.
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > maxDocumentBytes)
        throw std::runtime_error(missingMessage);

    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(missingMessage);
    std::string contents(static_cast<std::size_t>(size), '\0');
    in.read(contents.data(), static_cast<std::streamsize>(size));
    if (in.bad())
        throw std::runtime_error(missingMessage);
    // Trims the buffer to what was really read, so a file that shrank after its size was taken
    // gives no trailing zero bytes.
    contents.resize(static_cast<std::size_t>(in.gcount()));
    return contents;
}

// Turns every failure into nullopt: a path that is not a regular file, or any runtime_error from
// the read.
std::optional<std::string> readOptionalFile(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    try
    {
        // The empty message is never seen, as the error is caught here.
        return readDocumentFile(path, {});
    }
    catch (const std::runtime_error&)
    {
        return std::nullopt;
    }
}

// With strict off the parser stops after the first complete value and ignores what follows it;
// with allow_exceptions on, a malformed value throws the library's parse error.
json parseFirstValue(const std::string& text)
{
    json result;
    nlohmann::detail::json_sax_dom_parser<json> builder(result, true);
    json::sax_parse(text, &builder, json::input_format_t::json, false);
    return result;
}

// Collapses both the non-finite and the failed outcomes into false.
bool tryWriteDocumentFile(const std::filesystem::path& path, const json& document)
{
    return writeDocument(path, document) == WriteOutcome::Written;
}

void requireReadableVersion(const json& document, const char* what)
{
    // A missing version reads as 0; version 2 and above is refused, for example "preset
    // schema_version 3 is newer than supported" when what is "preset".
    if (const auto version = readInt(document, "schema_version", 0); version >= 2)
        throw std::runtime_error(std::string(what) + " schema_version " + std::to_string(version) +
                                 " is newer than supported");
}

// The document is taken by value, so the extras are merged into a copy; an extra whose key matches
// an existing one replaces it.
void saveWithExtras(json document, const std::map<std::string, json>& extras,
                    const std::filesystem::path& path, const std::string& failureMessage)
{
    for (const auto& [key, value] : extras)
        document[key] = value;
    writeDocumentFile(path, document, failureMessage);
}

void writeDocumentFile(const std::filesystem::path& path, const json& document,
                       const std::string& failureMessage)
{
    // Only a non-finite value adds a reason to the message; a failed atomic write falls through to
    // the plain message below.
    switch (writeDocument(path, document))
    {
    case WriteOutcome::Written:
        return;
    case WriteOutcome::NotFinite:
        throw std::runtime_error(failureMessage + ": " + notFiniteReason);
    case WriteOutcome::Failed:
        break;
    }
    throw std::runtime_error(failureMessage);
}

} // namespace vren::project::jsonio
