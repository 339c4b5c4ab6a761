#pragma once

// The parameters and factory programs of an example plugin, as plain data: the plugin builds its JUCE
// parameters and applies its programs from these tables, and tests read the same tables to know what a
// program must set. No JUCE here.

#include <initializer_list>
#include <string_view>

namespace olvar::examples
{

/** What a parameter's plain value measures; decides its label and how its value is written. */
enum class Unit
{
    none,
    hertz,
    milliseconds,
    percent,
    decibels,
    semitones,
    cents
};

/** One automatable parameter. A choice parameter has choices (its plain value is the index); any other
    is a float from minimum to maximum, skewed so that centre sits in the middle of the control (centre
    0: linear), stepped by interval (0: continuous). */
struct ParameterDefinition
{
    std::string_view id;
    std::string_view name;
    Unit unit = Unit::none;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    float centre = 0.0f;
    float interval = 0.0f;
    std::initializer_list<const char*> choices = {};

    bool isChoice() const noexcept { return choices.size() > 0; }
};

/** One value a program sets, in the parameter's plain units. */
struct ProgramSetting
{
    std::string_view id;
    float value = 0.0f;
};

/** A factory program: every parameter it does not name returns to its default. */
struct FactoryProgram
{
    std::string_view name;
    std::initializer_list<ProgramSetting> settings;
};

/** The plain value program gives the parameter: its setting, or the parameter's default. */
inline float programValue(const FactoryProgram& program, const ParameterDefinition& parameter) noexcept
{
    for (const auto& setting : program.settings)
        if (setting.id == parameter.id)
            return setting.value;
    return parameter.defaultValue;
}

} // namespace olvar::examples
