#pragma once

#include "Rack.h"
#include "SnapshotPair.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vren::core
{

// The discrete intentions that change the rack. Structural edits (loading, removing, moving slots) are
// not commands: the application actions make them on the rack directly.

struct SelectTrack
{
    std::int32_t track = 0;
};

struct SelectVoiceSlot
{
};

struct CycleFxSlot
{
};

struct SelectFxSlot
{
    std::int32_t index = 0;
};

struct SelectPage
{
    std::int32_t page = 0;
};

struct SetParameter
{
    std::int32_t track = 0;
    SlotSelection slot;
    std::string paramId;
    float value = 0.0f;
};

struct SetBypass
{
    std::int32_t track = 0;
    SlotSelection slot;
    bool bypassed = false;
};

struct ToggleMuteTrack
{
    std::int32_t track = 0;
};

struct ToggleSoloTrack
{
    std::int32_t track = 0;
};

struct RequestMetadata
{
};

struct CaptureSnapshot
{
    SnapshotSlot slot = SnapshotSlot::A;
};

struct SetMorph
{
    float value = 0.0f;
};

// The alternatives' order is the tag order.
using Command =
    std::variant<SelectTrack, SelectVoiceSlot, CycleFxSlot, SelectFxSlot, SelectPage, SetParameter, SetBypass,
                 ToggleMuteTrack, ToggleSoloTrack, RequestMetadata, CaptureSnapshot, SetMorph>;

/** Receives every parameter value the controller sets, so that the live plugin follows.
    Called for slots without a plugin and ids that match nothing too: implementations then do nothing. */
class IParameterSink
{
public:
    virtual ~IParameterSink() = default;
    virtual void setParameterValue(int track, const SlotSelection& slot, const std::string& paramId,
                                   float value) = 0;
};

/** One plugin instance, as the rack model sees it. */
class IPluginHost
{
public:
    virtual ~IPluginHost() = default;
    virtual bool loadPlugin(const std::string& path) = 0;
    virtual std::vector<ParameterDescriptor> describeParameters() const = 0;
    virtual float getParameter(const std::string& id) const = 0;
    virtual void setParameter(const std::string& id, float value) = 0;
    virtual std::string getState() const = 0;
    virtual void setState(const std::string& state) = 0;
};

} // namespace vren::core
