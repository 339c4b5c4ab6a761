/*
 * Tests the storage library's JSON helpers against the JSON library itself. The UTF-8 check must
 * agree with the library's strict dump, both on named cases and on every one- and two-byte
 * sequence plus chosen longer ones. The fault finder must reach bad strings, keys and non-finite
 * numbers even 200000 levels deep. Encoding and writing must refuse such values and leave an
 * existing file as it was. Further tests cover dropping and counting unwritable array entries,
 * parse depth limits that name the top-level key, trailing text, and size-limited file reads.
 */
#include "JsonFields.h"
#include "TestFiles.h"
#include "WriteFailures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using namespace vren;
using namespace olvar::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace
{
// What a plugin can report instead of a number; nlohmann would write each as null.
const std::vector<double> nonFiniteNumbers{std::numeric_limits<double>::quiet_NaN(),
                                           std::numeric_limits<double>::infinity(),
                                           -std::numeric_limits<double>::infinity()};

// The JSON library's own verdict, which every check here must match: it refuses to write text that is not
// UTF-8 (type error 316).
bool libraryWrites(const std::string& text)
{
    // The strict error handler makes the dump throw a type_error instead of replacing bad bytes.
    // An indent of -1 gives compact output, and the text is thrown away because only whether the
    // dump throws matters.
    try
    {
        (void)json(text).dump(-1, ' ', false, json::error_handler_t::strict);
        return true;
    }
    catch (const json::type_error&)
    {
        // Only type_error is caught, so any other exception escapes to the test that called this.
        return false;
    }
}

// Callers pass values from 0 to 255, one per byte. For example, {0xc3, 0x28} gives the same two
// bytes as the "truncated before ASCII" case.
std::string bytes(std::initializer_list<unsigned> values)
{
    std::string text;
    for (const auto v : values)
        text.push_back(static_cast<char>(v));
    return text;
}

// Turns every byte into a backslash-x escape with two lower-case digits, so a failing sequence can
// be read in the test output. The high digit comes from u >> 4 and the low one from u & 15.
std::string hex(const std::string& text)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text)
    {
        // Going through unsigned char keeps bytes above 0x7f from becoming negative, so both
        // indexes into digits stay within 0..15.
        const auto u = static_cast<unsigned char>(c);
        out += {'\\', 'x', digits[u >> 4], digits[u & 15u]};
    }
    return out;
}

// A value nested deeper than any recursion over the tree could go on the stack, around the given leaf.
json nestedAround(json leaf, int depth)
{
    // Each pass wraps the current value in a one-element array and moves it there, so the leaf is
    // never copied. With depth 2, a leaf x becomes [[x]].
    for (int i = 0; i < depth; ++i)
    {
        json outer = json::array();
        outer.push_back(std::move(leaf));
        leaf = std::move(outer);
    }
    return leaf;
}
} // namespace

// Each case is checked twice, against isValidUtf8 and against the library's strict dump, so the
// two verdicts are tied both to each other and to the expected answer.
TEST(Utf8, NamedCasesMatchTheJsonLibrary)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool valid;
    };
    // The "NUL inside" text is built with an explicit length of 3, because a plain literal would
    // end at the NUL. The invalid cases cover overlong forms, a surrogate, a code point above the
    // range, a bad lead byte, and truncation at the end and before an ASCII byte.
    const std::vector<Case> cases{
        {"empty", "", true},
        {"ASCII", "Synth.vst3", true},
        {"two-byte", "Caf\xc3\xa9", true},
        {"three-byte", "\xe2\x9c\x93", true},
        {"four-byte", "\xf0\x9f\x8e\xb9", true},
        {"largest code point", "\xf4\x8f\xbf\xbf", true},
        {"NUL inside", std::string("a\0b", 3), true},
        {"lone continuation", "\x80", false},
        {"folder name bytes", "\xff\xfe", false},
        {"overlong slash", "\xc0\xaf", false},
        {"overlong three-byte", "\xe0\x80\xaf", false},
        {"overlong four-byte", "\xf0\x80\x80\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false},
        {"lead byte F5", "\xf5\x80\x80\x80", false},
        {"truncated at the end", "ok\xe2\x9c", false},
        {"truncated before ASCII", "\xc3(", false},
        {"Latin-1 name", "Cr\xe8me", false},
    };
    for (const auto& c : cases)
    {
        // Names the failing case in any failure message.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(storage::jsonio::isValidUtf8(c.text), c.valid);
        EXPECT_EQ(libraryWrites(c.text), c.valid) << "the JSON library agrees";
    }
}

