#include "engine/Compressor.h"

#include <algorithm>
#include <cmath>

namespace korvel
{

namespace
{
constexpr double floorDb = -100.0;
constexpr double floorLevel = 1.0e-5; // floorDb as a level

double levelForDb (double dB) noexcept { return dB <= floorDb ? 0.0 : std::pow (10.0, dB / 20.0); }
} // namespace

void Compressor::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    updateCoefficients();
}

void Compressor::setSettings (const CompressorSettings& newSettings) noexcept
{
    // Voices pass their settings every block; the exponentials only change with them.
    const bool moved = newSettings.thresholdDb != settings.thresholdDb || newSettings.ratio != settings.ratio
                       || newSettings.attackSeconds != settings.attackSeconds
                       || newSettings.releaseSeconds != settings.releaseSeconds || newSettings.kneeDb != settings.kneeDb;
    settings = newSettings;
    if (moved)
        updateCoefficients();
}

void Compressor::updateCoefficients() noexcept
{
    attackCoefficient = std::exp (-1.0 / (settings.attackSeconds * sampleRate));
    releaseCoefficient = std::exp (-1.0 / (settings.releaseSeconds * sampleRate));

    const double threshold = settings.thresholdDb, halfKnee = settings.kneeDb / 2.0;
    lowerKneeLevel = levelForDb (threshold - halfKnee);
    upperKneeLevel = levelForDb (threshold + halfKnee);
    overKneeExponent = 1.0 / settings.ratio - 1.0;
    overKneeScale = std::pow (10.0, -threshold * overKneeExponent / 20.0);
}

double Compressor::gainFor (double level) const noexcept
{
    if (level < lowerKneeLevel)
        return 1.0;

    // Above the knee 10^(((B - T) / R + T - B) / 20) is (level / 10^(T / 20))^(1 / R - 1):
    // one pow per frame instead of a logarithm and a pow. Levels at the -100 dB floor take
    // the long way.
    if ((level >= upperKneeLevel || settings.kneeDb <= 0.0f) && level > floorLevel)
    {
        const auto gain = overKneeScale * std::pow (level, overKneeExponent);
        return gain <= floorLevel ? 0.0 : gain;
    }

    const double threshold = settings.thresholdDb, knee = settings.kneeDb, ratio = settings.ratio;
    const auto levelDb = level > 0.0 ? std::max (floorDb, 20.0 * std::log10 (level)) : floorDb;
    double gainDb;

    if (level < upperKneeLevel && knee > 0.0)
    {
        const auto intoKnee = levelDb - threshold + knee / 2.0;
        gainDb = intoKnee * intoKnee * (1.0 / ratio - 1.0) / (2.0 * knee);
    }
    else
    {
        gainDb = (levelDb - threshold) / ratio + threshold - levelDb;
    }

    return levelForDb (gainDb);
}

void Compressor::process (float* const* channels, int numChannels, int numFrames) noexcept
{
    maxGain = 0.0f;
    maxReduction = 0.0f;

    if (numChannels <= 0)
        return;

    const auto makeup = settings.makeupGain;

    for (int i = 0; i < numFrames; ++i)
    {
        const double u = std::abs (channels[0][i]);
        envelope = (envelope - u) * (u > envelope ? attackCoefficient : releaseCoefficient) + u;

        const auto gain = (float) gainFor (envelope);
        maxGain = std::max (maxGain, gain);
        maxReduction = std::max (maxReduction, 1.0f - gain);

        const auto applied = gain * makeup;
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= applied;
    }
}

void Compressor::process (juce::AudioBuffer<float>& buffer, int numFrames) noexcept
{
    process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
             std::min (numFrames, buffer.getNumSamples()));
}

} // namespace korvel
