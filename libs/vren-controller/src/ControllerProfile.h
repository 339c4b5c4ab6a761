#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vren::controller
{

// A factory profile: which notes and control changes of a known controller are bound to rack functions.
// Routing reads only deviceMatch and bindings; the rest describes the hardware.

enum class ControllerRole : std::int32_t
{
    Keyboard = 0,
    Control = 1,
};

struct SurfaceDefinition
{
    std::int32_t id = 0;
    std::string name;
    std::vector<ControllerRole> roles;
    std::int32_t controlKind = 0; // 2 pads and buttons, 0 keys, knobs, encoders and faders
};

struct ControlBinding
{
    std::int32_t surface = 0;
    std::int32_t messageType = 0; // 0 note, 1 control change
    std::int32_t channel = 1;
    std::int32_t number = 0;
    std::int32_t valueMode = 0;
    std::int32_t target = 0;
    std::int32_t controlKind = 0;
    std::int32_t index = 0;
    std::int32_t anyValue = 0; // 1: a value of 0 still triggers the target

    friend bool operator==(const ControlBinding&, const ControlBinding&) = default;
};

struct ControllerProfile
{
    std::string id;
    std::string displayName;
    std::string deviceMatch;
    std::vector<ControllerRole> roles;
    std::vector<SurfaceDefinition> surfaces;
    std::vector<ControlBinding> bindings; // the first match wins
};

/** What a binding drives: the target codes a profile's bindings and a router's actions carry.
    VoiceMacro and FxMacro are continuous; the rest are discrete. */
enum class Target : std::int32_t
{
    SelectTrack = 0,
    VoiceMacro = 1,
    FxMacro = 2,
    PreviousTrack = 3,
    NextTrack = 4,
    PreviousSlot = 5,
    NextSlot = 6,
    RailEntry = 7,
    Mute = 8,
    Solo = 9,
    MidiLock = 10,
    Panic = 11,
};

/** The code stored in a binding or an action for the target. */
constexpr std::int32_t code(Target target) noexcept
{
    return static_cast<std::int32_t>(target);
}

} // namespace vren::controller
