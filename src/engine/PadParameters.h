#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace korvel
{

/** The twelve host-visible parameters of each of the sixteen pads: names, ranges, defaults
    and the texts shown for values. */
namespace PadParameters
{
using ParameterList = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

/** The 192 parameters in host order: pad 0 first, within a pad volume, shape,
    compression, tuning, mute, solo, pan, tone, then the four reserved switches. */
ParameterList createParameterLayout();

/** Host index of a parameter name within a pad (0…11), or -1. */
int positionInPad (const juce::Identifier& name);

juce::String volumeToText (float dB);
float textToVolume (const juce::String&);
juce::String macroToText (float value);
float textToMacro (const juce::String&);
juce::String compressionToText (float value);
float textToCompression (const juce::String&);
juce::String tuningToText (float cents);
float textToTuning (const juce::String&);
} // namespace PadParameters

inline PadParameters::ParameterList createParameterLayout()
{
    return PadParameters::createParameterLayout();
}

} // namespace korvel
