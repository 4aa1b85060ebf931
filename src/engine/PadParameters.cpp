/*
 * Builds the full list of plugin parameters, pad by pad, and supplies the conversions between
 * their values and the text the host shows. Each continuous parameter is described once by a
 * FloatSpec and instantiated for every pad, while switches and reserved entries go through
 * makeSwitch. Pan and tone are stored under the reserved0 and reserved1 identifiers, and
 * positionInPad applies the same mapping when it looks up a name.
 */
#include "engine/PadParameters.h"
#include "engine/AudioParameterBoolNonAutomatable.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"

namespace korvel
{

namespace
{
using StringFromValue = std::function<juce::String (float, int)>;
using ValueFromString = std::function<float (const juce::String&)>;

struct FloatSpec
{
    // Held by reference, so the identifier must outlive the spec.
    const juce::Identifier& name;
    const char* suffix;
    float min, max, defaultValue;
    juce::String (*toText) (float);
    float (*fromText) (const juce::String&);
};

float panFromText (const juce::String& t) { return (float) textToPan (t); }
juce::String panText (float v) { return panToText ((double) v); }

std::unique_ptr<juce::RangedAudioParameter> makeFloat (int pad, const FloatSpec& definition)
{
    // The lambdas copy the plain function pointers rather than the spec, because the parameters
    // live on after the specs in createParameterLayout are gone.
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withLabel ({})
                          .withCategory (juce::AudioProcessorParameter::genericParameter)
                          .withStringFromValueFunction ([f = definition.toText] (float v, int) { return f (v); })
                          .withValueFromStringFunction ([f = definition.fromText] (const juce::String& t) { return f (t); });

    // Pads count from 0 in the identifier but from 1 in the visible name, so pad 0 shows "1:
    // Volume". An interval of 0 leaves the value unstepped and a skew of 1 keeps the range linear.
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { parameterId (pad, definition.name), 1 }, juce::String (pad + 1) + definition.suffix,
        juce::NormalisableRange<float> (definition.min, definition.max, 0.0f, 1.0f), definition.defaultValue, attributes);
}

std::unique_ptr<juce::RangedAudioParameter> makeSwitch (int pad, const juce::Identifier& name, const char* suffix)
{
    return std::make_unique<AudioParameterBoolNonAutomatable> (juce::ParameterID { parameterId (pad, name), 1 },
                                                               juce::String (pad + 1) + suffix, false);
}
} // namespace

juce::String PadParameters::volumeToText (float dB)
{
    // The bottom of the range is shown as silence instead of a number.
    if (dB <= -60.0f)
        return "-INF dB";
    // Only the plus sign is added by hand, since negative numbers bring their own: 3 gives "+3.0
    // dB" and -3 gives "-3.0 dB".
    return (dB >= 0.0f ? "+" : "") + juce::String (dB, 1) + " dB";
}

float PadParameters::textToVolume (const juce::String& t)
{
    // The number is read from the start of the text and a trailing unit is ignored, so "-12 dB"
    // gives -12. Typed values beyond the range are clamped, so "20" gives 6.
    return juce::jlimit (-60.0f, 6.0f, (float) t.getDoubleValue());
}

juce::String PadParameters::macroToText (float value)
{
    // The centre 0.5 reads as 0%, so 0 gives -100%, 0.75 gives 50% and 1 gives 100%.
    return juce::String (juce::roundToInt ((value - 0.5f) * 200.0f)) + "%";
}

float PadParameters::textToMacro (const juce::String& t)
{
    // Inverse of macroToText: "50%" becomes 50 / 200 + 0.5 = 0.75. Clamping before the division
    // keeps the result within 0 to 1.
    return juce::jlimit (-100.0f, 100.0f, (float) t.getDoubleValue()) / 200.0f + 0.5f;
}

juce::String PadParameters::compressionToText (float value)
{
    return juce::String (juce::roundToInt (value * 100.0f)) + "%";
}

float PadParameters::textToCompression (const juce::String& t)
{
    // "35%" gives 0.35, and anything above 100 gives 1.
    return juce::jlimit (0.0f, 100.0f, (float) t.getDoubleValue()) / 100.0f;
}

juce::String PadParameters::tuningToText (float cents)
{
    // The text is rounded to whole cents, so reading it back loses any fraction.
    return juce::String (juce::roundToInt (cents)) + " ct";
}

float PadParameters::textToTuning (const juce::String& t)
{
    return juce::jlimit (-1200.0f, 1200.0f, (float) t.getDoubleValue());
}

int PadParameters::positionInPad (const juce::Identifier& name)
{
    // The first eight entries follow the order in which createParameterLayout adds a pad's
    // parameters, so a change to one must be made in the other.
    static const juce::Identifier* order[] = { &Keys::volume,    &Keys::shape,     &Keys::compression,
                                               &Keys::tuning,    &Keys::mute,      &Keys::solo,
                                               &Keys::reserved0, &Keys::reserved1, &Keys::reserved2,
                                               &Keys::reserved3, &Keys::reserved4, &Keys::reserved5 };
    // Pan therefore yields position 6 and tone 7, the same as their stored names. A name not in
    // the table gives -1.
    const auto& stored = name == Keys::pan ? Keys::reserved0 : name == Keys::tone ? Keys::reserved1 : name;
    for (int i = 0; i < (int) std::size (order); ++i)
        if (*order[i] == stored)
            return i;
    return -1;
}

PadParameters::ParameterList PadParameters::createParameterLayout()
{
    const FloatSpec volume { Keys::volume, ": Volume", -60.0f, 6.0f, 0.0f, volumeToText, textToVolume };
    const FloatSpec shape { Keys::shape, ": Shape", 0.0f, 1.0f, 0.5f, macroToText, textToMacro };
    const FloatSpec compression { Keys::compression, ": Compression", 0.0f, 1.0f, 0.0f, compressionToText,
                                  textToCompression };
    const FloatSpec tuning { Keys::tuning, ": Tuning", -1200.0f, 1200.0f, 0.0f, tuningToText, textToTuning };
    // The identifier is the reserved one while the visible name is Pan. Its range is -50 to 50
    // with 0 as the centre, unlike the 0 to 1 range of tone.
    const FloatSpec pan { Keys::reserved0, ": Pan", -50.0f, 50.0f, 0.0f, panText, panFromText };
    const FloatSpec tone { Keys::reserved1, ": Tone", 0.0f, 1.0f, 0.5f, macroToText, textToMacro };

    ParameterList list;
    list.reserve ((size_t) ParameterIds::numParameters);

    // All parameters of one pad are added before those of the next, which keeps each pad's block
    // contiguous in the list.
    for (int pad = 0; pad < ParameterIds::numPads; ++pad)
    {
        list.push_back (makeFloat (pad, volume));
        list.push_back (makeFloat (pad, shape));
        list.push_back (makeFloat (pad, compression));
        list.push_back (makeFloat (pad, tuning));
        list.push_back (makeSwitch (pad, Keys::mute, ": Mute"));
        list.push_back (makeSwitch (pad, Keys::solo, ": Solo"));
        list.push_back (makeFloat (pad, pan));
        list.push_back (makeFloat (pad, tone));
        for (auto& reserved : ParameterIds::reservedParameterNames())
            list.push_back (makeSwitch (pad, reserved, ": (reserved)"));
    }
    return list;
}

} // namespace korvel
