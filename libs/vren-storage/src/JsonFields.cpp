/*
 * Typed helpers for stored JSON documents. The readers fetch a member and then check its type or
 * saturate it, and type mismatches raise the library's type_error 302. parseDocument builds the
 * tree through a SAX handler that counts depth, and findFault scans for non-finite numbers and
 * invalid UTF-8. Reading goes through readDocumentFile, which checks size before reading any
 * bytes, and then parseDocument, which refuses deep nesting while parsing. Writing runs findFault
 * first, then indentedText, then writeFileAtomically, so a faulty document is never serialised and
 * never touches the target.
 */
#include "JsonFields.h"

#include "AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>

// The depth-limited parse hands every SAX event to nlohmann's own DOM builder (detail::json_sax_dom_parser),
// which is not part of the library's public interface. The ParseDocument tests check the tree it builds
// against json::parse; a new version must pass them before this check is widened.
static_assert(NLOHMANN_JSON_VERSION_MAJOR == 3 && NLOHMANN_JSON_VERSION_MINOR == 11,
              "the depth-limited parse is pinned to nlohmann/json 3.11: run the ParseDocument tests");

namespace vren::storage::jsonio
{

namespace
{
constexpr int maxDepth = limits::documentDepth;

constexpr const char* notFiniteReason = "a value is not a finite number";
constexpr const char* invalidUtf8Reason = "a string is not valid UTF-8";

bool isContinuation(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0xbf;
}

// The length of the well-formed sequence that starts at text[at], or 0. The second byte's range is
// narrower after some lead bytes: that is what rules out overlong forms, surrogates and code points
// beyond U+10FFFF.
std::size_t sequenceLength(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;
    // Example: after lead 0xed the second byte must be 0x80 to 0x9f, so surrogates are refused,
    // and leads 0xc0, 0xc1 and 0xf5 and above give length 0.
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    }
    // Callers pass at < text.size(), so the subtraction cannot underflow. A sequence cut off by
    // the end of text is refused.
    if (length == 0 || text.size() - at < length)
        return 0;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if (second < low || second > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!isContinuation(static_cast<unsigned char>(text[at + i])))
            return 0;
    return length;
}

// The JSON library's tree builder, refusing nesting as it happens: the library would otherwise build the
// whole tree first (gigabytes for a few megabytes of brackets) and only then could a check walk it.
class DepthLimitedBuilder
{
public:
    // The second argument, true, lets the library's DOM parser throw its own parse_error on bad
    // syntax instead of only returning false.
    DepthLimitedBuilder(json& result, std::string_view documentName)
        : builder(result, true), what(documentName)
    {
    }

    bool null() { return builder.null(); }
    bool boolean(bool value) { return builder.boolean(value); }
    bool number_integer(json::number_integer_t value) { return builder.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return builder.number_unsigned(value); }
    bool number_float(json::number_float_t value, const std::string& text)
    {
        return builder.number_float(value, text);
    }
    bool string(std::string& value) { return builder.string(value); }
    bool binary(json::binary_t& value) { return builder.binary(value); }
    bool start_object(std::size_t size)
    {
        enter();
        return builder.start_object(size);
    }
    bool end_object()
    {
        // Closing events need no check: depth only falls, and enter has already refused anything
        // deeper.
        --depth;
        return builder.end_object();
    }
    bool start_array(std::size_t size)
    {
        enter();
        return builder.start_array(size);
    }
    bool end_array()
    {
        --depth;
        return builder.end_array();
    }
    bool key(std::string& name)
    {
        // depth is 1 only directly inside a root object, so only top-level keys are remembered.
        // The latest one names the value being parsed when enter throws.
        if (depth == 1)
            topLevelKey = name;
        return builder.key(name);
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error)
    {
        return builder.parse_error(position, token, error);
    }

private:
    // Example: with maxDepth 512, the root object is depth 1 and a value under a top-level key may
    // reach 513. The 514th open bracket throws before its container is built, and the exception
    // unwinds out of sax_parse.
    void enter()
    {
        // The root is one level; a value under a top-level key may nest maxDepth more.
        if (++depth <= maxDepth + 1)
            return;
        // Under a root array, or before the first key, no key is known and the message names only
        // the document.
        if (topLevelKey)
            throwTooDeep(what, *topLevelKey);
        throw std::runtime_error(std::string(what) + " nests too deeply");
    }

