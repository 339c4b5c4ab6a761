/*
 * Converts three settings documents to and from their in-memory forms: plugin paths and MIDI
 * device roles as maps, and preferences as a struct. Readers run the text through parseDocument
 * and turn any exception or wrong shape into an empty result or defaults, and forEachEntry hands
 * each object in the root's list to a per-file visitor. Writers build the text by hand, line by
 * line, escaping strings through quoted and joining lines with joinedLines. Each writer drops
 * values that are not valid UTF-8 before quoting them. The read* functions only add fileText in
 * front, so a missing or oversized file reads like empty text.
 */
#include "LocalSettingsText.h"

#include "JsonFields.h"

#include <vector>

namespace vren::storage::settings
{

using namespace jsonio;

namespace
{
// The elements of the root object's list under key; none for anything else.
template <class Visit>
void forEachEntry(std::string_view text, std::string_view what, const char* key, Visit&& visit)
{
    json document;
    try
    {
        // Trailing::Ignored lets bytes after the root value pass, so a file with trailing garbage
        // still yields its entries.
        document = parseDocument(text, what, Trailing::Ignored);
    }
    catch (const std::exception&)
    {
        return; // malformed or nested too deeply: no entries
    }
    if (!document.is_object())
        return;
    const auto list = document.find(key);
    // A missing key or a key holding anything but an array ends the walk with no entries. Elements
    // that are not objects are skipped one by one below.
    if (list == document.end() || !list->is_array())
        return;
    for (const auto& element : *list)
        if (element.is_object())
            visit(element);
}

// Gives an empty string both for a missing key and for a non-string value, so callers cannot tell
// these apart from a real empty string. The readers use that to skip entries whose key is empty.
std::string textOf(const json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string fileText(const std::filesystem::path& file)
{
    try
    {
        // An absent file comes back as an empty optional, which becomes empty text, and that text
        // can carry no entries.
        return readOptionalFile(file, limits::settingsBytes).value_or(std::string());
    }
    catch (const std::exception&)
    {
        return {}; // too large to be one of ours
    }
}

// As the framework's JSON formatter writes a string: anything beyond ASCII as a \u escape (UTF-16, a
// surrogate pair above the BMP). Readers take the escaped and the raw form alike.
std::string quoted(const std::string& text)
{
    // Dumps with no indentation and ensure_ascii on. The strict error handler throws on invalid
    // UTF-8, which is why every writer checks isValidUtf8 before calling this.
    return json(text).dump(-1, ' ', true, json::error_handler_t::strict);
}

// The list's lines between the opening and closing lines the writers share.
std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string text;
    // The separator goes before every line but the first, so {"a", "b"} gives "a,\nb" with no
    // trailing comma, and an empty list gives "".
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i == 0 ? "" : ",\n") + lines[i];
    return text;
}
} // namespace

std::map<std::string, std::string> pluginPathsFromText(std::string_view text)
{
    std::map<std::string, std::string> entries;
    forEachEntry(text, "plugin-paths.json", "entries",
                 [&](const json& element)
                 {
                     // Assigning into the map means a later entry with the same slug overwrites an
                     // earlier one. An entry with no string path maps its slug to "".
                     if (auto slug = textOf(element, "slug"); !slug.empty())
                         entries[std::move(slug)] = textOf(element, "path");
                 });
    return entries;
}

std::map<std::string, std::string> readPluginPaths(const std::filesystem::path& file)
{
    return pluginPathsFromText(fileText(file));
}

std::string pluginPathsText(const std::map<std::string, std::string>& entries)
{
    std::vector<std::string> lines;
    for (const auto& [slug, path] : entries)
        if (isValidUtf8(slug) && isValidUtf8(path))
            lines.push_back("    { \"slug\": " + quoted(slug) + ", \"path\": " + quoted(path) + " }");
    // The opening and closing lines are written even when every entry was filtered out, so the
    // result stays a valid document with an empty list.
    return "{\n  \"version\": 1,\n  \"entries\": [\n" + joinedLines(lines) + "\n  ]\n}\n";
}

std::map<std::string, MidiDeviceRole> deviceRolesFromText(std::string_view text)
{
    std::map<std::string, MidiDeviceRole> roles;
    forEachEntry(text, "midi-routing.json", "deviceRoles",
                 [&](const json& element)
                 {
                     // Only the exact string "sequencer" gives a sequencer. A missing, misspelled
                     // or non-string role falls to Keyboard.
                     if (auto id = textOf(element, "id"); !id.empty())
                         roles[std::move(id)] = textOf(element, "role") == "sequencer"
                                                    ? MidiDeviceRole::Sequencer
                                                    : MidiDeviceRole::Keyboard;
                 });
    return roles;
}

