#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace korvel
{

/** Linear-interpolating resampler for one voice, with a two-pole low-pass on the input
    when it reads faster than it writes and on the output when it reads slower (the same
    arithmetic, sample for sample, as the framework's resampling source). Unlike that
    source it takes no lock, never resizes its buffer while rendering, and copies straight
    through at a ratio of exactly 1.

    Everything runs on one thread except prepare(), which must not overlap render(). */
class VoiceResampler
{
public:
    VoiceResampler (juce::AudioSource& input, int numChannels);

    /** Sizes the ring buffer so that a pull of up to maximumPull output frames at up to
        largestRatio never needs more room. Allocates. */
    void prepare (int maximumPull, double largestRatio);

    /** The largest pull render() takes in one go at the given ratio. */
    int framesPerPull (double ratio) const noexcept;

    /** Input frames per output frame; values not above 0 are ignored by render(). */
    void setRatio (double newRatio) noexcept { ratio = newRatio; }
    double getRatio() const noexcept { return ratio; }

    /** Forgets the buffered input and the filter state. */
    void flush() noexcept;

    /** Writes numFrames frames at startFrame of the destination's first channels. */
    void render (juce::AudioBuffer<float>& destination, int startFrame, int numFrames) noexcept;

private:
    struct FilterState
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };

    void pull (juce::AudioBuffer<float>& destination, int startFrame, int numFrames) noexcept;
    void designLowPass (double frequencyRatio) noexcept;
    void applyFilter (float* samples, int num, FilterState& state) const noexcept;
    void filterSample (float& sample, FilterState& state) const noexcept;
    /** Clears an output history that has decayed to silence (the per-sample test leaves
        the state exact). */
    static void flushTinyState (FilterState& state) noexcept;
    void applyFilters (juce::AudioBuffer<float>& buffer, int start, int num, int channels) noexcept;

    juce::AudioSource& input;
    const int numChannels;
    juce::AudioBuffer<float> ring;
    std::vector<FilterState> filterStates;
    double coefficients[6]{};

    double ratio = 1.0, lastRatio = 1.0, subSampleOffset = 0.0;
    int bufferPos = 0, samplesInBuffer = 0, capacity = 0;
};

} // namespace korvel
