#pragma once

#include "common/Object.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvel
{

/** An on/off parameter the host may set but not automate (mute, solo, the reserved switches). */
class AudioParameterBoolNonAutomatable : public juce::AudioParameterBool, public Object
{
public:
    AudioParameterBoolNonAutomatable (const juce::ParameterID& parameterID, const juce::String& parameterName,
                                      bool defaultValue);

    bool isAutomatable() const override { return false; }
    juce::String getClassName() const override { return "AudioParameterBoolNonAutomatable"; }
};

} // namespace korvel
