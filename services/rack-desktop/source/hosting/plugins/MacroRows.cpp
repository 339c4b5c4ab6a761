/*
 * Turns a browser card's macros into a macro page, and captures live macro rows: for each loaded
 * slot it takes the host's macro row, stores each value into the slot's parameters and records it
 * as a snapshot entry with its discrete flag.
 */
#include "MacroRows.h"

namespace vren::hosting
{

MacroPage macroPageFromCard(const library::BrowserCard& card)
{
    MacroPage page;
    page.reserve(card.macros.size());
    for (const auto& macro : card.macros)
        page.push_back({macro.paramIndex, macro.label});
    return page;
}

std::vector<core::SnapshotEntry> captureMacroRows(JucePluginHost& host, core::Rack& rack)
{
    std::vector<core::SnapshotEntry> entries;
    core::forEachSlot(rack,
                      [&](int track, const core::SlotSelection& slot, core::Slot& stored)
                      {
                          // Empty slots are skipped, so the placeholder row never reaches the rack
                          // or the snapshot.
                          if (!host.hasPlugin(track, slot))
                              return;
                          for (const auto& d : host.macroRow(track, slot))
                          {
                              stored.parameters[d.id] = d.defaultValue;
                              entries.push_back({track, slot, d.id, d.defaultValue,
                                                 host.isDiscreteParameter(track, slot, d.id)});
                          }
                      });
    return entries;
}

} // namespace vren::hosting
