#include "kit/SfzDocument.h"

namespace korvel
{

juce::String SfzDocument::Region::get (const juce::String& name, const juce::String& fallback) const
{
    const auto found = opcodes.find (name);
    return found != opcodes.end() ? found->second : fallback;
}

juce::File SfzDocument::sampleFile (const Region& region) const
{
    return region.sample.isEmpty() ? juce::File() : resolve (file.getParentDirectory(), region.sample);
}

juce::File SfzDocument::resolve (const juce::File& folder, const juce::String& path)
{
    // Segment by segment: the framework would take a leading "~" for a home folder, and
    // asserts on what "/./." and the like leave of an absolute path.
    auto result = path.startsWithChar ('/') ? juce::File ("/") : folder;
    for (const auto& segment : juce::StringArray::fromTokens (path, "/", {}))
    {
        if (segment.isEmpty() || segment == ".")
            continue;
        if (segment == "..")
            result = result.getParentDirectory();
        else
            result = juce::File (result.getFullPathName().trimCharactersAtEnd ("/") + "/" + segment);
    }
    return result;
}

} // namespace korvel
