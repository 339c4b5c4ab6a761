#pragma once

// JUCE parameters made from ParameterDefinition tables, and factory programs applied to them. Message thread.

#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <span>

namespace olvar::examples
{

/** The unit a host shows beside the value ("Hz", "ms", "%", "dB", "st", "ct"; empty for none). */
juce::String labelOf(Unit unit);

/** The value as a host shows it, without the unit: precision suited to the unit and the size. */
juce::String textOf(Unit unit, float value);

/** One JUCE parameter per definition, in order: choices become choice parameters, the rest floats with the
    definition's range, default, label and text. */
juce::AudioProcessorValueTreeState::ParameterLayout
makeParameterLayout(std::span<const ParameterDefinition> definitions);

/** Sets every parameter of definitions to what program gives it (its setting or its default), telling the
   host of each change. */
void applyProgram(juce::AudioProcessorValueTreeState& state, std::span<const ParameterDefinition> definitions,
                  const FactoryProgram& program);

/** The state of the parameters with the current program's index, as the plugin's state blob. */
void writeState(juce::AudioProcessorValueTreeState& state, int program, juce::MemoryBlock& destination);

/** Restores parameters written by writeState; returns the program index it held, or -1 when the data is
    not such a state (nothing changes then). */
int readState(juce::AudioProcessorValueTreeState& state, const void* data, int size);

/** Raw (plain-value) pointers of the parameters of definitions, in order, for the audio thread to read. */
template <std::size_t N>
std::array<std::atomic<float>*, N> rawValues(juce::AudioProcessorValueTreeState& state,
                                             const std::array<ParameterDefinition, N>& definitions)
{
    std::array<std::atomic<float>*, N> values{};
    for (std::size_t i = 0; i < N; ++i)
    {
        values[i] =
            state.getRawParameterValue(juce::String(definitions[i].id.data(), definitions[i].id.size()));
        jassert(values[i] != nullptr);
    }
    return values;
}

} // namespace olvar::examples
