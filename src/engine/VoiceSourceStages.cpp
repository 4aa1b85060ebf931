/*
 * Sets up and runs the chain behind one voice: a region of a sample passes through envelope stages
 * to the resampler, which pulls from the makeup stage. prepare() comes first, since start()
 * divides by the output rate stored there. start() then loads the sample and envelopes, setCents()
 * shifts the pitch while playing, and render() does the pulling.
 */
#include "engine/VoiceSourceStages.h"

#include "engine/ShapeEnvelope.h"

#include <algorithm>
#include <cmath>

namespace korvel
{

namespace
{
constexpr double highestExpectedSampleRate = 192000.0;
constexpr double highestRateFactor = 2.0; // +1200 cents
} // namespace

VoiceSourceStages::VoiceSourceStages (SampleRegionSource& sourceToRead, int numChannels)
    : source (sourceToRead)
    , resampler (makeupStage, numChannels)
{
}

void VoiceSourceStages::prepare (double newOutputSampleRate, int maximumBlockSize)
{
    outputSampleRate = newOutputSampleRate;

    // At 48000 Hz this is 2 * 4 = 8; at 192000 Hz and above it is 2.
    const auto largestRatio = highestRateFactor * std::max (1.0, highestExpectedSampleRate / outputSampleRate);
    resampler.prepare (std::max (maximumBlockSize, 1024), largestRatio);
    resampler.setRatio (ratio);
}

MSEGEnvelope<3> VoiceSourceStages::endFadeFor (double duration) noexcept
{
    // A region of 0.5 s starts to fade at 0.48 s; one shorter than 20 ms fades from its start.
    return { { 0.0, 1.0f, 1.0 }, { duration - std::min (duration, 0.02), 1.0f, 2.5 }, { duration, 0.0f, 1.0 } };
}

MSEGEnvelope<4> VoiceSourceStages::makeupFor (float gain, double tailTime, double duration) noexcept
{
    if (tailTime <= 0.0)
        return { { 0.0, gain, 1.0 }, { 0.0, gain, 1.0 }, { duration, gain, 1.0 }, { duration, gain, 1.0 } };

    // A tail beyond the region end keeps the gain constant; limiting it keeps the points
    // in order without changing what is heard.
    const auto tail = std::min (tailTime, duration);
    return { { 0.0, gain, 1.0 }, { tail, gain, 3.0 }, { duration, 1.0f, 1.0 }, { duration, 1.0f, 1.0 } };
}

void VoiceSourceStages::start (const StartParameters& p) noexcept
{
    source.setSample (p.sample, p.reversed);
    source.setRegion (p.regionStart, p.regionEnd);

    const auto frames = std::max ((juce::int64) 0, p.regionEnd - p.regionStart);
    duration = p.sampleRate > 0.0 ? (double) frames / p.sampleRate : 0.0;

    // The stages run ahead of the resampler and so count time in the sample's own frames.
    shapeStage.setSampleRate (p.sampleRate);
    endFadeStage.setSampleRate (p.sampleRate);
    makeupStage.setSampleRate (p.sampleRate);

    shapeStage.setEnvelope (buildShapeEnvelope (p.shape, duration));
    endFadeStage.setEnvelope (endFadeFor (duration));
    makeupStage.setEnvelope (makeupFor (p.makeupGain, p.tailTime, duration));
    makeupStage.setInput (p.fadeAtEnd ? static_cast<juce::AudioSource*> (&endFadeStage) : &shapeStage);

    shapeStage.resetPosition();
    endFadeStage.resetPosition();
    makeupStage.resetPosition();

    // Frames of the previous sample may still be buffered and would otherwise be heard first.
    resampler.flush();
    baseRatio = std::max (0.0, p.sampleRate / outputSampleRate);
    ratio = baseRatio;
    if (ratio > 0.0)
        resampler.setRatio (ratio);
}

double VoiceSourceStages::rateFactorForCents (double cents) noexcept
{
    return std::round (std::pow (2.0, cents / 1200.0) * 1.0e6) / 1.0e6;
}

void VoiceSourceStages::setCents (double cents) noexcept
{
    // Works from baseRatio, not from the current ratio, so calls do not add up: a 44100 Hz sample
    // at 48000 Hz output has 0.91875, and 1200 cents make it 1.8375 however often they are set.
    const auto newRatio = std::max (0.0, rateFactorForCents (cents) * baseRatio);

    if (newRatio != ratio && newRatio > 0.0)
    {
        ratio = newRatio;
        resampler.setRatio (ratio);
    }
}

void VoiceSourceStages::render (juce::AudioBuffer<float>& destination, int numFrames) noexcept
{
    resampler.render (destination, 0, std::min (numFrames, destination.getNumSamples()));
}

void VoiceSourceStages::release() noexcept { source.setSample (nullptr, false); }

} // namespace korvel
