/*
 * Keeps two small maps in memory: plugin keys to the paths where plugins were located, and MIDI
 * device identifiers to their roles. Each map is read from its JSON file in the support folder by
 * the storage library's reader. Each change rewrites the whole file from the library's text form,
 * and lookups answer from memory alone.
 */
#include "MidiRoutingConfig.h"
#include "PluginPathCache.h"

#include "LocalSettingsText.h"

// The files' text is read and written by the storage library, within its limits; here only JUCE's files.
namespace
{
// Both files are rewritten whole, through a temporary beside them, with CRLF line breaks.
void writeSettings(const juce::File& file, const std::string& text)
{
    (void)file.getParentDirectory().createDirectory();
    (void)file.replaceWithText(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())), false,
                               false, "\r\n");
}

// The storage readers take a std::filesystem::path, so the JUCE path is handed over as its full
// path string.
std::filesystem::path pathOf(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}
} // namespace

PluginPathCache::PluginPathCache(const juce::File& supportFolder)
    : file(supportFolder.getChildFile("plugin-paths.json"))
{
    // Loading at once lets resolve answer from the file's entries straight after construction.
    load();
}

void PluginPathCache::load()
{
    entries = vren::storage::settings::readPluginPaths(pathOf(file));
}

void PluginPathCache::save() const
{
    writeSettings(file, vren::storage::settings::pluginPathsText(entries));
}

std::optional<juce::File> PluginPathCache::resolve(const std::string& key) const
{
    const auto found = entries.find(key);
    // A key stored with an empty path counts as absent, just like a key that was never stored.
    if (found == entries.end() || found->second.empty())
        return std::nullopt;
    juce::File location(juce::String(found->second));
    // A stale location, where nothing exists any more, resolves to nothing, so the plugin has to
    // be located again.
    return location.exists() ? std::optional<juce::File>(location) : std::nullopt;
}

void PluginPathCache::put(const std::string& key, const juce::File& location)
{
    // Overwrites any earlier path for the key, and the file is rewritten at once.
    entries[key] = location.getFullPathName().toStdString();
    save();
}

MidiRoutingConfig::MidiRoutingConfig(const juce::File& supportFolder)
    : file(supportFolder.getChildFile("midi-routing.json"))
{
    // Unlike the plugin cache, a missing roles file is created here, holding no roles.
    if (file.existsAsFile())
        load();
    else
        save();
}

void MidiRoutingConfig::load()
{
    roles = vren::storage::settings::readDeviceRoles(pathOf(file));
}

void MidiRoutingConfig::save() const
{
    writeSettings(file, vren::storage::settings::deviceRolesText(roles));
}

MidiRoutingConfig::DeviceRole MidiRoutingConfig::deviceRole(const std::string& identifier) const
{
    const auto found = roles.find(identifier);
    // A device without an entry is a keyboard.
    return found != roles.end() ? found->second : DeviceRole::Keyboard;
}

void MidiRoutingConfig::setDeviceRole(const std::string& identifier, DeviceRole role)
{
    // The write is skipped only when an entry with this exact role is already stored. Setting
    // Keyboard on a device with no entry still stores and saves it.
    if (deviceRole(identifier) == role && roles.count(identifier) != 0)
        return;
    roles[identifier] = role;
    save();
}