std::map<std::string, MidiDeviceRole> readDeviceRoles(const std::filesystem::path& file)
{
    return deviceRolesFromText(fileText(file));
}

std::string deviceRolesText(const std::map<std::string, MidiDeviceRole>& roles)
{
    std::vector<std::string> lines;
    for (const auto& [id, role] : roles)
        if (isValidUtf8(id))
            lines.push_back("    { \"id\": " + quoted(id) + ", \"role\": " +
                            quoted(role == MidiDeviceRole::Sequencer ? "sequencer" : "keyboard") + " }");
    std::string text = "{\n  \"version\": 1,\n  \"deviceRoles\": [";
    // With no lines the list closes on the same line, giving "deviceRoles": [ ].
    text += lines.empty() ? " ]\n" : "\n" + joinedLines(lines) + "\n  ]\n";
    return text + "}\n";
}

namespace
{
// A plugin that crashed is remembered by its file; past this many, the oldest are not worth the file's size.
constexpr std::size_t maxCrashedPlugins = 4096;
} // namespace

Preferences preferencesFromText(std::string_view text)
{
    Preferences preferences;
    json document;
    try
    {
        document = parseDocument(text, "preferences.json", Trailing::Ignored);
    }
    catch (const std::exception&)
    {
        return preferences;
    }
    if (!document.is_object())
        return preferences;
    // Overwrites the default only when the key holds a JSON boolean. A string "true" or the number
    // 1 leaves the default in place.
    const auto flag = [&](const char* key, bool& value)
    {
        if (const auto found = document.find(key); found != document.end() && found->is_boolean())
            value = found->get<bool>();
    };
    flag("openLastSetAtStart", preferences.openLastSetAtStart);
    flag("askAboutUnsavedChanges", preferences.askAboutUnsavedChanges);
    preferences.lastSet = textOf(document, "lastSet");
    if (const auto seconds = document.find("recoverySeconds");
        seconds != document.end() && seconds->is_number_integer())
    {
        // The range is checked on the 64-bit value before narrowing to int. For example, 60 is
        // kept, while 0, 7200 or 5000000000 leave the default of 30.
        const auto value = seconds->get<long long>();
        if (value >= 1 && value <= 3600)
            preferences.recoverySeconds = static_cast<int>(value);
    }
    const auto isolation = textOf(document, "isolatePlugins");
    // Any other string, or no key at all, keeps chosenSlots.
    if (isolation == "crashed")
        preferences.isolation = Preferences::Isolation::crashedPlugins;
    else if (isolation == "all")
        preferences.isolation = Preferences::Isolation::everyPlugin;
    if (const auto crashed = document.find("crashedPlugins");
        crashed != document.end() && crashed->is_array())
        for (const auto& file : *crashed)
            if (file.is_string() && preferences.crashedPlugins.size() < maxCrashedPlugins)
                preferences.crashedPlugins.push_back(file.get<std::string>());
    return preferences;
}

Preferences readPreferences(const std::filesystem::path& file)
{
    return preferencesFromText(fileText(file));
}

std::string preferencesText(const Preferences& preferences)
{
    const auto yes = [](bool value) { return value ? "true" : "false"; };
    std::string text = "{\n  \"version\": 1,\n";
    text += std::string("  \"openLastSetAtStart\": ") + yes(preferences.openLastSetAtStart) + ",\n";
    text += std::string("  \"askAboutUnsavedChanges\": ") + yes(preferences.askAboutUnsavedChanges) + ",\n";
    // Written without a range check. A value outside 1 to 3600 is saved as given but reads back as
    // 30.
    text += "  \"recoverySeconds\": " + std::to_string(preferences.recoverySeconds);
    // An empty lastSet is omitted, and reading a file without the key gives "" again, so the round
    // trip holds.
    if (!preferences.lastSet.empty() && isValidUtf8(preferences.lastSet))
        text += ",\n  \"lastSet\": " + quoted(preferences.lastSet);
    // chosenSlots is never written, and a file without isolatePlugins reads back as chosenSlots.
    if (preferences.isolation != Preferences::Isolation::chosenSlots)
        text += std::string(",\n  \"isolatePlugins\": ") +
                (preferences.isolation == Preferences::Isolation::everyPlugin ? "\"all\"" : "\"crashed\"");
    std::vector<std::string> crashed;
    for (const auto& file : preferences.crashedPlugins)
        if (isValidUtf8(file) && crashed.size() < maxCrashedPlugins)
            crashed.push_back("    " + quoted(file));
    if (!crashed.empty())
        text += ",\n  \"crashedPlugins\": [\n" + joinedLines(crashed) + "\n  ]";
    return text + "\n}\n";
}

} // namespace vren::storage::settings
