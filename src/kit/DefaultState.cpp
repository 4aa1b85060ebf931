#include "kit/DefaultState.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"

namespace korvel
{

juce::ValueTree DefaultState::createChromaticMapping()
{
    juce::ValueTree mapping (Keys::mapping);
    mapping.setProperty (Keys::preset, Keys::chromatic.toString(), nullptr);

    juce::ValueTree triggerMap (Keys::triggerMap);
    for (int pad = 0; pad < ParameterIds::numPads; ++pad)
    {
        juce::ValueTree item (Keys::item);
        item.setProperty (Keys::midiNote, 36 + pad, nullptr);
        item.setProperty (Keys::slot, pad, nullptr);
        triggerMap.appendChild (item, nullptr);
    }
    mapping.appendChild (triggerMap, nullptr);
    mapping.appendChild (juce::ValueTree (Keys::parameterMap), nullptr);
    return mapping;
}

juce::ValueTree DefaultState::create (const juce::ValueTree& parameterBlock)
{
    juce::ValueTree state (Keys::state);
    state.appendChild (juce::ValueTree (Keys::sounds), nullptr);
    state.appendChild (createChromaticMapping(), nullptr);
    state.appendChild (parameterBlock.isValid() ? parameterBlock.createCopy() : juce::ValueTree (Keys::parameters),
                       nullptr);
    return state;
}

} // namespace korvel
