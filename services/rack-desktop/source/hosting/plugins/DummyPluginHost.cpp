/*
 * Stands in for a real plugin host. fabricateFor fills a descriptor list and a value map from one
 * of two fixed tables of eight rows, and the getters and setters then read and write that map by
 * parameter id. Loading only records the path, and state saves as empty and is ignored on load, so
 * nothing here needs a plugin file to exist.
 */
#include "DummyPluginHost.h"

#include <array>

namespace
{
// One fabricated parameter: the id the value map is keyed by, the label used as both display and
// short name, and its starting value.
struct Row
{
    const char* id;
    const char* name;
    float value;
};

// This table serves every slot kind other than Voice, and its order is the order
// describeParameters reports.
constexpr std::array<Row, 8> fxRows{{{"fx.mix", "Mix", 0.35f},
                                     {"fx.time", "Time", 0.5f},
                                     {"fx.feedback", "Fbk", 0.4f},
                                     {"fx.tone", "Tone", 0.6f},
                                     {"fx.drive", "Drive", 0.2f},
                                     {"fx.width", "Width", 0.7f},
                                     {"fx.hicut", "Hi Cut", 0.8f},
                                     {"fx.locut", "Lo Cut", 0.1f}}};

constexpr std::array<Row, 8> voiceRows{{{"voice.cutoff", "Cutoff", 0.7f},
                                        {"voice.reso", "Reso", 0.2f},
                                        {"voice.oscmix", "Osc Mix", 0.5f},
                                        {"voice.attack", "Attack", 0.1f},
                                        {"voice.decay", "Decay", 0.3f},
                                        {"voice.sustain", "Sustain", 0.8f},
                                        {"voice.release", "Release", 0.4f},
                                        {"voice.macro1", "Macro 1", 0.0f}}};
} // namespace

bool DummyPluginHost::loadPlugin(const std::string& path)
{
    pluginPath = path;
    return true;
}

std::vector<vren::core::ParameterDescriptor> DummyPluginHost::describeParameters() const
{
    return descriptors;
}

float DummyPluginHost::getParameter(const std::string& id) const
{
    // An id that was never fabricated or set reads as 0, and reading never adds it to the map.
    const auto found = values.find(id);
    return found != values.end() ? found->second : 0.0f;
}

void DummyPluginHost::setParameter(const std::string& id, float value)
{
    // Any id is accepted, even one not among the descriptors; it then reads back through
    // getParameter but never appears in describeParameters.
    values[id] = value;
}

std::string DummyPluginHost::getState() const
{
    return {};
}

void DummyPluginHost::setState(const std::string&) {}

void DummyPluginHost::setParameterValue(int, const vren::core::SlotSelection&, const std::string& paramId,
                                        float value)
{
    // Track and slot are ignored: one map serves every slot.
    values[paramId] = value;
}

void DummyPluginHost::fabricateFor(vren::core::SlotKind kind)
{
    // Both are cleared first, so switching kind drops the values held under the other kind's ids;
    // each starts at its table value, e.g. voice.cutoff at 0.7.
    descriptors.clear();
    values.clear();
    for (const auto& row : kind == vren::core::SlotKind::Voice ? voiceRows : fxRows)
    {
        vren::core::ParameterDescriptor d;
        d.id = row.id;
        d.displayName = row.name;
        d.shortName = row.name;
        d.defaultValue = row.value;
        descriptors.push_back(std::move(d));
        values[row.id] = row.value;
    }
}
