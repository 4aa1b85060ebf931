#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace korvel
{

/** Pads, parameter names and ids: an id is the pad index in decimal, ":", and a
    parameter name; pan and tone are stored under reserved0 and reserved1. */
namespace ParameterIds
{
constexpr int numPads = 16;
constexpr int parametersPerPad = 12;
constexpr int numParameters = numPads * parametersPerPad;

/** shape, compression, tuning, volume, mute, solo, reserved0, reserved1 */
const std::array<juce::Identifier, 8>& mainParameterNames();
/** reserved2 … reserved5 */
const std::array<juce::Identifier, 4>& reservedParameterNames();
} // namespace ParameterIds

/** Composes an id; `pan` and `tone` map to `reserved0` and `reserved1`. No range check. */
juce::String parameterId (int pad, const juce::Identifier& name);

/** Splits an id into pad and name. Returns the null identifier unless the id has exactly
    two ":"-separated tokens, a decimal pad and one of the main parameter names. */
juce::Identifier parseParameterId (const juce::String& id, int* pad = nullptr);

/** All 192 ids, pad by pad: the main names in list order, then the reserved switches. */
juce::StringArray allParameterIds();

/** The four reserved switch ids of one pad; empty for pads 16 and above. */
juce::StringArray reservedParameterIds (unsigned int pad);

/** Pan position -50…50 as text: "C", or a rounded magnitude followed by L or R. */
juce::String panToText (double pan);

/** Reads a pan text back: "C" is 0, texts with L are negated, clamped to -50…50. */
double textToPan (const juce::String& text);

} // namespace korvel
