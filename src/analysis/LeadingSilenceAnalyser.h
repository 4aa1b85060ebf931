#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace korvel
{

/** Finds where a sample becomes audible, so that a new sample's start can skip the
    silence before its first hit. */
class LeadingSilenceAnalyser
{
public:
    /** Absolute level above which a sample counts as audible (about -53 dB). */
    static constexpr float threshold = 0.0022f;
    /** Longest stretch searched, in seconds. */
    static constexpr double windowSeconds = 5000.0;

    /** The first frame, over all channels, whose absolute value exceeds the threshold;
        nothing when the searched window is silent. */
    static std::optional<int> measure (const juce::AudioBuffer<float>& buffer, int lengthInSamples, double sampleRate);
};

} // namespace korvel
