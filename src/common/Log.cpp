/*
 * Builds the text for Log::write, dropping empty words so that they leave no doubled spaces.
 */
#include "common/Log.h"

namespace korvel
{

juce::String Log::format (const char* prettyFunction, const juce::StringArray& words)
{
    juce::StringArray nonEmpty;
    for (auto& w : words)
        if (w.isNotEmpty())
            nonEmpty.add (w);
    return juce::String (prettyFunction) + ": " + nonEmpty.joinIntoString (" ");
}

} // namespace korvel
