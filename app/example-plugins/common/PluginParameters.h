#pragma once

// JUCE parameters made from ParameterDefinition tables, and factory programs applied to them. Message thread.

#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <span>
#include <vector>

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

/** A percentage parameter's value as a fraction. */
inline float percent(float value)
{
    return value * 0.01f;
}

/** The smoother's next numSamples values, one per sample, into values (sized by the caller). */
template <typename Smoother>
void fill(std::vector<float>& values, Smoother& smoother, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        values[static_cast<std::size_t>(i)] = smoother.getNextValue();
}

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
