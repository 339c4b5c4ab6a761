#pragma once

#include <juce_core/juce_core.h>

namespace vren::app
{

// The per-user folders, where Linux programs keep them (the XDG base directory rules). None is created
// here, except by the one-time move of what older versions kept elsewhere: the first call of any of these
// functions in a process moves it, once (safe on concurrent first use).

/** Settings ("plugin-paths.json", "midi-routing.json", the audio device): $XDG_CONFIG_HOME/Olvar
    (~/.config/Olvar by default). */
juce::File supportDir();

/** The content library: $XDG_DATA_HOME/Olvar/Library (~/.local/share/Olvar/Library). A library left at
    the former place that could not be moved is used where it is. */
juce::File libraryDir();

/** What can be rebuilt at any time (the refresh tool's scan cache): $XDG_CACHE_HOME/Olvar. */
juce::File cacheDir();

/** Where sets are saved by default: <music>/Olvar Rack/Sets. */
juce::File userSetsDir();

/** The file whose lock marks the user's running copy of the application: in $XDG_RUNTIME_DIR when the
    session has one (private to the user), else in the settings folder. */
juce::File instanceLockFile();

/** Moves each immediate child of oldDir to newDir unless newDir already has an entry of that name, then
    deletes oldDir when nothing is left in it. Every file-system failure is ignored: a child that did not
    move simply stays. Nothing is merged into an existing entry. */
void migrateSupportFolder(const juce::File& oldDir, const juce::File& newDir);

/** Moves what the former support folder holds to the Linux places: its "Library" to library (unless a
    library is there already), everything else into settings, never over an existing entry. The former
    folder, and its "Application Support" parent, go once they are empty. */
void migrateToLinuxFolders(const juce::File& formerSupport, const juce::File& settings,
                           const juce::File& library);

} // namespace vren::app
