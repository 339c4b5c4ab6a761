#pragma once

// The two small settings files the app keeps in its support folder, read and written without JUCE so
// that hostile bytes in them meet the same limits as every other document (and can be fuzzed alone):
//   "plugin-paths.json"  where the user located plugins the library could not resolve, by plugin key
//   "midi-routing.json"  which MIDI inputs are sequencers rather than keyboards
//   "preferences.json"   how sets are kept between runs
// Reading is lenient: a missing, unreadable, oversized, malformed or too deeply nested file gives no
// entries (the app rewrites it at the next change); an entry that is not an object, or whose key is not a
// non-empty string, is skipped; a value that is not a string reads as empty.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vren::storage::settings
{

enum class MidiDeviceRole : std::int32_t
{
    Keyboard = 0,
    Sequencer = 1,
};

/** Plugin key → located path, from the text of "plugin-paths.json"; a later entry for a key wins. */
std::map<std::string, std::string> pluginPathsFromText(std::string_view text);
/** The same from the file itself, read within limits::settingsBytes. */
std::map<std::string, std::string> readPluginPaths(const std::filesystem::path& file);
/** The file's text, one entry a line in key order, '\n' line breaks. An entry whose key or path is not
    valid UTF-8 (no document can carry it) is left out. */
std::string pluginPathsText(const std::map<std::string, std::string>& entries);

/** Device identifier → role, from the text of "midi-routing.json": the role "sequencer" makes a
    sequencer, anything else a keyboard. */
std::map<std::string, MidiDeviceRole> deviceRolesFromText(std::string_view text);
/** The same from the file itself, read within limits::settingsBytes. */
std::map<std::string, MidiDeviceRole> readDeviceRoles(const std::filesystem::path& file);
/** The file's text, one device a line in identifier order, '\n' line breaks; identifiers that are not
    valid UTF-8 are left out. */
std::string deviceRolesText(const std::map<std::string, MidiDeviceRole>& roles);

/** How sets are kept between runs. */
struct Preferences
{
    bool openLastSetAtStart = true;     // the set open when the app last had one opens again at start
    bool askAboutUnsavedChanges = true; // false (kiosk use): New, Load and closing discard without asking
    std::string lastSet;                // that set's folder; empty: none
    // Unsaved work is copied for recovery at most this often (and at once after a plugin is added,
    // replaced or removed). Only in the file: 1 to 3600, else the default.
    int recoverySeconds = 30;
    // Which plugins run in a process of their own besides those of the slots that ask for it.
    enum class Isolation
    {
        chosenSlots,
        crashedPlugins,
        everyPlugin
    };
    Isolation isolation = Isolation::chosenSlots;
    std::vector<std::string> crashedPlugins; // plugin files that ever crashed in a process of their own

    friend bool operator==(const Preferences&, const Preferences&) = default;
};
/** From the text of "preferences.json"; a field missing, of another type or out of range keeps its
    default. */
Preferences preferencesFromText(std::string_view text);
/** The same from the file itself, read within limits::settingsBytes. */
Preferences readPreferences(const std::filesystem::path& file);
/** The file's text; a last set whose path is not valid UTF-8 is left out. */
std::string preferencesText(const Preferences& preferences);

} // namespace vren::storage::settings