// Compares the two verdicts on every sequence rather than on samples, so any lead or continuation
// byte that the checker handles differently shows up.
TEST(Utf8, EveryShortSequenceMatchesTheJsonLibrary)
{
    std::vector<std::string> texts;
    // The 256 single bytes and 65536 pairs give 65792 texts before the longer forms are added.
    for (unsigned a = 0; a < 256; ++a)
    {
        texts.push_back(bytes({a}));
        for (unsigned b = 0; b < 256; ++b)
            texts.push_back(bytes({a, b}));
    }
    // Every lead byte of a longer form with every second byte; the later bytes at both ends of the
    // continuation range and just outside it.
    for (unsigned lead = 0xe0; lead < 0x100; ++lead)
        for (unsigned second = 0; second < 256; ++second)
            for (const unsigned later : {0x7fu, 0x80u, 0xbfu, 0xc0u})
            {
                // For each of the 32 lead bytes from 0xe0, 256 second bytes and 4 later bytes,
                // three texts are added: the three-byte form, a four-byte form ending in the later
                // byte, and a four-byte form with the later byte third. That makes 98304 more,
                // 164096 in all.
                texts.push_back(bytes({lead, second, later}));
                texts.push_back(bytes({lead, second, 0x80, later}));
                texts.push_back(bytes({lead, second, later, 0x80}));
            }
    // The && means ++mismatches runs only when the verdicts differ. The count covers every
    // mismatch, but only the first ten are printed, so a broken checker does not flood the output.
    int mismatches = 0;
    for (const auto& text : texts)
        if (storage::jsonio::isValidUtf8(text) != libraryWrites(text) && ++mismatches <= 10)
            ADD_FAILURE() << hex(text);
    // The total number of sequences goes into the message to show how many were compared.
    EXPECT_EQ(mismatches, 0) << "of " << texts.size() << " sequences";
}

// Each case pairs a value with the fault findFault should report. The deep cases put the bad
// string or key 200000 levels down.
TEST(ValueFault, FoundInStringsAndKeysAtAnyDepth)
{
    using storage::jsonio::findFault;
    using storage::jsonio::ValueFault;
    const std::string bad = "\xff\xfe";
    struct Case
    {
        const char* what;
        json value;
        ValueFault fault;
    };
    std::vector<Case> cases;
    // The clean case mixes valid multi-byte text with an integer, a double, null and a boolean,
    // none of which may count as a fault.
    cases.push_back({"clean", json{{"name", "Caf\xc3\xa9"}, {"list", json::array({1, 0.5, nullptr, true})}},
                     ValueFault::None});
    cases.push_back({"string", json(bad), ValueFault::InvalidUtf8});
    cases.push_back({"member value", json{{"path", bad}}, ValueFault::InvalidUtf8});
    cases.push_back({"member key", json{{bad, 1}}, ValueFault::InvalidUtf8});
    // Here the bad key sits above an empty object, so keys must be checked even where there is
    // nothing below them.
    cases.push_back(
        {"key of an empty object", json{{"outer", json{{bad, json::object()}}}}, ValueFault::InvalidUtf8});
    cases.push_back({"array element", json::array({"ok", bad}), ValueFault::InvalidUtf8});
    // The first entry of nonFiniteNumbers is NaN. It is reported as its own fault kind, not as a
    // text fault.
    cases.push_back({"number", json{{"v", nonFiniteNumbers[0]}}, ValueFault::NotFinite});
    cases.push_back(
        {"deep string", json{{"deep", nestedAround(json(bad), 200000)}}, ValueFault::InvalidUtf8});
    cases.push_back(
        {"deep key", json{{"deep", nestedAround(json{{bad, 1}}, 200000)}}, ValueFault::InvalidUtf8});
    cases.push_back({"deep clean", json{{"deep", nestedAround(json("fine"), 200000)}}, ValueFault::None});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(findFault(c.value), c.fault);
    }
}

