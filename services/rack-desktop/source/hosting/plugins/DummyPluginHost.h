#pragma once

#include "Commands.h"

#include <map>
#include <string>
#include <vector>

/** The placeholder plugin: a fixed set of eight parameters per slot kind, so a slot without a plugin
    still has a row to show. Message thread only. */
class DummyPluginHost : public vren::core::IPluginHost, public vren::core::IParameterSink
{
public:
    bool loadPlugin(const std::string& path) override;
    std::vector<vren::core::ParameterDescriptor> describeParameters() const override;
    float getParameter(const std::string& id) const override;
    void setParameter(const std::string& id, float value) override;
    std::string getState() const override;
    void setState(const std::string& state) override;
    void setParameterValue(int track, const vren::core::SlotSelection& slot, const std::string& paramId,
                           float value) override;

    /** Replaces the parameter set with the fabricated one of that kind (anything but Voice gets Fx's). */
    void fabricateFor(vren::core::SlotKind kind);

    std::string pluginPath;
    std::vector<vren::core::ParameterDescriptor> descriptors;
    std::map<std::string, float> values;
};
