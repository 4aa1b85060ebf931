#pragma once

#include "engine/AudioProcessor.h"

#include <gtest/gtest.h>

namespace korvel::test
{

/** Makes processors as a given plug-in wrapper would (both the host-type detection and the
    processor's own wrapperType), and restores the previous setting after. */
class ScopedWrapperType
{
public:
    explicit ScopedWrapperType (juce::AudioProcessor::WrapperType type)
        : previous (juce::PluginHostType::jucePlugInClientCurrentWrapperType)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    }
    ~ScopedWrapperType()
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    }

private:
    juce::AudioProcessor::WrapperType previous;
};

inline std::unique_ptr<AudioProcessor> makeProcessor (juce::AudioProcessor::WrapperType type
                                                      = juce::AudioProcessor::wrapperType_VST3)
{
    ScopedWrapperType wrapper (type);
    return std::make_unique<AudioProcessor> (false, false);
}

} // namespace korvel::test
