/*
 * Dispatches each Command with std::visit. Selection commands act on the currently selected track,
 * and the others act on the track they name. Every parameter value, set directly or produced by a
 * morph step, goes through setStoredValue_, which stores into the slot when it exists and forwards
 * to the sink. Captures take entries from the installed source, or from the slots' stored values
 * when none is set.
 */
#include "RackController.h"

#include <cmath>

namespace vren::core
{

namespace
{
// Merges the lambdas below into one visitor; a Command alternative without a matching lambda makes
// std::visit fail to compile.
template <class... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

void appendSlotEntries(std::vector<SnapshotEntry>& out, int track, const Slot& slot, SlotSelection selection)
{
    // parameters is a std::map, so entries come out with keys ascending; none is marked discrete.
    for (const auto& [id, value] : slot.parameters)
        out.push_back(SnapshotEntry{track, selection, id, value, false});
}
} // namespace

RackController::RackController(Rack& rackToChange, IParameterSink* parameterSink) noexcept
    : rack_(rackToChange), sink_(parameterSink)
{
}

void RackController::setStoredValue_(int track, const SlotSelection& slot, const std::string& paramId,
                                     float value)
{
    auto& named = rack_.track(track); // a bad track number throws whatever the value
    // A plugin or controller can hand over NaN or infinity; stored, it would make the set unsavable, and
    // sent, it would put the plugin in a state no document can describe.
    if (!std::isfinite(value))
        return;
    // A missing slot stores nothing, but the sink still receives the value.
    if (auto* target = named.slotAt(slot))
        target->parameters[paramId] = value;
    if (sink_ != nullptr)
        sink_->setParameterValue(track, slot, paramId, value);
}

void RackController::restoreSnapshots(std::vector<SnapshotEntry> a, bool hasA, std::vector<SnapshotEntry> b,
                                      bool hasB, float morph)
{
    snapshots_.restore(std::move(a), hasA, std::move(b), hasB, morph);
}

void RackController::apply(const Command& command)
{
    auto selectedTrack = [this]() -> Track& { return rack_.track(rack_.selectedTrack); };

    std::visit(
        Overloaded{
            [&](const SelectTrack& c) { rack_.setSelectedTrack(c.track); },
            [&](const SelectVoiceSlot&)
            {
                auto& t = selectedTrack();
                t.selected = {SlotKind::Voice, 0};
                t.selectedPage = 0;
            },
            [&](const CycleFxSlot&) { selectedTrack().cycleFx(); },
            [&](const SelectFxSlot& c)
            {
                auto& t = selectedTrack();
                // An index outside the chain is ignored and the page is kept.
                if (c.index >= 0 && static_cast<std::size_t>(c.index) < t.fx.size())
                {
                    t.selected = {SlotKind::Fx, c.index};
                    t.selectedPage = 0;
                }
            },
            [&](const SelectPage& c) { selectedTrack().selectedPage = c.page; },
            [&](const SetParameter& c) { setStoredValue_(c.track, c.slot, c.paramId, c.value); },
            [&](const SetBypass& c)
            {
                // Bypass changes only the model. An absent slot is ignored, while a bad track
                // throws.
                if (auto* slot = rack_.track(c.track).slotAt(c.slot))
                    slot->bypassed = c.bypassed;
            },
            [&](const ToggleMuteTrack& c)
            {
                auto& t = rack_.track(c.track);
                t.muted = !t.muted;
            },
            [&](const ToggleSoloTrack& c)
            {
                auto& t = rack_.track(c.track);
                t.soloed = !t.soloed;
            },
            [&](const RequestMetadata&) {},
            [&](const CaptureSnapshot& c)
            { snapshots_.capture(c.slot, snapshotSource_ ? snapshotSource_() : captureFromModel_()); },
            [&](const SetMorph& c)
            {
                // Writes are applied in order. If one names a bad track, the exception stops the
                // loop and the earlier writes stay applied.
                for (const auto& w : snapshots_.setMorph(c.value))
                    setStoredValue_(w.track, w.slot, w.paramId, w.value);
            },
        },
        command);
}

std::vector<SnapshotEntry> RackController::captureFromModel_() const
{
    std::vector<SnapshotEntry> entries;
    // forEachSlot gives track order, the voice first, then effects in chain order.
    forEachSlot(rack_, [&](int track, const SlotSelection& selection, const Slot& slot)
                { appendSlotEntries(entries, track, slot, selection); });
    return entries;
}

} // namespace vren::core
