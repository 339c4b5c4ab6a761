#include "MidiRoutingConfig.h"

#include "SettingsFile.h"

MidiRoutingConfig::MidiRoutingConfig(const juce::File& supportFolder)
    : settingsFile(supportFolder.getChildFile("midi-routing.json"))
{
    if (settingsFile.existsAsFile())
        load();
    else
        save();
}

void MidiRoutingConfig::load()
{
    stored = vren::storage::settings::readDeviceRoles(vren::hosting::settings_file::pathOf(settingsFile));
}

void MidiRoutingConfig::save() const
{
    vren::hosting::settings_file::write(settingsFile, vren::storage::settings::deviceRolesText(stored));
}

MidiRoutingConfig::DeviceRole MidiRoutingConfig::deviceRole(const std::string& identifier) const
{
    const auto found = stored.find(identifier);
    return found != stored.end() ? found->second : DeviceRole::Keyboard;
}

void MidiRoutingConfig::setDeviceRole(const std::string& identifier, DeviceRole role)
{
    if (deviceRole(identifier) == role && stored.count(identifier) != 0)
        return;
    stored[identifier] = role;
    save();
}
