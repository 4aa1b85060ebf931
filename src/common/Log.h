#pragma once

#include <juce_core/juce_core.h>

namespace korvel
{

/** Writes one log line: the enclosing function's signature as the compiler spells it,
    ": ", then the message words joined by single spaces. Goes through the framework
    logger, or the debugger output when no logger is installed. */
class Log
{
public:
    template <typename... Words>
    static void write (const char* prettyFunction, const Words&... words)
    {
        juce::StringArray parts;
        (parts.add (toText (words)), ...);
        juce::Logger::writeToLog (format (prettyFunction, parts));
    }

    static juce::String format (const char* prettyFunction, const juce::StringArray& words);

private:
    template <typename T>
    static juce::String toText (const T& v) { return juce::String (v); }
    static juce::String toText (const juce::Identifier& id) { return id.toString(); }
    static juce::String toText (const juce::File& f) { return f.getFullPathName(); }
    static juce::String toText (const juce::URL& u) { return u.toString (false); }
    static juce::String toText (bool b) { return b ? "true" : "false"; }
};

} // namespace korvel

#define KORVEL_LOG(...) ::korvel::Log::write (__PRETTY_FUNCTION__, __VA_ARGS__)
