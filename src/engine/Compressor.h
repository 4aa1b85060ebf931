#pragma once

#include "engine/CompressorSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvel
{

/** A feed-forward compressor with a soft knee whose detector follows the first channel
    and whose gain applies to all channels. Used by the voices and by the make-up
    analysis, which must hear exactly what the voices play. */
class Compressor
{
public:
    void setSampleRate (double newSampleRate) noexcept;

    /** Takes settings and recomputes the detector coefficients and knee levels. */
    void setSettings (const CompressorSettings& newSettings) noexcept;
    const CompressorSettings& getSettings() const noexcept { return settings; }

    /** Clears the envelope follower. */
    void reset() noexcept { envelope = 0.0; }

    void process (float* const* channels, int numChannels, int numFrames) noexcept;
    void process (juce::AudioBuffer<float>& buffer, int numFrames) noexcept;

    /** The static curve: the linear gain (before make-up) for a detector level. */
    double gainFor (double level) const noexcept;
    /** The same curve as process() evaluates it, in single precision without library
        logarithms or powers: within a few parts in a million of gainFor(). */
    float fastGainFor (float level) const noexcept;
    /** fastGainFor() over a stretch of levels, the way process() runs it (in vectors of
        eight or four where it can). */
    void fastGainsFor (const float* levels, float* gains, int count) const noexcept;

    double getEnvelope() const noexcept { return envelope; }

    /** Meter values of the last processed block: the largest gain and the largest
        reduction (1 - gain). */
    float getMaxGain() const noexcept { return maxGain; }
    float getMaxReduction() const noexcept { return maxReduction; }

    /** The static curve in single precision, for fastGainFor() and process(). */
    struct Curve
    {
        float lowerKneeLevel = 0.0f, upperKneeLevel = 0.0f;
        float thresholdDb = 0.0f, halfKneeDb = 0.0f, slope = 0.0f, kneeScale = 0.0f;
    };

private:
    void updateCoefficients() noexcept;

    CompressorSettings settings;
    double sampleRate = 44100.0;
    double attackCoefficient = 0.0, releaseCoefficient = 0.0;
    double lowerKneeLevel = 0.0, upperKneeLevel = 0.0;
    double overKneeScale = 1.0, overKneeExponent = 0.0;
    Curve curve;
    double envelope = 0.0;
    float maxGain = 0.0f, maxReduction = 0.0f;
};

} // namespace korvel
