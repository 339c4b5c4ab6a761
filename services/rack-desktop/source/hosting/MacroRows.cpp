/*
 * Turns a browser card's macros into a page of index/label pairs, and captures every loaded
 * plugin's macro row as snapshot entries. captureMacroRows visits each track's voice slot first,
 * then its fx slots in order; captureSlot resets each macro parameter in the rack's stored slot to
 * its default and records that default, with whether the parameter is discrete.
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

namespace
{
void captureSlot(JucePluginHost& host, core::Rack& rack, int track, const core::SlotSelection& slot,
                 std::vector<core::SnapshotEntry>& entries)
{
    if (!host.hasPlugin(track, slot))
        return;
    auto* stored = rack.track(track).slotAt(slot);
    for (const auto& d : host.macroRow(track, slot))
    {
        // A plugin with no stored slot still yields entries; only the rack copy is skipped.
        if (stored != nullptr)
            stored->parameters[d.id] = d.defaultValue;
        entries.push_back({track, slot, d.id, d.defaultValue, host.isDiscreteParameter(track, slot, d.id)});
    }
}
} // namespace

std::vector<core::SnapshotEntry> captureMacroRows(JucePluginHost& host, core::Rack& rack)
{
    std::vector<core::SnapshotEntry> entries;
    for (int i = 0; i < core::Rack::trackCount; ++i)
    {
        const auto& t = rack.track(i);
        if (t.voice)
            captureSlot(host, rack, i, {core::SlotKind::Voice, 0}, entries);
        for (std::size_t j = 0; j < rack.track(i).fx.size(); ++j)
            captureSlot(host, rack, i, {core::SlotKind::Fx, static_cast<std::int32_t>(j)}, entries);
    }
    return entries;
}

} // namespace vren::hosting
