#pragma once

#include <juce_core/juce_core.h>

namespace korvel
{

/** Checks JSON text against the standard grammar before the framework's parser reads it.
    That parser takes a wider language and stops at assertions on some of it (a lone minus
    sign, a member named by the empty string), overflows on long integers and recurses
    without bound; text that passes here reaches none of that. */
class JsonSyntax
{
public:
    /** Nesting deeper than this is refused. */
    static constexpr int maximumDepth = 64;
    /** Numbers with more digits than this before any fraction or exponent are refused. */
    static constexpr int maximumIntegerDigits = 18;

    /** True for one standard JSON value, surrounded by nothing but whitespace, whose member
        names are not empty and do not start with an escaped NUL. */
    static bool isAcceptable (const juce::String& text);
};

} // namespace korvel
