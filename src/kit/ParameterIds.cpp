/*
 * Converts between pad parameters and their text ids, and between pan positions and their text.
 * Composing and parsing rely on the same name lists, whose order also sets the order of the full
 * id list. Pan and tone are renamed on composing and not renamed back on parsing, so an id made
 * for pan parses to reserved0.
 */
#include "kit/ParameterIds.h"
#include "kit/Keys.h"

#include <cmath>
#include <limits>

namespace korvel
{

const std::array<juce::Identifier, 8>& ParameterIds::mainParameterNames()
{
    static const std::array<juce::Identifier, 8> names { Keys::shape,     Keys::compression, Keys::tuning,
                                                         Keys::volume,    Keys::mute,        Keys::solo,
                                                         Keys::reserved0, Keys::reserved1 };
    return names;
}

const std::array<juce::Identifier, 4>& ParameterIds::reservedParameterNames()
{
    static const std::array<juce::Identifier, 4> names { Keys::reserved2, Keys::reserved3, Keys::reserved4,
                                                         Keys::reserved5 };
    return names;
}

juce::String parameterId (int pad, const juce::Identifier& name)
{
    const auto& stored = name == Keys::pan ? Keys::reserved0 : name == Keys::tone ? Keys::reserved1 : name;
    return juce::String (pad) + ":" + stored.toString();
}

juce::Identifier parseParameterId (const juce::String& id, int* pad)
{
    juce::StringArray tokens;
    tokens.addTokens (id, ":", "\"");

    // Digits alone are accepted, so signs and spaces are refused, but the number is not compared
    // with numPads.
    if (tokens.size() != 2 || tokens[0].isEmpty() || ! tokens[0].containsOnly ("0123456789"))
        return {};

    // The reserved switches are not searched: their ids give the null identifier and leave `pad`
    // untouched.
    for (auto& name : ParameterIds::mainParameterNames())
    {
        if (tokens[1] == name.toString())
        {
            if (pad != nullptr)
                *pad = tokens[0].getIntValue();
            return name;
        }
    }
    return {};
}

juce::StringArray allParameterIds()
{
    juce::StringArray ids;
    for (int pad = 0; pad < ParameterIds::numPads; ++pad)
    {
        for (auto& name : ParameterIds::mainParameterNames())
            ids.add (parameterId (pad, name));
        ids.addArray (reservedParameterIds ((unsigned int) pad));
    }
    return ids;
}

juce::StringArray reservedParameterIds (unsigned int pad)
{
    juce::StringArray ids;
    // A negative pad cast to unsigned becomes huge and fails this test too.
    if (pad < (unsigned int) ParameterIds::numPads)
        for (auto& name : ParameterIds::reservedParameterNames())
            ids.add (parameterId ((int) pad, name));
    return ids;
}

juce::String panToText (double pan)
{
    // Anything within float rounding of the centre is the centre.
    if (std::abs (pan) < (double) std::numeric_limits<float>::epsilon())
        return "C";
    // -12.4 gives "12L" and 50 gives "50R".
    return juce::String (juce::roundToInt (std::abs (pan))) + (pan < 0 ? "L" : "R");
}

double textToPan (const juce::String& text)
{
    if (text == "C")
        return 0.0;

    const auto upper = text.toUpperCase();
    const auto number = text.getDoubleValue();
    if (! std::isfinite (number))
        return 0.0;

    // The sign comes from the letter: "12L" reads as 12 and gives -12, while "80R" is clamped to
    // 50.
    if (upper.contains ("L"))
        return juce::jlimit (-50.0, 0.0, -number);
    if (upper.contains ("R"))
        return juce::jlimit (0.0, 50.0, number);
    return juce::jlimit (-50.0, 50.0, number);
}

} // namespace korvel
