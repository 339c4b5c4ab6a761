/*
 * Defines the synthesizer's parameter table and its factory programs as constant data.
 * param::Index gives each definition's position in parameterDefinitions, so the enum and the array
 * must list parameters in the same order, and param::count sizes the array. Wave choices are plain
 * values 0 to 3, and their order matches both waveNames and wave::Index. Factory programs name
 * parameters by ID string rather than by index, so for velocity sensitivity and stereo spread they
 * use the IDs "velocity" and "spread", not the enum names.
 */
#pragma once

// Olvar Bloom's parameters and factory programs (plain units; see ParameterTable.h).

#include "ParameterTable.h"

#include <array>

namespace olvar::bloom
{

using examples::FactoryProgram;
using examples::ParameterDefinition;
using examples::Unit;

/** Positions in parameterDefinitions, which is in this order. */
namespace param
{
// A parameter can only be added or moved by changing this enum and parameterDefinitions together,
// because the processor's value() reads the raw table through this index.
enum Index : int
{
    osc1Wave,
    pulseWidth,
    osc2Wave,
    osc2Semitones,
    osc2Detune,
    osc2Level,
    cutoff,
    resonance,
    envelopeAmount,
    keyTracking,
    filterAttack,
    filterDecay,
    filterSustain,
    filterRelease,
    ampAttack,
    ampDecay,
    ampSustain,
    ampRelease,
    velocitySensitivity,
    stereoSpread,
    glide,
    outputGain,
    // Not a parameter: it equals the number of entries above (22) and sizes parameterDefinitions
    // and the processor's table of raw values.
    count
};
} // namespace param

// Both oscillator choice parameters share this list. Index 0 is Saw, matching wave::saw, and index
// 3 is Sine, the top of their 0..3 range.
inline const std::initializer_list<const char*> waveNames{"Saw", "Square", "Triangle", "Sine"};

// The envelope times start above zero: a 1 ms attack and a 5 ms release are the shortest ramps that
// never click.
inline const std::array<ParameterDefinition, param::count> parameterDefinitions{{
    {"osc1Wave", "Osc 1 Wave", Unit::none, 0, 3, 0, 0, 1, waveNames},
    {"pulseWidth", "Pulse Width", Unit::percent, 5, 95, 50},
    {"osc2Wave", "Osc 2 Wave", Unit::none, 0, 3, 0, 0, 1, waveNames},
    {"osc2Semitones", "Osc 2 Tune", Unit::semitones, -24, 24, 0, 0, 1},
    {"osc2Detune", "Osc 2 Detune", Unit::cents, -50, 50, 7},
    {"osc2Level", "Osc 2 Level", Unit::percent, 0, 100, 50},
    {"cutoff", "Cutoff", Unit::hertz, 20, 20000, 4000, 1000},
    {"resonance", "Resonance", Unit::percent, 0, 100, 20},
    {"envelopeAmount", "Filter Env Amount", Unit::percent, -100, 100, 30},
    {"keyTracking", "Key Tracking", Unit::percent, 0, 100, 50},
    {"filterAttack", "Filter Attack", Unit::milliseconds, 1, 10000, 5, 500},
    {"filterDecay", "Filter Decay", Unit::milliseconds, 5, 10000, 400, 500},
    {"filterSustain", "Filter Sustain", Unit::percent, 0, 100, 30},
    {"filterRelease", "Filter Release", Unit::milliseconds, 5, 15000, 300, 800},
    {"ampAttack", "Amp Attack", Unit::milliseconds, 1, 10000, 5, 500},
    {"ampDecay", "Amp Decay", Unit::milliseconds, 5, 10000, 300, 500},
    {"ampSustain", "Amp Sustain", Unit::percent, 0, 100, 80},
    {"ampRelease", "Amp Release", Unit::milliseconds, 5, 15000, 250, 800},
    {"velocity", "Velocity Sensitivity", Unit::percent, 0, 100, 60},
    {"spread", "Stereo Spread", Unit::percent, 0, 100, 40},
    {"glide", "Glide", Unit::milliseconds, 0, 2000, 0, 200},
    {"outputGain", "Output Gain", Unit::decibels, -48, 6, -6, 0, 0.1f},
}};

// Sizes the processor's voice array and its table of pan positions, so both hold exactly this many
// entries.
inline constexpr int voiceCount = 12;

/** The plain values of the wave choices, in the order of waveNames. */
namespace wave
{
// Factory programs store these values for osc1Wave and osc2Wave, and the voice's oscillator
// switches on them. Any value other than saw, square or triangle renders a sine.
enum Index : int
{
    saw,
    square,
    triangle,
    sine
};
} // namespace wave

// Ten programs, each a name and a list of parameter ID and plain value pairs. Values use the
// parameters' own units, so cutoff 1400 means 1400 Hz and ampAttack 700 means 700 ms, and they
// should stay inside each definition's range (glide 0..2000, for example). Init Saw lists nothing,
// and osc1Wave's default of 0 is already wave::saw.
inline const std::array<FactoryProgram, 10> factoryPrograms{{
    {"Init Saw", {}},
    {"Warm Pad",
     {{"osc1Wave", wave::saw},
      {"osc2Wave", wave::saw},
      {"osc2Detune", 12},
      {"osc2Level", 70},
      {"cutoff", 1400},
      {"resonance", 15},
      {"envelopeAmount", 25},
      {"filterAttack", 900},
      {"filterDecay", 2000},
      {"filterSustain", 60},
      {"filterRelease", 2000},
      {"ampAttack", 700},
      {"ampDecay", 1500},
      {"ampSustain", 85},
      {"ampRelease", 2200},
      {"velocity", 30},
      {"spread", 85},
      {"outputGain", -9}}},
    {"Pluck",
     {{"osc1Wave", wave::square}, {"pulseWidth", 35},     {"osc2Wave", wave::saw}, {"osc2Semitones", 12},
      {"osc2Detune", 3},          {"osc2Level", 30},      {"cutoff", 500},         {"resonance", 35},
      {"envelopeAmount", 75},     {"keyTracking", 70},    {"filterAttack", 1},     {"filterDecay", 220},
      {"filterSustain", 0},       {"filterRelease", 200}, {"ampAttack", 1},        {"ampDecay", 450},
      {"ampSustain", 0},          {"ampRelease", 300},    {"velocity", 80},        {"spread", 50}}},
    {"Brass",
     {{"osc1Wave", wave::saw},
      {"osc2Wave", wave::saw},
      {"osc2Detune", -8},
      {"osc2Level", 55},
      {"cutoff", 900},
      {"resonance", 10},
      {"envelopeAmount", 55},
      {"filterAttack", 60},
      {"filterDecay", 600},
      {"filterSustain", 45},
      {"filterRelease", 250},
      {"ampAttack", 30},
      {"ampDecay", 400},
      {"ampSustain", 85},
      {"ampRelease", 220},
      {"velocity", 70},
      {"spread", 30}}},
    {"Deep Bass",
     {{"osc1Wave", wave::saw},
      {"osc2Wave", wave::square},
      {"osc2Semitones", -12},
      {"osc2Detune", 0},
      {"osc2Level", 60},
      {"cutoff", 300},
      {"resonance", 30},
      {"envelopeAmount", 45},
      {"keyTracking", 30},
      {"filterAttack", 1},
      {"filterDecay", 300},
      {"filterSustain", 20},
      {"ampAttack", 2},
      {"ampDecay", 600},
      {"ampSustain", 70},
      {"ampRelease", 120},
      {"spread", 0},
      {"glide", 40},
      {"outputGain", -4}}},
    {"Hollow Lead",
     {{"osc1Wave", wave::square},
      {"pulseWidth", 22},
      {"osc2Wave", wave::triangle},
      {"osc2Semitones", 7},
      {"osc2Level", 35},
      {"cutoff", 2500},
      {"resonance", 45},
      {"envelopeAmount", 20},
      {"keyTracking", 80},
      {"ampAttack", 8},
      {"ampSustain", 90},
      {"ampRelease", 180},
      {"spread", 20},
      {"glide", 90}}},
    {"Glass Keys",
     {{"osc1Wave", wave::triangle},
      {"osc2Wave", wave::sine},
      {"osc2Semitones", 19},
      {"osc2Detune", 2},
      {"osc2Level", 45},
      {"cutoff", 6000},
      {"resonance", 5},
      {"envelopeAmount", 10},
      {"ampAttack", 2},
      {"ampDecay", 1800},
      {"ampSustain", 25},
      {"ampRelease", 900},
      {"velocity", 85},
      {"spread", 60}}},
    {"Slow Strings",
     {{"osc1Wave", wave::saw},
      {"osc2Wave", wave::saw},
      {"osc2Detune", 18},
      {"osc2Level", 80},
      {"cutoff", 3000},
      {"resonance", 5},
      {"envelopeAmount", 0},
      {"ampAttack", 1500},
      {"ampDecay", 2000},
      {"ampSustain", 90},
      {"ampRelease", 3000},
      {"velocity", 40},
      {"spread", 100},
      {"outputGain", -10}}},
    {"Soft Sine",
     {{"osc1Wave", wave::sine},
      {"osc2Wave", wave::sine},
      {"osc2Semitones", 12},
      {"osc2Detune", 0},
      {"osc2Level", 15},
      {"cutoff", 12000},
      {"resonance", 0},
      {"envelopeAmount", 0},
      {"ampAttack", 15},
      {"ampDecay", 800},
      {"ampSustain", 70},
      {"ampRelease", 600},
      {"spread", 30}}},
    {"Resonant Sweep",
     {{"osc1Wave", wave::saw},
      {"osc2Wave", wave::square},
      {"pulseWidth", 40},
      {"osc2Detune", 5},
      {"osc2Level", 40},
      {"cutoff", 200},
      {"resonance", 80},
      {"envelopeAmount", 90},
      {"filterAttack", 1200},
      {"filterDecay", 3000},
      {"filterSustain", 40},
      {"filterRelease", 1500},
      {"ampAttack", 20},
      {"ampSustain", 90},
      {"ampRelease", 800},
      {"spread", 70},
      {"outputGain", -9}}},
}};

} // namespace olvar::bloom
