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
    if (region.sample.isEmpty())
        return {};
    if (juce::File::isAbsolutePath (region.sample))
        return juce::File (region.sample);
    return file.getParentDirectory().getChildFile (region.sample);
}

} // namespace korvel
