/*
 * Reads and writes the browser index, a JSON document with a schema version and a "cards" list in
 * which each card may carry a "macros" list. Writing turns each card into a JSON tree with
 * cardToJson and passes the list to the shared storage helpers. Reading feeds the JSON library's
 * SAX events into CardReader: its state tracks the nesting level (root, card list, card, macro
 * list, macro), and its field remembers the last key until that key's value arrives. A counter of
 * open containers swallows unknown values at any depth. Parse and type errors leave readIndex as
 * the JSON library's exceptions.
 */
#include "BrowserIndex.h"

#include "JsonFields.h"

#include <string_view>
#include <unordered_map>

namespace vren::library
{

using namespace storage::jsonio;

namespace
{
// ---- reading cards -------------------------------------------------------------------------------

// The browser index is the largest file the application reads, and it reads it whenever a library is
// opened. Cards are built straight from the parser's events, with no document tree in between; the
// rules are those of the tree readers elsewhere: absent keys keep their defaults, unknown keys are
// skipped, a value of the wrong type raises the JSON library's type error.
class CardReader
{
public:
    // Filled in document order as objects open inside the card list; readIndex moves it out when
    // parsing ends.
    std::vector<BrowserCard> cards;

    // A null is a type error where a known value is expected and is skipped anywhere else.
    bool null() { return scalar("null"); }
    // Only "favorite" and "sourceDependent" take booleans. The conditional picks which card member
    // the reference binds to.
    bool boolean(bool value)
    {
        if (!inField())
            return skipScalar("boolean");
        if (field == Field::Favorite || field == Field::SourceDependent)
        {
            (field == Field::Favorite ? card().favorite : card().sourceDependent) = value;
            return fieldDone();
        }
        return wrongType(expectedName(), "boolean");
    }
    // All three number events are wrapped in json so that number() converts every numeric form
    // through one call to toInt32.
    bool number_integer(json::number_integer_t value) { return number(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return number(json(value)); }
    bool number_float(json::number_float_t value, const std::string&) { return number(json(value)); }
    // A macro label goes to the newest macro, not the card, so it is handled before the card's
    // string members.
    bool string(std::string& value)
    {
        if (!inField())
            return skipScalar("string");
        if (field == Field::MacroLabel)
        {
            // Field::MacroLabel is produced only in the InMacro state, which is entered only after
            // a macro was appended, so back() exists.
            card().macros.back().label = std::move(value);
            return fieldDone();
        }
        if (const auto target = stringMember(field))
        {
            // Pointer-to-member assignment fills whichever card string the key named.
            card().*target = std::move(value);
            return fieldDone();
        }
        return wrongType(expectedName(), "string");
    }
    bool binary(json::binary_t&) { return scalar("binary"); }

    bool start_object(std::size_t)
    {
        // An object nested in a skipped value, or given as the value of an unknown key, only
        // deepens the skip.
        if (skipping > 0 || unknownValue())
            return enterSkip();
        switch (state)
        {
        case State::Start:
            state = State::Root;
            return true;
        case State::InCards:
            // Each object in the card list starts a new card with default members.
            cards.emplace_back();
            state = State::InCard;
            return true;
        case State::InMacros:
            card().macros.emplace_back();
            state = State::InMacro;
            return true;
        default:
            // Any other object, such as one given for "title" or for "cards", is rejected.
            return wrongType(state == State::Start ? "object" : expectedName(), "object");
        }
    }
    bool end_object()
    {
        // Closing a skipped container only counts down. Otherwise the reader climbs one level, and
        // closing the root ends the document.
        if (skipping > 0)
            return leaveSkip();
        if (state == State::InMacro)
            state = State::InMacros;
        else if (state == State::InCard)
            state = State::InCards;
        else if (state == State::Root)
            state = State::Done;
        return true;
    }
    bool start_array(std::size_t)
    {
        if (skipping > 0 || unknownValue())
            return enterSkip();
        // The document itself must be an object.
        if (state == State::Start)
            return wrongType("object", "array");
        if (state == State::Root && field == Field::Cards)
        {
            // Clearing here means that with a repeated "cards" key only the last list survives.
            // The field is reset so the list's elements are not read as the key's value.
            cards.clear(); // a repeated "cards" key: the last one counts
            state = State::InCards;
            field = Field::None;
            return true;
        }
        if (state == State::InCard && field == Field::Macros)
        {
            // A repeated "macros" key likewise replaces the card's earlier macros.
            card().macros.clear();
            state = State::InMacros;
            field = Field::None;
            return true;
        }
        return wrongType(expectedName(), "array");
    }
    bool end_array()
    {
        // Closing a skipped array counts down; otherwise the reader returns from a list to its
        // owner.
        if (skipping > 0)
            return leaveSkip();
        if (state == State::InMacros)
            state = State::InCard;
        else if (state == State::InCards)
            state = State::Root;
        return true;
    }
    bool key(std::string& name)
    {
        // Keys inside a skipped value must not overwrite field, or the skip could end on the wrong
        // key.
        if (skipping > 0)
            return true;
        field = fieldFor(name);
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error)
    {
        // Rethrows the parser's own exception, so readIndex reports malformed text as the JSON
        // library's parse error.
        throw error;
    }

private:
    // One value per nesting level the reader understands. Done follows the close of the root
    // object.
    enum class State
    {
        Start,
        Root,
        InCards,
        InCard,
        InMacros,
        InMacro,
        Done,
    };

    // None means no key is pending, and Unknown means the pending value is to be skipped.
    enum class Field
    {
        None,
        Unknown,
        Cards,
        PresetId,
        Title,
        Subtitle,
        ImageRef,
        Category,
        Character,
        Vendor,
        Product,
        Kind,
        Bank,
        Pack,
        Author,
        LoadMechanism,
        LoadRef,
        PluginPath,
        PluginFormat,
        PluginUniqueId,
        Favorite,
        SourceDependent,
        Macros,
        MacroParamIndex,
        MacroLabel,
    };

    Field fieldFor(std::string_view name) const
    {
        // Built once on first use. The string_view keys refer to string literals, which live for
        // the whole program.
        static const std::unordered_map<std::string_view, Field> cardFields{
            {"presetId", Field::PresetId},
            {"title", Field::Title},
            {"subtitle", Field::Subtitle},
            {"imageRef", Field::ImageRef},
            {"category", Field::Category},
            {"character", Field::Character},
            {"vendor", Field::Vendor},
            {"product", Field::Product},
            {"kind", Field::Kind},
            {"bank", Field::Bank},
            {"pack", Field::Pack},
            {"author", Field::Author},
            {"loadMechanism", Field::LoadMechanism},
            {"loadRef", Field::LoadRef},
            {"pluginPath", Field::PluginPath},
            {"pluginFormat", Field::PluginFormat},
            {"pluginUniqueId", Field::PluginUniqueId},
            {"favorite", Field::Favorite},
            {"sourceDependent", Field::SourceDependent},
            {"macros", Field::Macros},
        };
        // Keys are looked up by level, so "cards" counts only at the root and macro keys only
        // inside a macro. For example, "title" at the root is Unknown and its value is skipped.
        switch (state)
        {
        case State::Root:
            return name == "cards" ? Field::Cards : Field::Unknown;
        case State::InCard:
        {
            const auto found = cardFields.find(name);
            return found == cardFields.end() ? Field::Unknown : found->second;
        }
        case State::InMacro:
            return name == "paramIndex" ? Field::MacroParamIndex
                   : name == "label"    ? Field::MacroLabel
                                        : Field::Unknown;
        default:
            return Field::Unknown;
        }
    }

    // Valid only in the card and macro states, which are entered after a card has been appended.
    BrowserCard& card() { return cards.back(); }

    // A value is expected for a known key of a card, a macro or the root.
    bool inField() const
    {
        return skipping == 0 && field != Field::None && field != Field::Unknown &&
               (state == State::Root || state == State::InCard || state == State::InMacro);
    }
    bool unknownValue() const
    {
        // List elements have no key, so inside either list a value is never treated as belonging
        // to an unknown key.
        return field == Field::Unknown && state != State::InCards && state != State::InMacros;
    }

    // Names the JSON type the pending key expects, for the error message. Inside a list, an object
    // is expected.
    const char* expectedName() const
    {
        if (state == State::InCards || state == State::InMacros)
            return "object";
        switch (field)
        {
        case Field::Cards:
        case Field::Macros:
            return "array";
        case Field::Favorite:
        case Field::SourceDependent:
            return "boolean";
        case Field::MacroParamIndex:
            return "number";
        default:
            return "string";
        }
    }

    // The card member a string field fills. Only the fields of a card have one; "cards" itself (a string
    // where the list belongs) has none, so no card is touched before one exists.
    static std::string BrowserCard::*stringMember(Field f)
    {
        switch (f)
        {
        case Field::PresetId:
            return &BrowserCard::presetId;
        case Field::Title:
            return &BrowserCard::title;
        case Field::Subtitle:
            return &BrowserCard::subtitle;
        case Field::ImageRef:
            return &BrowserCard::imageRef;
        case Field::Category:
            return &BrowserCard::category;
        case Field::Character:
            return &BrowserCard::character;
        case Field::Vendor:
            return &BrowserCard::vendor;
        case Field::Product:
            return &BrowserCard::product;
        case Field::Kind:
            return &BrowserCard::kind;
        case Field::Bank:
            return &BrowserCard::bank;
        case Field::Pack:
            return &BrowserCard::pack;
        case Field::Author:
            return &BrowserCard::author;
        case Field::LoadMechanism:
            return &BrowserCard::loadMechanism;
        case Field::LoadRef:
            return &BrowserCard::loadRef;
        case Field::PluginPath:
            return &BrowserCard::pluginPath;
        case Field::PluginFormat:
            return &BrowserCard::pluginFormat;
        case Field::PluginUniqueId:
            return &BrowserCard::pluginUniqueId;
        default:
            return nullptr;
        }
    }

    bool number(const json& value)
    {
        // Only a macro's "paramIndex" takes a number, and it is narrowed through toInt32.
        if (!inField())
            return skipScalar("number");
        if (field == Field::MacroParamIndex)
        {
            card().macros.back().paramIndex = toInt32(value);
            return fieldDone();
        }
        return wrongType(expectedName(), "number");
    }

    bool scalar(const char* type)
    {
        // Null and binary values are never valid for a known key, so they are type errors there
        // and skipped elsewhere.
        if (!inField())
            return skipScalar(type);
        return wrongType(expectedName(), type);
    }

    // A scalar where no known value is expected: inside a skipped value, for an unknown key, or an
    // element of the card or macro lists (which must be objects), or the whole document.
    bool skipScalar(const char* type)
    {
        if (skipping > 0)
            return true;
        // A bare scalar as the whole document, or as a list element, is a type error.
        if (state == State::Start)
            return wrongType("object", type);
        if (state == State::InCards || state == State::InMacros)
            return wrongType("object", type);
        // Clearing the field lets the next key start fresh after an unknown key's scalar value.
        field = Field::None;
        return true;
    }

    bool fieldDone()
    {
        field = Field::None;
        return true;
    }

    bool enterSkip()
    {
        // Counts the containers open inside an ignored value. Objects and arrays both count, so
        // the matching closes bring it back to zero.
        ++skipping;
        return true;
    }

    bool leaveSkip()
    {
        // When the outermost skipped container closes, the unknown key has been dealt with.
        if (--skipping == 0)
            field = Field::None;
        return true;
    }

    // Declared bool so call sites can write return wrongType(...). It always throws the library's
    // type_error, with a message such as "type must be string, but is number".
    [[noreturn]] bool wrongType(const char* expected, const char* actual)
    {
        throw json::type_error::create(302, std::string("type must be ") + expected + ", but is " + actual,
                                       nullptr);
    }

    // Starts before the root object, so the first event decides whether the document is an object.
    State state = State::Start;
    Field field = Field::None;
    // Non-zero while inside an ignored value; every event except the closes then returns early.
    std::size_t skipping = 0;
};

// ---- writing cards -------------------------------------------------------------------------------

json cardToJson(const BrowserCard& c)
{
    // Every card member is written, defaults included, and the keys match the ones fieldFor reads
    // back.
    json macros = json::array();
    for (const auto& m : c.macros)
        macros.push_back({{"paramIndex", m.paramIndex}, {"label", m.label}});
    return {
        {"presetId", c.presetId},
        {"title", c.title},
        {"subtitle", c.subtitle},
        {"imageRef", c.imageRef},
        {"category", c.category},
        {"character", c.character},
        {"vendor", c.vendor},
        {"product", c.product},
        {"favorite", c.favorite},
        {"kind", c.kind},
        {"bank", c.bank},
        {"pack", c.pack},
        {"author", c.author},
        {"loadMechanism", c.loadMechanism},
        {"loadRef", c.loadRef},
        {"sourceDependent", c.sourceDependent},
        {"pluginPath", c.pluginPath},
        {"pluginFormat", c.pluginFormat},
        {"pluginUniqueId", c.pluginUniqueId},
        {"macros", std::move(macros)},
    };
}
} // namespace

bool writeIndex(const std::vector<BrowserCard>& cards, const LibraryPaths& paths, std::int32_t& skipped)
{
    // The skipped count is filled in by writableArray and handed back to the caller.
    auto list = writableArray(cards, cardToJson, skipped);
    // The document pairs the card list with schema_version 5 at a fixed file name under the index
    // directory. The result is whatever tryWriteDocumentFile returns.
    return tryWriteDocumentFile(paths.index / "browser-index.json",
                                {{"schema_version", 5}, {"cards", std::move(list)}});
}

bool writeIndex(const std::vector<BrowserCard>& cards, const LibraryPaths& paths)
{
    // For callers that do not need the skipped count, which is discarded.
    std::int32_t skipped = 0;
    return writeIndex(cards, paths, skipped);
}

std::vector<BrowserCard> readIndex(const LibraryPaths& paths)
{
    // Depth costs this reader nothing (a skipped value is a counter, the parser keeps a bit per level), so
    // only the size is limited: unknown values are skipped at any depth.
    const auto text =
        readOptionalFile(paths.index / "browser-index.json", storage::limits::browserIndexBytes);
    // If there is no text, the result is an empty list rather than an error.
    if (!text)
        return {};
    CardReader reader;
    // The false argument turns off the library's strict check, so text after the top-level value
    // is not rejected. Errors reach the caller as thrown exceptions.
    json::sax_parse(*text, &reader, json::input_format_t::json, false);
    // A document without a "cards" key yields an empty list.
    return std::move(reader.cards);
}

} // namespace vren::library
