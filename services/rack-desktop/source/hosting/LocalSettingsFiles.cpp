/*
 * Keeps two JSON files in the support folder: plugin-paths.json maps slugs to plugin paths, and
 * midi-routing.json maps MIDI device ids to a keyboard or sequencer role. Each is read into a
 * std::map when constructed, and every change rewrites the whole file. Text is assembled by hand
 * with values JSON-escaped, so entries are written sorted by key.
 */
#include "MidiRoutingConfig.h"
#include "PluginPathCache.h"

namespace
{
// JSON-encodes the string, giving a quoted literal with escapes.
juce::String quoted(const std::string& text)
{
    return juce::JSON::toString(juce::String(text));
}

// Both files are rewritten whole, through a temporary beside them, with CRLF line breaks.
void writeSettings(const juce::File& file, const juce::String& text)
{
    (void)file.getParentDirectory().createDirectory();
    (void)file.replaceWithText(text, false, false, "\r\n");
}

// Unreadable or invalid text yields a var with no properties, so the callers' getProperty lookups
// fall back to their defaults.
juce::var parsedFile(const juce::File& file)
{
    return juce::JSON::parse(file.loadFileAsString());
}

// Returns an empty string when the member is missing.
std::string textOf(const juce::var& object, const char* member)
{
    return object.getProperty(member, juce::var()).toString().toStdString();
}
} // namespace

PluginPathCache::PluginPathCache(const juce::File& supportFolder)
    : file(supportFolder.getChildFile("plugin-paths.json"))
{
    // Unlike the routing file, a missing path file is not created here.
    load();
}

void PluginPathCache::load()
{
    entries.clear();
    if (!file.existsAsFile())
        return;
    const auto list = parsedFile(file).getProperty("entries", juce::var());
    if (!list.isArray())
        return;
    // Entries without a slug are skipped; for a repeated slug, the later entry wins.
    for (const auto& element : *list.getArray())
        if (auto slug = textOf(element, "slug"); !slug.empty())
            entries[std::move(slug)] = textOf(element, "path");
}

void PluginPathCache::save() const
{
    juce::String text = "{\n  \"version\": 1,\n  \"entries\": [\n";
    juce::StringArray lines;
    for (const auto& [slug, path] : entries)
        lines.add("    { \"slug\": " + quoted(slug) + ", \"path\": " + quoted(path) + " }");
    text << lines.joinIntoString(",\n") << "\n  ]\n}\n";
    writeSettings(file, text);
}

// Empty when the key is unknown, its path is empty, or nothing exists at that path any more.
std::optional<juce::File> PluginPathCache::resolve(const std::string& key) const
{
    const auto found = entries.find(key);
    if (found == entries.end() || found->second.empty())
        return std::nullopt;
    juce::File location(juce::String(found->second));
    return location.exists() ? std::optional<juce::File>(location) : std::nullopt;
}

void PluginPathCache::put(const std::string& key, const juce::File& location)
{
    // Each put rewrites the file immediately.
    entries[key] = location.getFullPathName().toStdString();
    save();
}

MidiRoutingConfig::MidiRoutingConfig(const juce::File& supportFolder)
    : file(supportFolder.getChildFile("midi-routing.json"))
{
    if (file.existsAsFile())
        load();
    else
        save();
}

void MidiRoutingConfig::load()
{
    roles.clear();
    const auto list = parsedFile(file).getProperty("deviceRoles", juce::var());
    if (!list.isArray())
        return;
    for (const auto& element : *list.getArray())
    {
        auto id = textOf(element, "id");
        if (id.empty())
            continue;
        // Any role text other than "sequencer" is read as Keyboard.
        roles[std::move(id)] =
            textOf(element, "role") == "sequencer" ? DeviceRole::Sequencer : DeviceRole::Keyboard;
    }
}

void MidiRoutingConfig::save() const
{
    juce::String text = "{\n  \"version\": 1,\n  \"deviceRoles\": [";
    // An empty map writes the list as "[ ]" on one line.
    if (roles.empty())
        text << " ]\n";
    else
    {
        juce::StringArray lines;
        for (const auto& [id, role] : roles)
            lines.add("    { \"id\": " + quoted(id) + ", \"role\": " +
                      quoted(role == DeviceRole::Sequencer ? "sequencer" : "keyboard") + " }");
        text << "\n" << lines.joinIntoString(",\n") << "\n  ]\n";
    }
    text << "}\n";
    writeSettings(file, text);
}

MidiRoutingConfig::DeviceRole MidiRoutingConfig::deviceRole(const std::string& identifier) const
{
    const auto found = roles.find(identifier);
    // Devices with no stored role default to Keyboard.
    return found != roles.end() ? found->second : DeviceRole::Keyboard;
}

void MidiRoutingConfig::setDeviceRole(const std::string& identifier, DeviceRole role)
{
    // Skips the write only when that exact role is already stored. Setting Keyboard for an unknown
    // id still stores it and saves, even though deviceRole already reported Keyboard.
    if (deviceRole(identifier) == role && roles.count(identifier) != 0)
        return;
    roles[identifier] = role;
    save();
}
