#pragma once

#include "LocalSettingsText.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <string>

/** Which MIDI inputs are sequencers (channels drive tracks) rather than keyboards, kept in
    "midi-routing.json" in the support folder. A device without an entry is a keyboard. Message thread. */
class MidiRoutingConfig
{
public:
    using DeviceRole = vren::storage::settings::MidiDeviceRole;

    /** Loads supportFolder/"midi-routing.json" when there is one; writes nothing. */
    explicit MidiRoutingConfig(const juce::File& supportFolder);

    void load();
    /** Rewrites the whole file atomically; false when it could not. */
    bool save() const;
    /** At the first start: writes the file with no roles when there is none; false when it could not. */
    bool createIfMissing() const { return settingsFile.existsAsFile() || save(); }

    DeviceRole deviceRole(const std::string& identifier) const;
    /** Stores and saves a changed role (the same role again touches nothing); false when the file could not
        be written (the role holds for this run). */
    bool setDeviceRole(const std::string& identifier, DeviceRole role);

    /** The file the roles are kept in. */
    const juce::File& file() const noexcept { return settingsFile; }
    /** Every device with a stored role, by identifier. */
    const std::map<std::string, DeviceRole>& roles() const noexcept { return stored; }

private:
    juce::File settingsFile;
    std::map<std::string, DeviceRole> stored;
};
