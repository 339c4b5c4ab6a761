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

/** Targets a binding can drive. VoiceMacro and FxMacro are continuous; the rest are discrete. */
namespace target
{
inline constexpr std::int32_t selectTrack = 0;
inline constexpr std::int32_t voiceMacro = 1;
inline constexpr std::int32_t fxMacro = 2;
inline constexpr std::int32_t previousTrack = 3;
inline constexpr std::int32_t nextTrack = 4;
inline constexpr std::int32_t previousSlot = 5;
inline constexpr std::int32_t nextSlot = 6;
inline constexpr std::int32_t railEntry = 7;
inline constexpr std::int32_t mute = 8;
inline constexpr std::int32_t solo = 9;
inline constexpr std::int32_t midiLock = 10;
inline constexpr std::int32_t panic = 11;
} // namespace target

} // namespace vren::controller
