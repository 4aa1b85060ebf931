/*
 * Builds the chain that turns a sample region into output frames: source, shape envelope, optional
 * end fade, make-up gain, resampler. start() sets up the whole chain even when it accepts a
 * rendered source, because render() may have to switch from copying to computing at any block.
 * While copying, only the resampler's counters move; leaveRenderedSource() uses them to bring the
 * source and envelopes to the matching position. After that switch the voice computes until the
 * next start(). prepare() must come first, since ratios are formed with its output rate.
 */
#include "engine/VoiceSourceStages.h"

#include "engine/RenderedVoiceSource.h"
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

    // At a 48 kHz output this is 2 * 192000 / 48000 = 8 input frames per output frame; for outputs
    // above 192 kHz it stays at 2.
    const auto largestRatio = highestRateFactor * std::max (1.0, highestExpectedSampleRate / outputSampleRate);
    resampler.prepare (std::max (maximumBlockSize, 1024), largestRatio);
    resampler.setRatio (ratio);
}

MSEGEnvelope<3> VoiceSourceStages::endFadeFor (double duration) noexcept
{
    return { { 0.0, 1.0f, 1.0 }, { duration - std::min (duration, 0.02), 1.0f, 2.5 }, { duration, 0.0f, 1.0 } };
}

// Holds the gain up to the tail time, then moves to 1 at the region end. With gain 2, tail 0.3 s
// and duration 1 s it stays at 2 until 0.3 s and reaches 1 at 1 s. An unknown tail keeps the gain
// throughout. The envelope type takes four points, so the constant case repeats some.
MSEGEnvelope<4> VoiceSourceStages::makeupFor (float gain, double tailTime, double duration) noexcept
{
    if (tailTime <= 0.0)
        return { { 0.0, gain, 1.0 }, { 0.0, gain, 1.0 }, { duration, gain, 1.0 }, { duration, gain, 1.0 } };

    // A tail beyond the region end keeps the gain constant; limiting it keeps the points
    // in order without changing what is heard.
    const auto tail = std::min (tailTime, duration);
    return { { 0.0, gain, 1.0 }, { tail, gain, 3.0 }, { duration, 1.0f, 1.0 }, { duration, 1.0f, 1.0 } };
}

// Decides whether rendered frames may stand in for computed ones, so the comparison is exact and
// the sample is compared by address. A field added to the struct has to be added here too, or
// frames rendered for other settings would be accepted.
bool VoiceSourceStages::StartParameters::operator== (const StartParameters& o) const noexcept
{
    return sample == o.sample && sampleRate == o.sampleRate && reversed == o.reversed && regionStart == o.regionStart &&
           regionEnd == o.regionEnd && fadeAtEnd == o.fadeAtEnd && shape == o.shape && makeupGain == o.makeupGain &&
           tailTime == o.tailTime;
}

void VoiceSourceStages::start (const StartParameters& p,
                               std::shared_ptr<const RenderedVoiceSource> renderedSource) noexcept
{
    renderedFrame = 0;
    // The tuning is not compared here, because setCents() may still change it; render() checks the
    // ratio block by block.
    if (renderedSource != nullptr && renderedSource->getInputs().start == p &&
        renderedSource->getInputs().outputSampleRate == outputSampleRate &&
        renderedSource->getInputs().numChannels == resampler.getNumChannels())
    {
        rendered = std::move (renderedSource);
        renderedRatio = rendered->getInputs().ratio();
    }
    else
    {
        rendered.reset();
    }

    source.setSample (p.sample, p.reversed);
    source.setRegion (p.regionStart, p.regionEnd);

    // A region whose end lies before its start counts as empty, and a sample rate of 0 gives a
    // duration of 0 instead of a division by zero.
    const auto frames = std::max ((juce::int64) 0, p.regionEnd - p.regionStart);
    duration = p.sampleRate > 0.0 ? (double) frames / p.sampleRate : 0.0;

    shapeStage.setSampleRate (p.sampleRate);
    endFadeStage.setSampleRate (p.sampleRate);
    makeupStage.setSampleRate (p.sampleRate);

    shapeStage.setEnvelope (buildShapeEnvelope (p.shape, duration));
    endFadeStage.setEnvelope (endFadeFor (duration));
    makeupStage.setEnvelope (makeupFor (p.makeupGain, p.tailTime, duration));
    // Without a fade the end fade stage is bypassed; hasEndFade() reads this same choice back from
    // the input pointer.
    makeupStage.setInput (p.fadeAtEnd ? static_cast<juce::AudioSource*> (&endFadeStage) : &shapeStage);

    shapeStage.resetPosition();
    endFadeStage.resetPosition();
    makeupStage.resetPosition();

    resampler.flush();
    baseRatio = std::max (0.0, p.sampleRate / outputSampleRate);
    // Starts untuned; a tuning from the previous start does not carry over, so setCents() has to
    // follow for a tuned voice.
    ratio = baseRatio;
    if (ratio > 0.0)
        resampler.setRatio (ratio);
}

