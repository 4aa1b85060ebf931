/*
 * Checks the chain that turns a region of a sample into a voice's signal: reading, end fade, shape
 * and make-up envelopes, then resampling to the output rate. Each test fills in start parameters,
 * calls start on a prepared chain, sets any tuning after that and renders in blocks. The inputs
 * are chosen to be readable in the output: a ramp shows which frame was read and how fast, a
 * constant shows the envelope's gain.
 */
#include "engine/VoiceSourceStages.h"

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvel;

namespace
{
// Each frame holds its own index, which a float represents exactly at these lengths.
juce::AudioBuffer<float> rampSample (int frames)
{
    juce::AudioBuffer<float> sample (1, frames);
    for (int i = 0; i < frames; ++i)
        sample.setSample (0, i, (float) i);
    return sample;
}

juce::AudioBuffer<float> constantSample (int frames)
{
    juce::AudioBuffer<float> sample (1, frames);
    juce::FloatVectorOperations::fill (sample.getWritePointer (0), 1.0f, frames);
    return sample;
}

// Owns a source and the stages that read from it, prepared for blocks of 512. The source is
// declared first because the stages are constructed with it and must be destroyed before it.
struct Chain
{
    explicit Chain (double outputRate = 48000.0, int channels = 1)
        : stages (source, channels)
        , numChannels (channels)
    {
        stages.prepare (outputRate, 512);
    }

    // Renders in pieces as a host would, with a shorter last one: 1000 frames in blocks of 300
    // become 300, 300, 300 and 100.
    juce::AudioBuffer<float> render (int frames, int blockSize = 512)
    {
        juce::AudioBuffer<float> out (numChannels, frames);
        for (int start = 0; start < frames; start += blockSize)
        {
            const auto n = std::min (blockSize, frames - start);
            // Refers to the memory of the output at the given offset and copies nothing, so the
            // stages write straight into the result.
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), numChannels, start, n);
            stages.render (block, n);
        }
        return out;
    }

    SampleRegionSource source;
    VoiceSourceStages stages;
    int numChannels;
};

// Leaves shape, make-up and fade at their defaults. Only the sample's address is stored, so the
// buffer must outlive the rendering; a temporary must not be passed. The region's end is
// exclusive.
VoiceSourceStages::StartParameters plain (const juce::AudioBuffer<float>& sample, double rate, int start, int end)
{
    VoiceSourceStages::StartParameters p;
    p.sample = &sample;
    p.sampleRate = rate;
    p.regionStart = start;
    p.regionEnd = end;
    return p;
}
} // namespace

TEST (VoiceSourceStages, CentsBecomeARateFactorRoundedToSixDecimals)
{
    EXPECT_EQ (VoiceSourceStages::rateFactorForCents (1200.0), 2.0);
    EXPECT_EQ (VoiceSourceStages::rateFactorForCents (-1200.0), 0.5);
    EXPECT_EQ (VoiceSourceStages::rateFactorForCents (0.0), 1.0);
    EXPECT_EQ (VoiceSourceStages::rateFactorForCents (100.0), 1.059463);  // 2^(1/12) = 1.0594630943…
    EXPECT_EQ (VoiceSourceStages::rateFactorForCents (-700.0), 0.667420); // 2^(-7/12) = 0.6674199…
}

TEST (VoiceSourceStages, NeutralSettingsPassTheRegionUnchanged)
{
    const auto sample = rampSample (2000);
    Chain chain;
    chain.stages.start (plain (sample, 48000.0, 100, 1100));

    const auto out = chain.render (1000, 300);
    // Looks at both sides of the first block boundary and at the last frame, 1099. Exact equality
    // holds only if nothing is interpolated or scaled at ratio 1.
    for (int i : { 0, 1, 299, 300, 999 })
        EXPECT_EQ (out.getSample (0, i), (float) (100 + i)) << i;
    EXPECT_FALSE (chain.stages.hasEndFade());
}

TEST (VoiceSourceStages, TuningAndRateDifferenceSetThePlaybackSpeed)
{
    // A ramp's slope after resampling is the playback rate in sample frames per output
    // frame; the resampler's smoothing filter delays the ramp but keeps its slope.
    struct Case
    {
        double sampleRate, outputRate, cents, expectedSlope;
    };
    const Case cases[] = {
        { 44100.0, 44100.0, 1200.0, 2.0 },
        { 44100.0, 44100.0, -1200.0, 0.5 },
        { 48000.0, 44100.0, 0.0, 48000.0 / 44100.0 },
        { 48000.0, 44100.0, 1200.0, 2.0 * 48000.0 / 44100.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " on " << c.outputRate << ", " << c.cents << " ct");
        const auto sample = rampSample (20000);
        Chain chain (c.outputRate);
        chain.stages.start (plain (sample, c.sampleRate, 0, 20000));
        chain.stages.setCents (c.cents);
        EXPECT_NEAR (chain.stages.getRatio(), c.expectedSlope, 1.0e-6);

        const auto out = chain.render (4000);
        // Measured late, when the filter has settled. Even the fastest case, 2.1769 frames per
        // output frame, reads only about 8708 of the 20000 frames, so the ramp doesn't end.
        const auto slope = (out.getSample (0, 3500) - out.getSample (0, 2500)) / 1000.0;
        EXPECT_NEAR (slope, c.expectedSlope, 1.0e-3);
    }
}

