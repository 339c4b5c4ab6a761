/*
 * Turns ParameterDefinition tables into JUCE parameters and moves state between the value tree and
 * the host. makeParameterLayout builds one parameter per row, with the range from rangeOf, text
 * written by textOf and a lambda that parses text back. applyProgram pushes a program's plain
 * values through each parameter's normalisation. writeState and readState add and strip a program
 * property on the saved tree, so the program index travels with the parameters.
 */
#include "PluginParameters.h"

#include <cmath>
#include <memory>

namespace olvar::examples
{

namespace
{
juce::String toJuce(std::string_view text)
{
    // The length is given explicitly because a string_view need not end in a null character.
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

juce::NormalisableRange<float> rangeOf(const ParameterDefinition& definition)
{
    juce::NormalisableRange<float> range(definition.minimum, definition.maximum, definition.interval);
    // The skew applies only when centre lies strictly inside the range. A centre equal to the
    // minimum, such as 0 on a 0..100 range, leaves the control linear.
    if (definition.centre > definition.minimum && definition.centre < definition.maximum)
        range.setSkewForCentre(definition.centre);
    return range;
}

// Fixed decimals that keep about three significant digits where the unit is fine-grained.
int decimalsFor(Unit unit, float value)
{
    const float size = std::abs(value);
    switch (unit)
    {
    case Unit::hertz:
    case Unit::milliseconds:
        // For example, 5.5 ms gives "5.50", 45 Hz gives "45.0" and 350 ms gives "350".
        return size < 10.0f ? 2 : (size < 100.0f ? 1 : 0);
    case Unit::decibels:
        return 1;
    case Unit::none:
        return 2;
    default:
        // Percent, semitones and cents are shown as whole numbers.
        return 0;
    }
}
} // namespace

juce::String labelOf(Unit unit)
{
    switch (unit)
    {
    case Unit::hertz:
        return "Hz";
    case Unit::milliseconds:
        return "ms";
    case Unit::percent:
        return "%";
    case Unit::decibels:
        return "dB";
    case Unit::semitones:
        return "st";
    case Unit::cents:
        return "ct";
    default:
        return {};
    }
}

juce::String textOf(Unit unit, float value)
{
    // JUCE writes a float with no decimals at full precision: whole numbers are rounded here.
    const int decimals = decimalsFor(unit, value);
    auto text = decimals == 0 ? juce::String(juce::roundToInt(value)) : juce::String(value, decimals);
    // Catches texts such as "-0.0" from small negatives: -0.004 dB becomes "0.0".
    if (text.getDoubleValue() == 0.0)
        return decimals == 0 ? "0" : juce::String(0.0, decimals);
    const bool signedUnit = unit == Unit::semitones || unit == Unit::cents || unit == Unit::decibels;
    // Only signed units above zero get a plus sign: 3 dB becomes "+3.0".
    return signedUnit && value > 0.0f ? "+" + text : text;
}

juce::AudioProcessorValueTreeState::ParameterLayout
makeParameterLayout(std::span<const ParameterDefinition> definitions)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& definition : definitions)
    {
        // 1 is the parameter's version hint for hosts.
        const juce::ParameterID id{toJuce(definition.id), 1};
        if (definition.isChoice())
        {
            juce::StringArray choices;
            for (const char* choice : definition.choices)
                choices.add(choice);
            layout.add(std::make_unique<juce::AudioParameterChoice>(
                id, toJuce(definition.name), choices, static_cast<int>(definition.defaultValue)));
            continue;
        }
        const auto unit = definition.unit;
        auto attributes =
            juce::AudioParameterFloatAttributes()
                .withLabel(labelOf(unit))
                .withStringFromValueFunction([unit](float value, int) { return textOf(unit, value); })
                .withValueFromStringFunction(
                    [](const juce::String& text)
                    { return text.retainCharacters("+-.0123456789").getFloatValue(); });
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            id, toJuce(definition.name), rangeOf(definition), definition.defaultValue, attributes));
    }
    return layout;
}

void applyProgram(juce::AudioProcessorValueTreeState& state, std::span<const ParameterDefinition> definitions,
                  const FactoryProgram& program)
{
    for (const auto& definition : definitions)
    {
        auto* parameter = state.getParameter(toJuce(definition.id));
        // Definitions with no matching parameter in the state are skipped.
        if (parameter == nullptr)
            continue;
        const float normalised = parameter->convertTo0to1(programValue(program, definition));
        // Each change is wrapped in its own gesture, so the host records it as a single edit.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(normalised);
        parameter->endChangeGesture();
    }
}

void writeState(juce::AudioProcessorValueTreeState& state, int program, juce::MemoryBlock& destination)
{
    auto tree = state.copyState();
    // The property goes on a copy, so the live state never carries it.
    tree.setProperty("program", program, nullptr);
    if (auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, destination);
}

int readState(juce::AudioProcessorValueTreeState& state, const void* data, int size)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(data, size);
    // Returns -1 when the data is not XML or has a different root type, before anything changes.
    if (xml == nullptr || !xml->hasTagName(state.state.getType()))
        return -1;
    auto tree = juce::ValueTree::fromXml(*xml);
    // A state without the property gives program 0.
    const int program = tree.getProperty("program", 0);
    // Stripped so the live state holds only parameters; writeState adds it again on each save.
    tree.removeProperty("program", nullptr);
    state.replaceState(tree);
    return program;
}

} // namespace olvar::examples
