/*
 * Builds the two factory controller profiles and routes one MIDI device's messages through a
 * profile: a message that matches a binding becomes an Action, and anything else goes on to the
 * forward queue. On the MIDI thread, handleIncomingMidiMessage finds the binding, enqueue stores
 * the Action in one of two fixed-size lock-free FIFOs, and scheduleFlush posts at most one pending
 * delivery. flush then runs on the message thread and hands each Action to onAction. Continuous
 * bindings also keep a packed move count and value per binding, so stale moves are skipped and the
 * last value survives a full queue.
 */
#include "ControllerRouter.h"

namespace vren::app
{

using controller::code;
using controller::ControlBinding;
using controller::ControllerProfile;
using controller::ControllerRole;
using controller::Target;

namespace
{
// Sixteen bindings select tracks 0 to 15, eight bind the numbers in encoders to voice macros, and
// four bind the numbers in faders to FX macros. The binding index i in each loop becomes the
// Action's index.
ControllerProfile buildMiniLab3()
{
    ControllerProfile p;
    p.id = "arturia-minilab3";
    p.displayName = "Arturia MiniLab 3";
    p.deviceMatch = "Minilab3";
    p.roles = {ControllerRole::Keyboard, ControllerRole::Control};
    p.surfaces = {{0, "Keyboard", {ControllerRole::Keyboard}, 0},
                  {1, "Track pads", {ControllerRole::Keyboard}, 2},
                  {2, "Encoders", {ControllerRole::Control}, 0},
                  {3, "Faders", {ControllerRole::Control}, 0}};
    for (int i = 0; i < 16; ++i)
        p.bindings.push_back({1, 0, 10, 36 + i, 0, code(Target::SelectTrack), 2, i, 0});
    const int encoders[] = {86, 87, 89, 90, 110, 111, 116, 117};
    for (int i = 0; i < 8; ++i)
        p.bindings.push_back({2, 1, 1, encoders[i], 0, code(Target::VoiceMacro), 0, i, 0});
    const int faders[] = {14, 15, 30, 31};
    for (int i = 0; i < 4; ++i)
        p.bindings.push_back({3, 1, 1, faders[i], 0, code(Target::FxMacro), 0, i, 0});
    return p;
}

// Two rows of eight bindings drive voice macros and FX macros by index. The eight buttons each
// pair a number with a navigation or transport target, all on index 0.
ControllerProfile buildLaunchControlXl3()
{
    ControllerProfile p;
    p.id = "novation-launchcontrol-xl3";
    p.displayName = "Novation Launch Control XL 3";
    p.deviceMatch = "LCXL3";
    p.roles = {ControllerRole::Control};
    p.surfaces = {{0, "Encoder row 1", {ControllerRole::Control}, 0},
                  {1, "Encoder row 2", {ControllerRole::Control}, 0},
                  {2, "Bottom buttons", {ControllerRole::Control}, 2}};
    for (int i = 0; i < 8; ++i)
        p.bindings.push_back({0, 1, 1, 13 + i, 0, code(Target::VoiceMacro), 0, i, 0});
    for (int i = 0; i < 8; ++i)
        p.bindings.push_back({1, 1, 1, 21 + i, 0, code(Target::FxMacro), 0, i, 0});
    const int buttons[][2] = {{37, code(Target::PreviousTrack)}, {38, code(Target::NextTrack)},
                              {39, code(Target::PreviousSlot)},  {40, code(Target::NextSlot)},
                              {41, code(Target::Mute)},          {42, code(Target::Solo)},
                              {43, code(Target::MidiLock)},      {44, code(Target::Panic)}};
    for (const auto& [number, code] : buttons)
        p.bindings.push_back({2, 1, 1, number, 0, code, 2, 0, 1});
    return p;
}

// Only the two macro targets are continuous. Every other target is discrete: it is queued in
// order, and a zero value is dropped unless its binding sets anyValue.
bool isContinuous(std::int32_t target)
{
    return target == code(Target::VoiceMacro) || target == code(Target::FxMacro);
}
} // namespace

const ControllerProfile* miniLab3Profile()
{
    // A function-local static is built once on first call, and that first call is thread-safe by
    // the language rules. The returned pointer stays valid for the program's lifetime.
    static const ControllerProfile profile = buildMiniLab3();
    return &profile;
}

const ControllerProfile* launchControlXl3Profile()
{
    static const ControllerProfile profile = buildLaunchControlXl3();
    return &profile;
}

const ControllerProfile* matchFactoryProfile(const juce::String& deviceName)
{
    // The order is the match order. A device name containing both match texts gets the MiniLab
    // profile.
    static const std::array<const ControllerProfile*, 2> profiles{miniLab3Profile(),
                                                                  launchControlXl3Profile()};
    for (const auto* p : profiles)
        if (deviceName.containsIgnoreCase(juce::String(p->deviceMatch)))
            return p;
    return nullptr;
}

template <int Size>
bool ControllerRouter::Queue<Size>::push(const Entry& entry)
{
    // With one item requested and the FIFO full, both block sizes are 0 and the entry is dropped.
    // The write is committed when scope is destroyed at return, after the slot is filled, so the
    // reader never sees a half-written entry.
    const auto scope = fifo.write(1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;
    slots[static_cast<std::size_t>(scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = entry;
    return true;
}

template <int Size>
template <class Deliver>
void ControllerRouter::Queue<Size>::drain(Deliver&& deliver)
{
    // The loop also delivers entries pushed while earlier ones were being handed over.
    while (fifo.getNumReady() > 0)
    {
        Entry entry;
        {
            const auto scope = fifo.read(1);
            entry =
                slots[static_cast<std::size_t>(scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
        }
        deliver(entry);
    }
}

ControllerRouter::ControllerRouter(int routerId, const ControllerProfile* deviceProfile)
    : profile(deviceProfile), id(routerId)
{
    // A null profile gives zero-length per-binding arrays. make_unique value-initialises the
    // atomics to zero.
    const auto bindings = profile != nullptr ? profile->bindings.size() : 0;
    moves.assign(bindings, 0);
    latest = std::make_unique<std::atomic<std::uint64_t>[]>(bindings);
    delivered.assign(bindings, 0);
}

void ControllerRouter::pass(host::MidiEventQueue* target, const juce::MidiMessage& message)
{
    if (target != nullptr)
        target->push(message);
}

void ControllerRouter::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    // A null target makes pass drop the message.
    auto* target = forward.load(std::memory_order_acquire);
    if (profile == nullptr)
        return pass(target, message);

    // type 0 stands for a note and 1 for a controller, matching a binding's messageType.
    int type = 0, number = 0, value = 0;
    bool release = false;
    if (message.isController())
    {
        type = 1;
        number = message.getControllerNumber();
        value = message.getControllerValue();
    }
    else if (message.isNoteOnOrOff())
    {
        number = message.getNoteNumber();
        value = message.getVelocity();
        release = message.isNoteOff(); // a note on with velocity 0 counts as a release
    }
    else
        return pass(target, message);

    const auto& bindings = profile->bindings;
    const int channel = message.getChannel();
    // The first binding with the same type, channel and number wins; later duplicates are never
    // reached.
    for (std::size_t i = 0; i < bindings.size(); ++i)
    {
        const ControlBinding& b = bindings[i];
        if (b.messageType != type || b.channel != channel || b.number != number)
            continue;
        // Bound messages never reach the plugins, whether or not they become actions.
        if (release)
            return;
        const bool continuous = isContinuous(b.target);
        // A discrete control's zero value, such as a button let go, is swallowed rather than acted
        // on.
        if (!continuous && value == 0 && b.anyValue == 0)
            return;
        enqueue({id, static_cast<std::int32_t>(i), b.target, b.controlKind, b.valueMode, b.index, value},
                !continuous);
        scheduleFlush();
        return;
    }
    pass(target, message);
}

void ControllerRouter::enqueue(const Action& action, bool discrete)
{
    if (discrete)
    {
        discreteQueue.push({action, 0});
        return;
    }
    const auto binding = static_cast<std::size_t>(action.bindingIndex);
    // An index outside the profile, which is only possible through a direct call, has no latest
    // slot. It is queued with sequence 0, and deliverContinuous_ never filters it.
    if (binding >= moves.size())
    {
        continuousQueue.push({action, 0});
        return;
    }
    // Example: the third move of binding 5 with value 64 stores (3 << 32) | 64. This happens
    // before the push, so the value stays even when the push fails.
    const auto sequence = ++moves[binding];
    latest[binding].store((std::uint64_t{sequence} << 32) | static_cast<std::uint32_t>(action.value),
                          std::memory_order_release);
    continuousQueue.push({action, sequence});
}

void ControllerRouter::scheduleFlush()
{
    // exchange returns the old flag, so only the first message of a burst posts a call. callAsync
    // allocates, which is the one allocation per burst.
    if (flushPending.exchange(true))
        return;
    juce::MessageManager::callAsync(
        [weak = weak_from_this()]
        {
            if (auto router = weak.lock())
                router->flush();
        });
}

void ControllerRouter::deliverContinuous_(const Entry& entry)
{
    const auto binding = static_cast<std::size_t>(entry.action.bindingIndex);
    if (binding < delivered.size())
    {
        // Already overtaken by a later value delivered from the latest store: skip the stale move.
        if (static_cast<std::int32_t>(entry.sequence - delivered[binding]) <= 0)
            return;
        delivered[binding] = entry.sequence;
    }
    onAction(entry.action);
}

void ControllerRouter::flush()
{
    // The flag is cleared before draining, so a message that arrives mid-flush posts a new call
    // instead of waiting unseen.
    flushPending.store(false);
    if (!onAction)
    {
        discreteQueue.drain([](const Entry&) {});
        continuousQueue.drain([](const Entry&) {});
        // Without a handler, delivered catches up to latest, so moves from that time are not
        // replayed once a handler is set.
        for (std::size_t b = 0; b < delivered.size(); ++b)
            delivered[b] = static_cast<std::uint32_t>(latest[b].load(std::memory_order_acquire) >> 32);
        return;
    }
    // Discrete actions all go before continuous ones, so the order between the two kinds is not
    // kept.
    discreteQueue.drain([this](const Entry& entry) { onAction(entry.action); });
    continuousQueue.drain([this](const Entry& entry) { deliverContinuous_(entry); });

    // Moves the full queue dropped: their binding's last value still arrives.
    for (std::size_t b = 0; b < delivered.size(); ++b)
    {
        // Example: packed (9 << 32) | 100 with delivered at 7 sends value 100 once and sets
        // delivered to 9. profile is non-null here because delivered is empty without one.
        const auto packed = latest[b].load(std::memory_order_acquire);
        const auto sequence = static_cast<std::uint32_t>(packed >> 32);
        if (static_cast<std::int32_t>(sequence - delivered[b]) <= 0)
            continue;
        const auto& binding = profile->bindings[b];
        delivered[b] = sequence;
        onAction({id, static_cast<std::int32_t>(b), binding.target, binding.controlKind, binding.valueMode,
                  binding.index, static_cast<std::int32_t>(packed & 0xffffffffu)});
    }
}

} // namespace vren::app