// The three documents hide invalid bytes in different places: a top-level value, a path in an
// object inside an array, and a parameter key ending in a lone lead byte.
TEST(DocumentText, RefusesTextThatIsNotUtf8AndWritesNothing)
{
    using namespace storage::jsonio;
    const std::vector<json> documents{
        json{{"title", "Glass \xff Pad"}},
        json{{"cards", json::array({json::object(), json::object({{"path", "/plugins/\xfe/x.vst3"}})})}},
        json{{"parameters", json{{"p\xc3", 0.5}}}},
    };
    TempFolder temp;
    const auto path = temp.path / "index.json";
    // An earlier file is written first, so every refusal below can be shown to leave its content
    // unchanged.
    writeText(path, "previous\n");
    for (std::size_t i = 0; i < documents.size(); ++i)
    {
        SCOPED_TRACE(i);
        // documentText uses its own message prefix, while writeDocumentFile uses the prefix the
        // caller gives. Both put the same reason after a colon.
        EXPECT_EQ(messageOf<std::runtime_error>([&] { (void)documentText(documents[i]); }),
                  "cannot encode the document: a string is not valid UTF-8");
        EXPECT_FALSE(tryWriteDocumentFile(path, documents[i]));
        EXPECT_EQ(
            messageOf<std::runtime_error>([&] { writeDocumentFile(path, documents[i], "cannot write x"); }),
            "cannot write x: a string is not valid UTF-8");
        EXPECT_EQ(readText(path), "previous\n");
        // Exactly one entry in the folder shows that no temporary or partial file was left beside
        // the document.
        EXPECT_EQ(std::distance(fs::directory_iterator(temp.path), fs::directory_iterator()), 1);
    }
}

// Each write block from the failure helpers gets a fresh folder. The whole tree must be the same
// before and after the failed try.
TEST(DocumentText, TryWriteReportsEveryFailedWriteAndChangesNothing)
{
    using namespace storage::jsonio;
    const json document{{"cards", json::array({json{{"title", "T"}}})}};
    for (const auto how : allWriteBlocks)
    {
        SCOPED_TRACE(nameOf(how));
        TempFolder temp;
        const auto folder = blockedFolder(temp.path, "index.json", how);
        const auto before = treeOf(temp.path);
        EXPECT_FALSE(
            writeBlocked(how, [&] { return tryWriteDocumentFile(folder / "index.json", document); }));
        EXPECT_EQ(treeOf(temp.path), before);
    }
    // A folder with nothing blocked shows that the same document does write, and that it parses
    // back equal.
    TempFolder temp;
    ASSERT_TRUE(tryWriteDocumentFile(temp.path / "index.json", document));
    EXPECT_EQ(json::parse(readText(temp.path / "index.json")), document);
}

