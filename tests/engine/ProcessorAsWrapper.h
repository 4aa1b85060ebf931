#pragma once

#include "support/ProcessorFixture.h"

namespace korvel::test
{

/** A processor whose own wrapperType is the given one, as the framework's wrappers set it
    up (the host type alone does not reach AudioProcessor::wrapperType). */
inline std::unique_ptr<AudioProcessor> makeProcessorAs (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = makeProcessor (type);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

} // namespace korvel::test