TEST (VoiceSourceStages, RegionEndingInsideTheSampleFadesOverItsLast20ms)
{
    const auto sample = constantSample (9600);
    for (bool fade : { true, false })
    {
        SCOPED_TRACE (fade ? "with end fade" : "without");
        Chain chain;
        auto p = plain (sample, 48000.0, 0, 4800); // 100 ms
        p.fadeAtEnd = fade;
        chain.stages.start (p);
        EXPECT_EQ (chain.stages.hasEndFade(), fade);

        const auto out = chain.render (4800);
        // 20 ms are 960 frames, so the fade starts at 4800 - 960 = 3840 and this is the last frame
        // at full level. Frame 4320 is 480 frames in, where the gain is about 0.1768.
        EXPECT_EQ (out.getSample (0, 3839), 1.0f); // 80 ms, fade start
        // Half-way through the fade: falling curve 2.5, (1 - 0.5)^2.5.
        EXPECT_NEAR (out.getSample (0, 4320), fade ? std::pow (0.5, 2.5) : 1.0, 1.0e-5);
    }
}

TEST (VoiceSourceStages, ShapeAndMakeupStagesFollowTheirEnvelopes)
{
    const auto sample = constantSample (4800);

    {
        SCOPED_TRACE ("shape 1 fades in over the region");
        Chain chain;
        auto p = plain (sample, 48000.0, 0, 4800);
        p.shape = 1.0;
        chain.stages.start (p);
        const auto out = chain.render (4800);
        // With shape 1 the gain is the fraction of the region played: 1200 / 4800 = 0.25.
        EXPECT_NEAR (out.getSample (0, 1200), 0.25, 1.0e-5);
        EXPECT_NEAR (out.getSample (0, 3600), 0.75, 1.0e-5);
    }
    {
        SCOPED_TRACE ("make-up without a tail is constant");
        Chain chain;
        auto p = plain (sample, 48000.0, 0, 4800);
        p.makeupGain = 2.0f;
        chain.stages.start (p);
        const auto out = chain.render (4800);
        EXPECT_EQ (out.getSample (0, 0), 2.0f);
        EXPECT_EQ (out.getSample (0, 4799), 2.0f);
    }
    {
        SCOPED_TRACE ("make-up returns to unity after the tail with curve 3");
        Chain chain;
        auto p = plain (sample, 48000.0, 0, 4800);
        p.makeupGain = 2.0f;
        p.tailTime = 0.05;
        chain.stages.start (p);
        const auto out = chain.render (4800);
        EXPECT_EQ (out.getSample (0, 2399), 2.0f);
        // The tail of 0.05 s ends at frame 2400 and the gain falls from 2 to 1 over the other 2400
        // frames. Frame 3600 is half-way, so 1 + 0.5^3 = 1.125.
        EXPECT_NEAR (out.getSample (0, 3600), 1.0 + std::pow (0.5, 3.0), 1.0e-5);
    }
}

TEST (VoiceSourceStages, RestartReplaysFromTheRegionStart)
{
    const auto sample = rampSample (2000);
    Chain chain;
    auto p = plain (sample, 48000.0, 0, 2000);
    p.shape = 1.0;
    chain.stages.start (p);
    const auto first = chain.render (700);

    // Restarts after 700 of 2000 frames. The ramp shows whether the read position went back and
    // the shape whether its envelope did; either one carrying on would change the later samples.
    chain.stages.start (p);
    const auto second = chain.render (700);
    for (int i : { 0, 10, 699 })
        EXPECT_EQ (second.getSample (0, i), first.getSample (0, i)) << i;
}

TEST (VoiceSourceStages, HighRatiosRenderWithoutAllocating)
{
    const auto sample = constantSample (400000);
    Chain chain (44100.0, 2);
    chain.stages.start (plain (sample, 384000.0, 0, 400000));
    chain.stages.setCents (1200.0);
    // 2 * 384000 / 44100 is about 17.415, so a block of 2048 reads some 35666 input frames and
    // four blocks about 142663, well within the sample.
    const auto ratio = chain.stages.getRatio();

    // Blocks larger than prepared for need more input per block than the resampler holds.
    juce::AudioBuffer<float> block (2, 2048);
    {
        test::RealtimeGuard guard;
        for (int i = 0; i < 4; ++i)
            chain.stages.render (block, 2048);
        EXPECT_EQ (guard.getNumHeapCalls(), 0);
    }

    // Reads the second channel, which has to be filled from a sample with only one.
    EXPECT_NEAR (block.getSample (1, 2047), 1.0f, 1.0e-3f);
    // The source runs ahead of the output by what the resampler holds (a few frames).
    EXPECT_NEAR ((double) chain.stages.getReadPosition(), ratio * 4 * 2048, 8.0);
}
