#pragma once

#include "JucePluginHost.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace olvar::testing
{

/** Collects every log line while it exists. */
class CapturingLogger : public juce::Logger
{
public:
    CapturingLogger() : previous(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger(previous); }
    void logMessage(const juce::String& message) override { lines.push_back(message.toStdString()); }

    std::vector<std::string> lines;

private:
    juce::Logger* previous;
};

inline constexpr vren::core::SlotSelection voiceSlot{vren::core::SlotKind::Voice, 0};
inline vren::core::SlotSelection fxSlot(int i)
{
    return {vren::core::SlotKind::Fx, i};
}

/** Sets an environment variable for its lifetime (the fixtures read their quirks from it when created). */
struct ScopedVariable
{
    ScopedVariable(const char* variable, const char* value) : name(variable) { ::setenv(variable, value, 1); }
    ~ScopedVariable() { ::unsetenv(name); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    const char* name;
};

/** Loads a fixture bundle into a slot; fails the test when it does not load. */
inline void load(JucePluginHost& host, int track, const vren::core::SlotSelection& slot, const char* bundle)
{
    std::string name;
    std::vector<vren::core::ParameterDescriptor> descriptors;
    ASSERT_TRUE(host.loadSlotVst3(track, slot, juce::File(bundle), name, descriptors)) << bundle;
}

} // namespace olvar::testing
