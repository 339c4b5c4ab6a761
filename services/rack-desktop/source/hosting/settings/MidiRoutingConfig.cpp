/*
 * Holds each MIDI device's role in memory, loaded from "midi-routing.json" and rewritten whole
 * through the shared settings writer on each change. Lookups never touch the file.
 */
#include "MidiRoutingConfig.h"

#include "SettingsFile.h"

MidiRoutingConfig::MidiRoutingConfig(const juce::File& supportFolder)
    : settingsFile(supportFolder.getChildFile("midi-routing.json"))
{
    load(); // a missing file reads as no roles; it is written at the first change
}

void MidiRoutingConfig::load()
{
    stored = vren::storage::settings::readDeviceRoles(vren::hosting::settings_file::pathOf(settingsFile));
}

bool MidiRoutingConfig::save() const
{
    return vren::hosting::settings_file::write(settingsFile,
                                               vren::storage::settings::deviceRolesText(stored));
}

MidiRoutingConfig::DeviceRole MidiRoutingConfig::deviceRole(const std::string& identifier) const
{
    const auto found = stored.find(identifier);
    // Identifiers without a stored entry read as Keyboard.
    return found != stored.end() ? found->second : DeviceRole::Keyboard;
}

bool MidiRoutingConfig::setDeviceRole(const std::string& identifier, DeviceRole role)
{
    // No write is needed when this role is already stored, so this counts as success.
    if (deviceRole(identifier) == role && stored.count(identifier) != 0)
        return true;
    // The role is stored before the save, so it holds for the run even when save returns false.
    stored[identifier] = role;
    return save();
}
