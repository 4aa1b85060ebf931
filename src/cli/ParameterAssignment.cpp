/*
 * Turns one "ID=VALUE" text into a parameter id and a value in the parameter's real range, and
 * sets that parameter on request. parse resolves the id against the given parameters and tries the
 * value as a plain number first, which must lie in range, and only then as display text, whose
 * form isTextForm checks before the parameter converts it. parse itself changes no parameter;
 * apply does that later from the stored id and value, so a caller can load other state between the
 * two calls.
 */
#include "cli/ParameterAssignment.h"
#include "cli/CliArguments.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"

namespace korvel
{

namespace
{
/** The leading decimal number of a text and what follows it, trimmed; false when the
    text does not start with a number. */
bool splitNumber (const juce::String& text, juce::String& rest)
{
    const auto t = text.trim();
    int i = (t.startsWithChar ('-') || t.startsWithChar ('+')) ? 1 : 0;
    const auto firstDigit = i;
    bool point = false;
    for (; i < t.length(); ++i)
    {
        const auto c = t[i];
        if (c == '.' && ! point)
            point = true;
        else if (! juce::CharacterFunctions::isDigit (c))
            break;
    }
    // Sign and point do not count as digits, so a lone "-" or "." is no number; "-6 db" gives "6"
    // here and "db" in rest.
    const auto number = t.substring (firstDigit, i).removeCharacters (".");
    rest = t.substring (i).trim();
    return number.isNotEmpty();
}

bool isSwitch (const juce::Identifier& name) { return name == Keys::mute || name == Keys::solo; }

juce::String rangeText (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return juce::String (range.start) + " … " + juce::String (range.end);
}
} // namespace

juce::String ParameterAssignment::canonicalId (const juce::String& text)
{
    // The ids name pan and tone by the names they are stored under; the readable names are
    // accepted as well.
    const auto pad = text.upToFirstOccurrenceOf (":", false, false);
    const auto name = text.fromFirstOccurrenceOf (":", false, false);
    // Pad 0 serves only to build a complete id: the part after its colon is the stored name, which
    // is then joined to the caller's own pad text. That pad text is not checked here.
    if (name == Keys::pan.toString() || name == Keys::tone.toString())
        return pad + ":" + parameterId (0, juce::Identifier (name)).fromFirstOccurrenceOf (":", false, false);
    return text;
}

bool ParameterAssignment::isTextForm (const juce::Identifier& name, const juce::String& text)
{
    const auto lower = text.trim().toLowerCase();
    if (isSwitch (name))
        return juce::StringArray { "on", "off", "true", "false", "yes", "no" }.contains (lower);
    if (name == Keys::volume && (lower == "-inf" || lower == "-inf db"))
        return true;
    if (name == Keys::reserved0 && lower == "c")
        return true;

    juce::String suffix;
    if (! splitNumber (lower, suffix))
        return false;
    if (name == Keys::volume)
        return suffix == "db";
    if (name == Keys::tuning)
        return suffix == "ct";
    if (name == Keys::reserved0)
        return suffix == "l" || suffix == "r";
    return suffix == "%"; // shape, compression, tone
}

bool ParameterAssignment::parse (const juce::String& assignment, juce::AudioProcessorValueTreeState& parameters,
                                 juce::String& error)
{
    if (! assignment.containsChar ('='))
    {
        error = "expected ID=VALUE, got " + assignment.quoted();
        return false;
    }

    const auto givenId = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto text = assignment.fromFirstOccurrenceOf ("=", false, false).trim();

    int pad = -1;
    // id is overwritten before it is known to be valid, so an object whose parse returned false
    // must not be applied.
    id = canonicalId (givenId);
    const auto name = parseParameterId (id, &pad);
    auto* parameter = name.isValid() && pad < ParameterIds::numPads ? parameters.getParameter (id) : nullptr;
    if (parameter == nullptr)
    {
        error = "unknown parameter id " + givenId.quoted()
                + " (a pad 0 … 15, a colon and one of volume, shape, compression, tuning, mute, solo, pan, tone)";
        return false;
    }

    double number = 0.0;
    if (CliArguments::parseNumber (text, number))
    {
        const auto& range = parameter->getNormalisableRange();
        // Plain numbers are refused rather than clamped, and a switch takes exactly 0 or 1, so
        // "0.5" for mute fails although it lies between them.
        if (number < range.start || number > range.end || (isSwitch (name) && number != 0.0 && number != 1.0))
        {
            error = "value " + text + " of " + givenId + " is outside " + (isSwitch (name) ? "0 or 1" : rangeText (*parameter));
            return false;
        }
        value = (float) number;
        return true;
    }

    if (! isTextForm (name, text))
    {
        error = "value " + text.quoted() + " is not a value of " + givenId;
        return false;
    }
    // "-INF" is how the volume shows silence; the number reader would not take it.
    const auto readable = text.trim().toLowerCase().startsWith ("-inf") ? juce::String ("-60") : text.trim();
    // getValueForText answers on the normalised 0 to 1 scale; converting back keeps value in real
    // units, as the number branch above stores it.
    value = parameter->convertFrom0to1 (parameter->getValueForText (readable));
    return true;
}

void ParameterAssignment::apply (juce::AudioProcessorValueTreeState& parameters) const
{
    if (auto* parameter = parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

} // namespace korvel
