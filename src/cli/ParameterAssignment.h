#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvel
{

/** One "ID=VALUE" of the command line: a pad parameter and the value to give it. The id
    is a parameter id ("3:volume"; "pan" and "tone" stand for the names they are stored
    under). The value is a plain number in the parameter's real range ("-6" dB, "0.75"
    shape, "-20" pan, "1" for on) or the parameter's text form ("-6 dB", "50%", "20L",
    "C", "-INF", "100 ct", "on"), which is clamped to the range as the plug-in clamps
    typed texts. */
class ParameterAssignment
{
public:
    /** False, with the reason in `error`, for an unknown id or a value that is out of range
        or not a form the parameter reads. */
    bool parse (const juce::String& assignment, juce::AudioProcessorValueTreeState& parameters, juce::String& error);

    /** Sets the parameter as a host would. */
    void apply (juce::AudioProcessorValueTreeState& parameters) const;

    const juce::String& getId() const noexcept { return id; }
    float getValue() const noexcept { return value; }

private:
    static juce::String canonicalId (const juce::String& text);
    static bool isTextForm (const juce::Identifier& name, const juce::String& text);

    juce::String id;
    float value = 0.0f;
};

} // namespace korvel