// skipped starts at -1, so the test can tell it was set and not left over. In "a bad number too",
// infinity in a and a lone continuation byte in b give 2 skipped, and only c is kept.
TEST(WritableArray, LeavesOutAndCountsWhatCannotBeWritten)
{
    struct Entry
    {
        std::string name;
        double value = 0.0;
    };
    const auto toJson = [](const Entry& e) { return json{{"name", e.name}, {"value", e.value}}; };
    struct Case
    {
        const char* what;
        std::vector<Entry> entries;
        std::vector<std::string> kept;
        std::int32_t skipped;
    };
    const std::vector<Case> cases{
        {"none", {}, {}, 0},
        {"all fine", {{"a", 1}, {"Caf\xc3\xa9", 2}}, {"a", "Caf\xc3\xa9"}, 0},
        {"one bad name among good ones", {{"a", 1}, {"\xff\xfe", 2}, {"c", 3}}, {"a", "c"}, 1},
        {"a bad number too", {{"a", nonFiniteNumbers[1]}, {"b\x80", 1}, {"c", 3}}, {"c"}, 2},
        {"all bad", {{"\xc0\xaf", 1}, {"\xed\xa0\x80", 2}}, {}, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::int32_t skipped = -1;
        const auto array = storage::jsonio::writableArray(c.entries, toJson, skipped);
        std::vector<std::string> kept;
        for (const auto& element : array)
            kept.push_back(element["name"].get<std::string>());
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(skipped, c.skipped);
        // Whatever is kept must then encode as a document without throwing.
        EXPECT_NO_THROW((void)storage::jsonio::documentText(json{{"list", array}}));
    }
}

TEST(DocumentText, RefusesANonFiniteNumberAtAnyDepthAndWritesNothing)
{
    using namespace storage::jsonio;
    // Deeper than any recursion over the tree could go on the stack.
    constexpr int depth = 200000;
    for (const double bad : nonFiniteNumbers)
    {
        SCOPED_TRACE(bad);
        // Starts from the bare number and moves it into 200000 nested arrays.
        json deep = bad;
        for (int i = 0; i < depth; ++i)
        {
            json outer = json::array();
            outer.push_back(std::move(deep));
            deep = std::move(outer);
        }
        // Besides the deep document, the bad number appears at the top level, in an object inside
        // a mixed list, and as the third card after two fine ones.
        std::vector<json> documents{
            json{{"value", bad}},
            json{{"list", json::array({0.5, 1, "x", nullptr, json::object({{"v", bad}})})}},
            json{{"cards",
                  json::array({json::object(), json::object({{"w", 1.0}}), json::object({{"w", bad}})})}},
        };
        // Moved in, never copied: copying is recursive in the JSON library.
        documents.emplace_back(json::object())["deep"] = std::move(deep);
        TempFolder temp;
        const auto path = temp.path / "index.json";
        writeText(path, "previous\n");
        for (std::size_t i = 0; i < documents.size(); ++i)
        {
            SCOPED_TRACE(i);
            // The message prefixes are the same as for invalid text; only the reason after the
            // colon differs.
            EXPECT_EQ(messageOf<std::runtime_error>([&] { (void)documentText(documents[i]); }),
                      "cannot encode the document: a value is not a finite number");
            EXPECT_FALSE(tryWriteDocumentFile(path, documents[i]));
            EXPECT_EQ(messageOf<std::runtime_error>(
                          [&] { writeDocumentFile(path, documents[i], "cannot write x"); }),
                      "cannot write x: a value is not a finite number");
            EXPECT_EQ(readText(path), "previous\n");
            // Each refusal, whatever the document, must leave only the earlier file in the folder.
            EXPECT_EQ(std::distance(fs::directory_iterator(temp.path), fs::directory_iterator()), 1);
        }
    }

    TempFolder temp;
    // 1e300 is very large but finite, so this document must write and read back equal.
    const json fine{{"value", 0.25}, {"list", json::array({1, -2, 1e300})}};
    EXPECT_TRUE(storage::jsonio::tryWriteDocumentFile(temp.path / "fine.json", fine));
    EXPECT_EQ(json::parse(readText(temp.path / "fine.json")), fine);
}

// The limits that follow from the cases: 512 brackets under a key (513 levels counting the object)
// pass, and 513 fail. A root list passes at 513 and fails at 514. The message names the top-level
// key, even when the deep part sits below an inner key.
TEST(ParseDocument, DepthIsRefusedWhileParsingAndNamesTheKey)
{
    using namespace storage::jsonio;
    const auto nested = [](int levels)
    {
        // nested(n) is n opening brackets followed by n closing ones, so nested(2) is "[[]]".
        return std::string(static_cast<std::size_t>(levels), '[') +
               std::string(static_cast<std::size_t>(levels), ']');
    };
    struct Case
    {
        std::string what;
        std::string text;
        std::string outcome;
    };
    // A megabyte of unclosed brackets is expected to fail as too deep, not as a syntax error. A
    // real syntax error passes the library's own message through unchanged.
    const std::vector<Case> cases{
        {"a value under a key nests 512 levels", "{\"a\": 1, \"deep\": " + nested(512) + "}", "ok"},
        {"513 levels", "{\"a\": 1, \"deep\": " + nested(513) + ", \"z\": 2}",
         "doc nests too deeply under \"deep\""},
        {"the key counted is the top-level one", "{\"deep\": {\"inner\": " + nested(600) + "}}",
         "doc nests too deeply under \"deep\""},
        {"a root list of 513 levels", nested(513), "ok"},
        {"a root list of 514 levels", nested(514), "doc nests too deeply"},
        {"unclosed, and never built", std::string(1u << 20, '['), "doc nests too deeply"},
        {"a syntax error", "{\"a\": }",
         "[json.exception.parse_error.101] parse error at line 1, column 7: "
         "syntax error while parsing value - unexpected '}'; expected '[', '{', "
         "or a literal"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Stays "ok" unless parsing throws, so success and each message compare as one string.
        std::string outcome = "ok";
        try
        {
            (void)parseDocument(c.text, "doc", Trailing::Refused);
        }
        catch (const std::exception& e)
        {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.outcome);
    }
}

// The text includes the largest 64-bit unsigned value, negative zero, an empty key and a line
// separator escape.
TEST(ParseDocument, BuildsTheTreeTheLibrarysOwnParserBuilds)
{
    // Every kind of value, nested, with escapes, numbers of each type and an empty key.
    const std::string text = R"({"a": [1, -2, 3.5, 1e300, 18446744073709551615, true, false, null],
        "b": {"": "empty key", "c": {"d": [[], {}, [{"e": "\u00e9\n"}]]}},
        "f": "line\u2028sep", "g": -0.0, "h": [[[["deep"]]]]})";
    const auto parsed = storage::jsonio::parseDocument(text, "test", storage::jsonio::Trailing::Refused);
    const auto expected = nlohmann::json::parse(text);
    EXPECT_EQ(parsed, expected);
    EXPECT_EQ(parsed.dump(), expected.dump()) << "the same types, not just equal values";
}

