#pragma once

#include "BrowserIndex.h"
#include "JucePluginHost.h"
#include "MacroControl.h"
#include "Rack.h"
#include "SnapshotPair.h"

#include <vector>

namespace vren::hosting
{

/** The card's macros as a macro page, in order. */
MacroPage macroPageFromCard(const library::BrowserCard& card);

/** The live macro rows of every loaded plugin as snapshot entries, track by track, voice first; the
    captured values are also stored into the rack's slots. Message thread. */
std::vector<core::SnapshotEntry> captureMacroRows(JucePluginHost& host, core::Rack& rack);

} // namespace vren::hosting