    nlohmann::detail::json_sax_dom_parser<json> builder;
    std::string_view what;
    int depth = 0;
    std::optional<std::string> topLevelKey;
};

[[noreturn]] void throwTooLarge(const std::filesystem::path& path, std::uintmax_t size,
                                std::uintmax_t maxBytes)
{
    throw std::runtime_error(path.string() + " is too large to be read (" + std::to_string(size) +
                             " bytes, at most " + std::to_string(maxBytes) + ")");
}

std::string indentedText(const json& document)
{
    // Indent 2, non-ASCII written raw, and the strict handler throws on invalid UTF-8, which the
    // callers rule out first. Keys come out sorted because the library's default object type is a
    // std::map.
    return document.dump(2, ' ', false, json::error_handler_t::strict);
}

enum class WriteOutcome
{
    Written,
    NotFinite,
    InvalidUtf8,
    Failed,
};

// The JSON library writes NaN and infinity as null without complaint, and a reader that expects a number
// there refuses the whole document: a document that saved must load again, so such a document is never
// written. Invalid UTF-8 would make the library throw halfway through the text. Both are found first.
WriteOutcome writeDocument(const std::filesystem::path& path, const json& document)
{
    switch (findFault(document))
    {
    case ValueFault::NotFinite:
        return WriteOutcome::NotFinite;
    case ValueFault::InvalidUtf8:
        return WriteOutcome::InvalidUtf8;
    case ValueFault::None:
        break;
    }
    auto text = indentedText(document);
    text.push_back('\n');
    return writeFileAtomically(path, text) ? WriteOutcome::Written : WriteOutcome::Failed;
}
} // namespace

void typeError(const json& value, const char* expected)
{
    // Built with the library's own factory, so callers that catch json::type_error handle these
    // like the library's errors.
    throw json::type_error::create(
        302, std::string("type must be ") + expected + ", but is " + value.type_name(), &value);
}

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
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    // Example: 5000000000 becomes 2147483647, -1e12 becomes -2147483648, and 3.9 becomes 3 by
    // truncation.
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    // Saturate instead of wrapping: a huge index must stay out of range, never alias a real one.
    if (value.is_number_unsigned())
        return static_cast<std::int32_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(), hi));
    if (value.is_number_integer())
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(value.get<std::int64_t>(), lo, hi));
    if (value.is_number_float())
        return static_cast<std::int32_t>(std::clamp<double>(value.get<double>(), lo, hi));
    // typeError is [[noreturn]], so no return statement follows it.
    typeError(value, "number");
}

float toFloat(const json& value)
{
    if (!value.is_number())
        typeError(value, "number");
    constexpr double limit = std::numeric_limits<float>::max();
    // Clamping to float's largest finite value stops a document's 1e300 from turning into
    // infinity.
    return static_cast<float>(std::clamp(value.get<double>(), -limit, limit));
}

std::string toString(const json& value)
{
    if (!value.is_string())
        typeError(value, "string");
    return value.get<std::string>();
}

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

std::string readNullableString(const json& object, std::string_view key)
{
    const auto* value = member(object, key);
    // Absence and null both give an empty string, the same value nullIfEmpty writes as null.
    return value == nullptr || value->is_null() ? std::string() : toString(*value);
}

std::vector<std::string> readStringArray(const json& object, std::string_view key)
{
    std::vector<std::string> strings;
    if (const auto* value = member(object, key))
    {
        // requireArray throws before any element is read, and a single non-string element fails
        // the whole read.
        strings.reserve(requireArray(*value).size());
        for (const auto& element : *value)
            strings.push_back(toString(element));
    }
    return strings;
}

json nullIfEmpty(const std::string& s)
{
    return s.empty() ? json(nullptr) : json(s);
}