TEST(ParseDocument, TrailingTextIsRefusedOrIgnoredAsAsked)
{
    using namespace storage::jsonio;
    // Whitespace around a single value is accepted. A second value throws the library's
    // parse_error when trailing text is refused. When it is ignored, the first value is returned
    // even if the rest is not JSON. Empty text throws either way.
    EXPECT_EQ(parseDocument(" {\"a\": [1, 2]} \n", "doc", Trailing::Refused), (json{{"a", {1, 2}}}));
    EXPECT_THROW((void)parseDocument("{} {}", "doc", Trailing::Refused), json::parse_error);
    EXPECT_EQ(parseDocument("{\"a\": 1} {} garbage", "doc", Trailing::Ignored), (json{{"a", 1}}));
    EXPECT_THROW((void)parseDocument("", "doc", Trailing::Ignored), json::parse_error);
}

TEST(ReadDocumentFile, AFileOverTheLimitIsRefusedUnreadAndAMissingOneAsBefore)
{
    using namespace storage::jsonio;
    TempFolder temp;
    const auto path = temp.path / "doc.json";
    // This text is 13 bytes, so a limit of 13 reads it, and 12 refuses it with both numbers in the
    // message.
    writeText(path, "{\"twelve\": 1}");
    EXPECT_EQ(readDocumentFile(path, "missing", 13), "{\"twelve\": 1}");
    EXPECT_EQ(messageOf<std::runtime_error>([&] { (void)readDocumentFile(path, "missing", 12); }),
              path.string() + " is too large to be read (13 bytes, at most 12)");
    EXPECT_EQ(readOptionalFile(path, 13), std::optional<std::string>("{\"twelve\": 1}"));
    EXPECT_EQ(messageOf<std::runtime_error>([&] { (void)readOptionalFile(path, 12); }),
              path.string() + " is too large to be read (13 bytes, at most 12)")
        << "too large to read is not the same as absent";

    // For a missing file, readDocumentFile throws the caller's message as given, while
    // readOptionalFile returns nullopt, which it also does for a folder.
    EXPECT_EQ(
        messageOf<std::runtime_error>([&] { (void)readDocumentFile(temp.path / "none", "missing", 12); }),
        "missing");
    EXPECT_EQ(readOptionalFile(temp.path / "none", 12), std::nullopt);
    EXPECT_EQ(readOptionalFile(temp.path, 12), std::nullopt) << "a folder is no file";
}
