/*
 * Scans the channels one after another for the earliest frame above the threshold, narrowing the
 * search with each hit.
 */
#include "analysis/LeadingSilenceAnalyser.h"

#include <cmath>

namespace korvel
{

std::optional<int> LeadingSilenceAnalyser::measure (const juce::AudioBuffer<float>& buffer, int lengthInSamples,
                                                    double sampleRate)
{
    const auto windowFrames = (double)std::llround (sampleRate * windowSeconds);
    // The minimum is taken in double because a very high rate, such as 500 kHz, makes the window
    // 2.5 billion frames, too many for an int.
    const auto window = (int)juce::jmin ((double)juce::jmin (lengthInSamples, buffer.getNumSamples ()), windowFrames);

    std::optional<int> first;
    for (int channel = 0; channel < buffer.getNumChannels (); ++channel)
    {
        const auto* data = buffer.getReadPointer (channel);
        // After a hit at frame 120, later channels search only frames 0 to 119, so another hit is
        // always earlier.
        const auto limit = first.has_value () ? *first : window;
        for (int i = 0; i < limit; ++i)
        {
            if (std::abs (data[i]) > threshold)
            {
                first = i;
                break;
            }
        }
    }
    return first;
}

} // namespace korvel
