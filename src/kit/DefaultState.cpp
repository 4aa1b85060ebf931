/*
 * Assembles a fresh state tree from an empty `sounds`, the built-in chromatic mapping and the
 * given parameters.
 */
#include "kit/DefaultState.h"
#include "kit/Keys.h"
#include "kit/MappingPresets.h"

namespace korvel
{

juce::ValueTree DefaultState::createChromaticMapping() { return MappingPresets::createChromaticMapping(); }

juce::ValueTree DefaultState::create (const juce::ValueTree& parameterBlock)
{
    juce::ValueTree state (Keys::state);
    state.appendChild (juce::ValueTree (Keys::sounds), nullptr);
    state.appendChild (createChromaticMapping(), nullptr);
    // A copy, since a tree node can have just one parent.
    state.appendChild (parameterBlock.isValid() ? parameterBlock.createCopy() : juce::ValueTree (Keys::parameters),
                       nullptr);
    return state;
}

} // namespace korvel
