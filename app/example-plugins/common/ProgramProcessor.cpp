/*
 * A base class for the example plugins. It builds an AudioProcessorValueTreeState from a parameter
 * table and offers a program table to the host as programs. Choosing a program applies its values
 * to every parameter, and the index of the current program is saved and restored along with the
 * state.
 */
#include "ProgramProcessor.h"

namespace olvar::examples
{

ProgramProcessor::ProgramProcessor(const BusesProperties& buses, const juce::Identifier& stateType,
                                   std::span<const ParameterDefinition> parameterTable,
                                   std::span<const FactoryProgram> programTable)
    : AudioProcessor(buses), parameters(*this, nullptr, stateType, makeParameterLayout(parameterTable)),
      definitions(parameterTable), programs(programTable)
{
}

juce::AudioProcessorEditor* ProgramProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}

void ProgramProcessor::setCurrentProgram(int index)
{
    // An index outside the table is ignored.
    if (index < 0 || index >= getNumPrograms())
        return;
    currentProgram = index;
    applyProgram(parameters, definitions, programs[static_cast<std::size_t>(index)]);
}

const juce::String ProgramProcessor::getProgramName(int index)
{
    if (index < 0 || index >= getNumPrograms())
        return {};
    const auto name = programs[static_cast<std::size_t>(index)].name;
    return juce::String::fromUTF8(name.data(), static_cast<int>(name.size()));
}

void ProgramProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    writeState(parameters, currentProgram, destination);
}

void ProgramProcessor::setStateInformation(const void* data, int size)
{
    const int program = readState(parameters, data, size);
    // readState has already replaced the parameters by now; the index is taken only when it is in
    // range.
    if (program >= 0 && program < getNumPrograms())
        currentProgram = program;
}

} // namespace olvar::examples
