/*
 * Flattens a juce::var tree into text lines that share one StringArray and are joined once at the
 * end. format sends a root object to addObject and any other root to addValue. The two then call
 * each other down the tree, passing the indent along, and plain turns what fits on one line into
 * text.
 */
#include "cli/TextReport.h"

#include <algorithm>

namespace korvel
{

namespace
{
bool isPlain (const juce::var& value) { return ! value.isObject() && ! value.isArray(); }
} // namespace

juce::String TextReport::format (const juce::var& report)
{
    juce::StringArray lines;
    if (auto* object = report.getDynamicObject())
        addObject (lines, *object, 0, {});
    else
        addValue (lines, {}, report, 0);
    return lines.joinIntoString ("\n") + "\n";
}

juce::String TextReport::plain (const juce::var& value)
{
    if (value.isBool())
        return (bool) value ? "yes" : "no";
    if (value.isVoid() || value.isUndefined())
        return "-";
    if (value.isArray())
    {
        juce::StringArray items;
        // Items reach here already checked by addValue's allPlain test, so the recursion goes one
        // level deep.
        for (auto& item : *value.getArray())
            items.add (plain (item));
        return items.isEmpty() ? juce::String ("-") : items.joinIntoString (", ");
    }
    if (value.isDouble())
    {
        // Six decimals are plenty for people; trailing zeros say nothing.
        auto text = juce::String ((double) value, 6);
        // Without a point the zeros are significant: trimming would turn 100 into 1. With one,
        // 0.250000 becomes 0.25 and 2.000000 becomes 2.
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        return text;
    }
    return value.toString();
}

void TextReport::addObject (juce::StringArray& lines, juce::DynamicObject& object, int indent,
                            const juce::String& firstPrefix)
{
    bool first = true;
    for (auto& property : object.getProperties())
    {
        // Later keys get blanks as wide as the marker, so they line up under the first key.
        const auto prefix = first ? firstPrefix : juce::String::repeatedString (" ", firstPrefix.length());
        addValue (lines, prefix + property.name.toString(), property.value, indent);
        first = false;
    }
}

void TextReport::addValue (juce::StringArray& lines, const juce::String& head, const juce::var& value, int indent)
{
    const auto pad = juce::String::repeatedString (" ", indent);
    const auto label = head.isEmpty() ? juce::String() : head + ":";

    const auto* array = value.getArray();
    // An empty array also passes all_of and prints as "name: -".
    const bool allPlain = array != nullptr && std::all_of (array->begin(), array->end(), isPlain);
    if (isPlain (value) || allPlain)
    {
        lines.add (pad + label + (label.isEmpty() ? "" : " ") + plain (value));
        return;
    }

    lines.add (pad + label);
    // Keys of an array item stand after its "- " marker; what they hold indents past it.
    const auto marker = head.startsWith ("- ") || head.startsWith ("  ") ? 2 : 0;
    // For an item at indent 2, a nested object under "- fx" starts at 2 + 2 + 2 = 6, two past its
    // key's column 4.
    const auto inner = indent + marker + 2;
    if (auto* object = value.getDynamicObject())
    {
        addObject (lines, *object, inner, {});
        return;
    }
    for (auto& item : *array)
    {
        if (auto* object = item.getDynamicObject())
            addObject (lines, *object, inner, "- ");
        else
            addValue (lines, "- ", item, inner);
    }
}

} // namespace korvel