bool nestsTooDeeply(const json& value)
{
    // Each entry pairs a value with its level, with the root at 1. Scalars never count: an array
    // at 512 holding numbers passes, but an empty array nested inside it, at 513, returns true.
    std::vector<std::pair<const json*, int>> pending{{&value, 1}};
    while (!pending.empty())
    {
        const auto [current, depth] = pending.back();
        pending.pop_back();
        if (!current->is_structured())
            continue;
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

bool isValidUtf8(std::string_view text) noexcept
{
    for (std::size_t at = 0; at < text.size();)
    {
        // ASCII bytes advance by one. Every other byte must start a complete, well-formed
        // sequence.
        if (static_cast<unsigned char>(text[at]) < 0x80)
        {
            ++at;
            continue;
        }
        const auto length = sequenceLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

ValueFault findFault(const json& value)
{
    // An explicit stack instead of recursion: any depth, one linear pass.
    std::vector<const json*> pending{&value};
    while (!pending.empty())
    {
        const json* current = pending.back();
        pending.pop_back();
        // Booleans, integers, null and binary values cannot fault and fall through to default.
        // Object keys are checked too, because the writer also encodes them.
        switch (current->type())
        {
        case json::value_t::number_float:
            // Only number_float can hold NaN or infinity; integers are stored as separate types.
            if (!std::isfinite(current->get_ref<const json::number_float_t&>()))
                return ValueFault::NotFinite;
            break;
        case json::value_t::string:
            if (!isValidUtf8(current->get_ref<const json::string_t&>()))
                return ValueFault::InvalidUtf8;
            break;
        case json::value_t::object:
            for (const auto& [key, child] : current->get_ref<const json::object_t&>())
            {
                if (!isValidUtf8(key))
                    return ValueFault::InvalidUtf8;
                pending.push_back(&child);
            }
            break;
        case json::value_t::array:
            for (const auto& child : current->get_ref<const json::array_t&>())
                pending.push_back(&child);
            break;
        default:
            break;
        }
    }
    return ValueFault::None;
}

std::string documentText(const json& document)
{
    switch (findFault(document))
    {
    case ValueFault::NotFinite:
        throw std::runtime_error(std::string("cannot encode the document: ") + notFiniteReason);
    case ValueFault::InvalidUtf8:
        throw std::runtime_error(std::string("cannot encode the document: ") + invalidUtf8Reason);
    case ValueFault::None:
        break;
    }
    return indentedText(document);
}

std::string readDocumentFile(const std::filesystem::path& path, const std::string& missingMessage,
                             std::uintmax_t maxBytes)
{
    // Only a regular file: a directory reads as nothing and a FIFO or device would block or never end.
    std::error_code error;
    // The error_code overloads report failure through error instead of throwing, and a missing
    // path is simply not a regular file.
    if (!std::filesystem::is_regular_file(path, error))
        throw std::runtime_error(missingMessage);
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        throw std::runtime_error(missingMessage);
    // The limit is checked before the file is opened, so an oversize file is refused without
    // reading it.
    if (size > maxBytes)
        throwTooLarge(path, size, maxBytes);

    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(missingMessage);
    // No more than the size seen above, however the file grows meanwhile.
    std::string contents(static_cast<std::size_t>(size), '\0');
    in.read(contents.data(), static_cast<std::streamsize>(size));
    if (in.bad())
        throw std::runtime_error(missingMessage);
    // A file that shrank after file_size was read yields fewer bytes, and gcount trims the zero
    // padding.
    contents.resize(static_cast<std::size_t>(in.gcount()));
    return contents;
}

std::optional<std::string> readOptionalFile(const std::filesystem::path& path, std::uintmax_t maxBytes)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return std::nullopt;
    if (size > maxBytes)
        throwTooLarge(path, size, maxBytes);
    try
    {
        // A file that vanishes or cannot be opened between the checks above and this read gives
        // nullopt rather than an exception.
        return readDocumentFile(path, {}, maxBytes);
    }
    catch (const std::runtime_error&)
    {
        return std::nullopt;
    }
}

json parseDocument(std::string_view text, std::string_view what, Trailing trailing)
{
    json result;
    DepthLimitedBuilder builder(result, what);
    // The final argument is strict: with Refused, anything but white space after the value is a
    // parse error. With Ignored, parsing stops after the first complete value.
    json::sax_parse(text.data(), text.data() + text.size(), &builder, json::input_format_t::json,
                    trailing == Trailing::Refused);
    return result;
}

bool tryWriteDocumentFile(const std::filesystem::path& path, const json& document) noexcept
{
    try
    {
        return writeDocument(path, document) == WriteOutcome::Written;
    }
    catch (...)
    {
        return false; // out of memory for the text
    }
}

void requireReadableVersion(const json& document, const char* what)
{
    // A missing schema_version reads as 0, so unversioned documents and versions 0 and 1 pass, and
    // so do negative ones.
    if (const auto version = readInt(document, "schema_version", 0); version >= 2)
        throw std::runtime_error(std::string(what) + " schema_version " + std::to_string(version) +
                                 " is newer than supported");
}

void saveWithExtras(json document, const std::map<std::string, json>& extras,
                    const std::filesystem::path& path, const std::string& failureMessage)
{
    // document arrives by value, so setting the extras here leaves the caller's json unchanged.
    for (const auto& [key, value] : extras)
        document[key] = value;
    writeDocumentFile(path, document, failureMessage);
}

void writeDocumentFile(const std::filesystem::path& path, const json& document,
                       const std::string& failureMessage)
{
    // Failed carries no reason, because writeFileAtomically reports only success or failure. It
    // falls through to the plain failure message.
    switch (writeDocument(path, document))
    {
    case WriteOutcome::Written:
        return;
    case WriteOutcome::NotFinite:
        throw std::runtime_error(failureMessage + ": " + notFiniteReason);
    case WriteOutcome::InvalidUtf8:
        throw std::runtime_error(failureMessage + ": " + invalidUtf8Reason);
    case WriteOutcome::Failed:
        break;
    }
    throw std::runtime_error(failureMessage);
}

} // namespace vren::storage::jsonio
