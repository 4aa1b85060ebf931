/*
 * Passes id, name and default straight to JUCE's on/off parameter; what differs from it is the
 * isAutomatable() override in the class declaration.
 */
#include "engine/AudioParameterBoolNonAutomatable.h"

namespace korvel
{

AudioParameterBoolNonAutomatable::AudioParameterBoolNonAutomatable (const juce::ParameterID& parameterID,
                                                                    const juce::String& parameterName,
                                                                    bool defaultValue)
    : juce::AudioParameterBool (parameterID, parameterName, defaultValue)
{
}

} // namespace korvel
