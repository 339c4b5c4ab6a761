#pragma once

// What both example plugins keep the same way: their parameters made from a definition table, their factory
// programs, their state (the parameters and the current program) and the host's generic editor.

#include "PluginParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <span>

namespace olvar::examples
{

/** A plugin made of a parameter table and factory programs. The plugin itself renders; this answers what a
    host saves, recalls and shows. The tables must outlive it (they are the plugins' static tables). */
class ProgramProcessor : public juce::AudioProcessor
{
public:
    /** stateType names the parameter tree in saved states ("OlvarBloom"). */
    ProgramProcessor(const BusesProperties& buses, const juce::Identifier& stateType,
                     std::span<const ParameterDefinition> definitions,
                     std::span<const FactoryProgram> programs);

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    /** Message thread: a program sets every parameter (its own values, defaults for the rest). */
    int getNumPrograms() override { return static_cast<int>(programs.size()); }
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int size) override;

protected:
    juce::AudioProcessorValueTreeState parameters;

private:
    std::span<const ParameterDefinition> definitions;
    std::span<const FactoryProgram> programs;
    int currentProgram = 0;
};

} // namespace olvar::examples
