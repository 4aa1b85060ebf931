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
    if (path.startsWithChar ('/'))
        return juce::File (path);
    // "./" first, so that the framework does not take a leading "~" for a home folder.
    return folder.getChildFile ("./" + path);
}

} // namespace korvel
