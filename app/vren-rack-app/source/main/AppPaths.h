#pragma once

#include <juce_core/juce_core.h>

namespace vren::app
{

/** The per-user support folder (settings, the content library in "Library", tool output):
    <application data>/Application Support/Olvar. Not created here. The first call in a process moves
    an older "Olvar Rack" support folder's contents across, once. Message thread; safe on first use
    from several threads. */
juce::File supportDir();

/** Where sets are saved by default: <music>/Olvar Rack/Sets. Not created here. */
juce::File userSetsDir();

/** Moves each immediate child of oldDir to newDir unless newDir already has an entry of that name, then
    deletes oldDir when nothing is left in it. Every file-system failure is ignored: a child that did not
    move simply stays. Nothing is merged into an existing entry. */
void migrateSupportFolder(const juce::File& oldDir, const juce::File& newDir);

} // namespace vren::app