double VoiceSourceStages::rateFactorForCents (double cents) noexcept
{
    // For 100 cents, 2^(1/12) = 1.0594631 becomes 1.059463.
    return std::round (std::pow (2.0, cents / 1200.0) * 1.0e6) / 1.0e6;
}

// Uses the same operations as start() and setCents(), so equal settings give bit-identical ratios,
// which the == in render() relies on. A 96 kHz sample at a 48 kHz output tuned up 1200 cents gives
// 2 * 2 = 4.
double VoiceSourceStages::ratioFor (double sampleRate, double outputRate, double cents) noexcept
{
    return std::max (0.0, rateFactorForCents (cents) * std::max (0.0, sampleRate / outputRate));
}

void VoiceSourceStages::setCents (double cents) noexcept
{
    // Worked out from the base ratio, not the current one, so repeated calls do not add up. A
    // result of 0 leaves the former ratio in force.
    const auto newRatio = std::max (0.0, rateFactorForCents (cents) * baseRatio);

    if (newRatio != ratio && newRatio > 0.0)
    {
        ratio = newRatio;
        resampler.setRatio (ratio);
    }
}

juce::int64 VoiceSourceStages::getReadPosition() const noexcept
{
    if (rendered == nullptr)
        return source.getNextReadPosition();

    const auto region = source.getRegion();
    // While copying, the source itself stands still, so the position comes from the resampler's
    // count, which can run past the region end.
    return std::min (region.getStart() + resampler.getFramesRead(), region.getEnd());
}

void VoiceSourceStages::render (juce::AudioBuffer<float>& destination, int numFrames, float gain) noexcept
{
    numFrames = std::min (numFrames, destination.getNumSamples());

    if (rendered != nullptr)
    {
        // A block that would cross the end of the rendered frames is computed whole: with 4096
        // frames rendered and 3840 copied, a block of 512 leaves the rendered source.
        if (ratio == renderedRatio && renderedFrame + numFrames <= rendered->getNumFrames())
        {
            for (int ch = 0; ch < std::min (destination.getNumChannels(), resampler.getNumChannels()); ++ch)
            {
                auto* out = destination.getWritePointer (ch);
                const auto* in = rendered->getChannel (ch) + renderedFrame;
                if (gain == 1.0f)
                    juce::FloatVectorOperations::copy (out, in, numFrames);
                else
                    juce::FloatVectorOperations::copyWithMultiply (out, in, gain, numFrames);
            }
            // Counts what computing the frames would have read, for the read position and
            // for taking over later.
            resampler.skip (numFrames);
            renderedFrame += numFrames;
            return;
        }
        // The destination serves as scratch space here; the render below overwrites it.
        leaveRenderedSource (destination);
    }

    resampler.render (destination, 0, numFrames);
    if (gain != 1.0f)
        for (int ch = 0; ch < destination.getNumChannels(); ++ch)
            juce::FloatVectorOperations::multiply (destination.getWritePointer (ch), gain, numFrames);
}

void VoiceSourceStages::leaveRenderedSource (juce::AudioBuffer<float>& workspace) noexcept
{
    // Taken before the checkpoint replaces the resampler's counters. The checkpoint is copied too,
    // as the rendered source may be freed by the reset.
    const auto readSoFar = resampler.getFramesRead();
    const auto checkpoint = rendered->checkpointBefore (renderedFrame);
    rendered.reset();

    // From the saved state, compute up to the current frame reading no further ahead than
    // needed, then read as far as a voice computing all along would have read.
    resampler.restoreCheckpoint (checkpoint, renderedRatio);
    const auto region = source.getRegion();
    // The source and the envelopes all count input frames, so each is moved to the number read at
    // the checkpoint. A bypassed end fade stays at 0, as no input has passed through it.
    source.setNextReadPosition (std::min (region.getStart() + checkpoint.framesRead, region.getEnd()));
    shapeStage.setPosition (checkpoint.framesRead);
    endFadeStage.setPosition (hasEndFade() ? checkpoint.framesRead : 0);
    makeupStage.setPosition (checkpoint.framesRead);

    resampler.setReadsAhead (false);
    // Output frames between the checkpoint and the current one are computed and thrown away, in
    // pieces that fit the workspace. With 1000 frames copied and a checkpoint at 960, that is 40
    // frames.
    for (auto left = renderedFrame - checkpoint.framesSinceAnchor; left > 0;)
    {
        const auto count = (int)std::min (left, (juce::int64)workspace.getNumSamples());
        resampler.render (workspace, 0, count);
        left -= count;
    }
    resampler.setReadsAhead (true);
    // Comes before the new ratio is set, because input is filtered according to the ratio in force
    // when it is read, and these frames belong to the old one.
    resampler.readInputUpTo (readSoFar);
    resampler.setRatio (ratio);
}

void VoiceSourceStages::release() noexcept
{
    rendered.reset();
    source.setSample (nullptr, false);
}

} // namespace korvel
