#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace korvel
{

/** Builders of the fresh live tree. */
namespace DefaultState
{
/** The live `state`: empty `sounds`, the chromatic `mapping`, and a deep copy of the
    processor's parameter block. */
juce::ValueTree create (const juce::ValueTree& parameterBlock);

/** `mapping` with the chromatic preset; the same tree as the built-in chromatic preset. */
juce::ValueTree createChromaticMapping();
} // namespace DefaultState

inline juce::ValueTree createDefaultState (const juce::ValueTree& parameterBlock)
{
    return DefaultState::create (parameterBlock);
}

} // namespace korvel
