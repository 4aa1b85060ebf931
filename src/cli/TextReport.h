#pragma once

#include <juce_core/juce_core.h>

namespace korvel
{

/** Turns a report (objects, arrays and plain values, as also printed as JSON) into
    indented "name: value" lines for people: nested objects indent by two spaces, arrays
    of plain values fit on one line, and each object in an array starts with "- ". */
class TextReport
{
public:
    static juce::String format (const juce::var& report);

private:
    static void addObject (juce::StringArray& lines, juce::DynamicObject& object, int indent,
                           const juce::String& firstPrefix);
    static void addValue (juce::StringArray& lines, const juce::String& head, const juce::var& value, int indent);
    static juce::String plain (const juce::var& value);
};

} // namespace korvel
