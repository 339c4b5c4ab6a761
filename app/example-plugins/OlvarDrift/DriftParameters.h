/*
 * Holds the plugin's parameters and factory programs as constant data. param::Index names each row
 * of parameterDefinitions by its position, and the processor reads a parameter with
 * value(param::time), so the enum and the array must stay in the same order. Each definition row
 * gives id, name, unit, minimum, maximum and default, then optionally centre and interval.
 * Programs name parameters by id string, and any parameter a program leaves out gets its default
 * through programValue.
 */
#pragma once

// Olvar Drift's parameters and factory programs (plain units; see ParameterTable.h).

#include "ParameterTable.h"

#include <array>

namespace olvar::drift
{

using examples::FactoryProgram;
using examples::ParameterDefinition;
using examples::Unit;

/** Positions in parameterDefinitions, which is in this order. */
namespace param
{
enum Index : int
{
    time,
    feedback,
    tone,
    driftDepth,
    driftRate,
    pingPong,
    width,
    delayLevel,
    reverbSize,
    reverbDamping,
    reverbLevel,
    mix,
    output,
    // count sizes both parameterDefinitions and the processor's array of raw pointers, so a new
    // parameter needs an entry before count and a row at the same position.
    count
};
} // namespace param

// Both the time parameter's maximum and the length the processor passes to delay.prepare, so the
// lines always cover the top of the control.
inline constexpr float longestDelayMs = 2000.0f;
inline constexpr float deepestDriftMs = 8.0f;

inline const std::array<ParameterDefinition, param::count> parameterDefinitions{{
    {"time", "Delay Time", Unit::milliseconds, 10, longestDelayMs, 350, 300},
    {"feedback", "Feedback", Unit::percent, 0, 95, 35},
    {"tone", "Tone", Unit::hertz, 500, 20000, 5000, 4000},
    {"driftDepth", "Drift Depth", Unit::milliseconds, 0, deepestDriftMs, 1.5f},
    {"driftRate", "Drift Rate", Unit::hertz, 0.05f, 5, 0.4f, 0.6f},
    {"pingPong", "Ping-Pong", Unit::percent, 0, 100, 0},
    {"width", "Width", Unit::percent, 0, 100, 60},
    {"delayLevel", "Delay Level", Unit::percent, 0, 100, 80},
    {"reverbSize", "Reverb Size", Unit::percent, 0, 100, 55},
    {"reverbDamping", "Reverb Damping", Unit::percent, 0, 100, 45},
    {"reverbLevel", "Reverb Level", Unit::percent, 0, 100, 30},
    {"mix", "Mix", Unit::percent, 0, 100, 35},
    {"output", "Output", Unit::decibels, -24, 12, 0, 0, 0.1f},
}};

// The array size must equal the number of entries. Values are in plain units (feedback 12 means 12
// %). Init names nothing, so it returns every parameter to its default.
inline const std::array<FactoryProgram, 7> factoryPrograms{{
    {"Init", {}},
    {"Slapback",
     {{"time", 110},
      {"feedback", 12},
      {"tone", 7000},
      {"driftDepth", 0.3f},
      {"delayLevel", 90},
      {"reverbLevel", 5},
      {"mix", 30}}},
    {"Tape Echo",
     {{"time", 380},
      {"feedback", 55},
      {"tone", 2800},
      {"driftDepth", 2.5f},
      {"driftRate", 0.7f},
      {"delayLevel", 85},
      {"reverbLevel", 15},
      {"mix", 35}}},
    {"Ping-Pong",
     {{"time", 300},
      {"feedback", 60},
      {"tone", 6000},
      {"pingPong", 100},
      {"width", 100},
      {"delayLevel", 85},
      {"reverbLevel", 10},
      {"mix", 35}}},
    {"Wide Chorus",
     {{"time", 14},
      {"feedback", 10},
      {"tone", 12000},
      {"driftDepth", 4},
      {"driftRate", 0.8f},
      {"width", 100},
      {"delayLevel", 100},
      {"reverbLevel", 8},
      {"mix", 50}}},
    {"Dub Space",
     {{"time", 520},
      {"feedback", 78},
      {"tone", 1800},
      {"driftDepth", 1},
      {"driftRate", 0.2f},
      {"pingPong", 40},
      {"delayLevel", 80},
      {"reverbSize", 80},
      {"reverbLevel", 45},
      {"mix", 40}}},
    {"Big Hall",
     {{"time", 60},
      {"feedback", 0},
      {"delayLevel", 0},
      {"reverbSize", 92},
      {"reverbDamping", 30},
      {"reverbLevel", 100},
      {"width", 100},
      {"mix", 40}}},
}};

} // namespace olvar::drift
