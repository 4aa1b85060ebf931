#include "engine/ToneProcessor.h"

#include "engine/SineProbe.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** Magnitudes of the second-order Butterworth low- and high-pass after the bilinear
    transform with the cutoff prewarped, which is what a state-variable filter with
    resonance 1/sqrt(2) computes. */
double lowPassGain (double f, double cutoff)
{
    const auto w = std::tan (M_PI * f / rate) / std::tan (M_PI * cutoff / rate);
    return 1.0 / std::sqrt (1.0 + std::pow (w, 4.0));
}

double highPassGain (double f, double cutoff)
{
    const auto w = std::tan (M_PI * f / rate) / std::tan (M_PI * cutoff / rate);
    return w * w / std::sqrt (1.0 + std::pow (w, 4.0));
}

/** Two seconds of a sine through the processor in blocks; the gain over the second one. */
double measuredGain (ToneProcessor& tone, int channels, double frequency, bool bypass = false)
{
    const auto n = (int) rate;
    juce::AudioBuffer<float> signal (channels, 2 * n);
    for (int ch = 0; ch < channels; ++ch)
        test::writeSine (signal.getWritePointer (ch), 2 * n, frequency, rate);

    for (int start = 0; start < 2 * n; start += blockSize)
    {
        const auto count = std::min (blockSize, 2 * n - start);
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), channels, start, count);
        tone.process (block, count, bypass);
    }

    const auto gain = test::amplitudeAt (signal.getReadPointer (0, n), n, frequency, rate);
    if (channels > 1)
    {
        EXPECT_NEAR (test::amplitudeAt (signal.getReadPointer (channels - 1, n), n, frequency, rate), gain, 1.0e-6);
    }
    return gain;
}

struct Corners
{
    double lowCorner, midLow, midHigh, highCorner;
};
} // namespace

TEST (ToneProcessor, SineGainsFollowTheFiltersOfTheToneValue)
{
    struct Case
    {
        float tone;
        double frequency, expectedGain;
    };
    const Case cases[] = {
        // Tone 0: a 40 Hz low-pass, a 1 Hz high-pass, no shelf gain.
        { 0.0f, 100.0, lowPassGain (100, 40) * highPassGain (100, 1) },
        { 0.0f, 1000.0, lowPassGain (1000, 40) * highPassGain (1000, 1) },
        // Tone 0.35: an 8.5 dB cut at 400 Hz (the shelf's centre); the low-pass is open.
        { 0.35f, 400.0, std::pow (10.0, -8.5 / 20.0) * lowPassGain (400, 22000) * highPassGain (400, 1) },
        // Tone 1: a 10 kHz high-pass, no shelf gain.
        { 1.0f, 1000.0, highPassGain (1000, 10000) * lowPassGain (1000, 22000) },
    };

    for (int channels : { 1, 2 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message()
                          << channels << " channels, tone " << c.tone << ", " << c.frequency << " Hz");
            ToneProcessor tone;
            tone.prepare (rate, blockSize, channels);
            tone.startVoice<Corners> (nullptr, c.tone);
            tone.getState().value = c.tone;

            EXPECT_NEAR (test::toDb (measuredGain (tone, channels, c.frequency)), test::toDb (c.expectedGain), 0.02);
        }
}

TEST (ToneProcessor, StartUsesTheAnalysedCorners)
{
    const Corners analysed { 80.0, 500.0, 16000.0, 8000.0 };
    ToneProcessor tone;
    tone.prepare (rate, blockSize, 2);
    tone.startVoice (&analysed, 0.0f);
    EXPECT_NEAR (tone.getModel().lowPassHz, 80.0f, 1.0e-3f);
    EXPECT_NEAR (test::toDb (measuredGain (tone, 2, 200.0)), test::toDb (lowPassGain (200, 80) * highPassGain (200, 1)),
                 0.02);
}

TEST (ToneProcessor, NeutralToneBypassesBitExactlyFromTheNextBlock)
{
    ToneProcessor tone;
    tone.prepare (rate, blockSize, 2);
    tone.startVoice<Corners> (nullptr, 0.6f);

    juce::AudioBuffer<float> input (2, blockSize), block (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        test::writeSine (input.getWritePointer (ch), blockSize, 3000.0 + 1000.0 * ch, rate);

    block.makeCopyOf (input);
    tone.process (block, blockSize, false);
    EXPECT_GT (std::abs (block.getSample (0, 300) - input.getSample (0, 300)), 1.0e-3f); // 0.6 filters

    tone.getState().value = 0.5f;
    for (int i = 0; i < 3; ++i)
    {
        block.makeCopyOf (input);
        test::RealtimeGuard guard;
        tone.process (block, blockSize, true);
        EXPECT_EQ (guard.getNumHeapCalls(), 0);
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < blockSize; ++s)
                ASSERT_EQ (block.getSample (ch, s), input.getSample (ch, s));
    }
}

TEST (ToneProcessor, ToneChangeGlidesOver20msInOneMillisecondPieces)
{
    ToneProcessor tone;
    tone.prepare (rate, blockSize, 2);
    tone.startVoice<Corners> (nullptr, 0.5f);
    tone.getState().value = 0.0f;

    juce::AudioBuffer<float> block (2, 48);
    test::writeSine (block.getWritePointer (0), 48, 500.0, rate);
    test::writeSine (block.getWritePointer (1), 48, 700.0, rate);

    juce::AudioBuffer<float> rest (2, blockSize);
    float afterFirstPiece = 0.0f;
    {
        test::RealtimeGuard guard;
        tone.process (block, 48, false);
        afterFirstPiece = tone.getModel().toneValue;
        for (int i = 0; i < 2; ++i)
        {
            rest.clear();
            tone.process (rest, blockSize, false);
        }
        EXPECT_EQ (guard.getNumHeapCalls(), 0);
    }

    // One 1 ms piece: the first smoothing step of 960 was applied.
    EXPECT_NEAR (afterFirstPiece, 0.5f - 0.5f / 960.0f, 1.0e-6f);
    EXPECT_EQ (tone.getModel().toneValue, 0.0f);
    EXPECT_NEAR (tone.getModel().lowPassHz, 40.0f, 1.0e-3f);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (std::isfinite (block.getMagnitude (ch, 0, 48)));
}

TEST (ToneProcessor, LowOutputRatesKeepCutoffsBelowNyquist)
{
    ToneProcessor tone;
    tone.prepare (22050.0, blockSize, 2);
    tone.startVoice<Corners> (nullptr, 0.9f);
    tone.getState().value = 0.9f;

    juce::AudioBuffer<float> block (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        test::writeSine (block.getWritePointer (ch), blockSize, 2000.0, 22050.0);
    tone.process (block, blockSize, false);
    EXPECT_TRUE (std::isfinite (block.getMagnitude (0, blockSize)));
    EXPECT_LT (block.getMagnitude (0, blockSize), 10.0f);
}

TEST (ToneProcessor, StereoFiltersInOnePassMatchEachChannelAlone)
{
    // Two channels with settled filters run the pass filters and the shelf in one pass over
    // the block, and filter after filter while the tone or the shelf glides. A processor of
    // one channel never takes the single pass: each channel through one of its own must
    // give the same values bit for bit, over block lengths of one frame upwards and a tone
    // change in the middle (20 ms of glide, the shelf moving for 150 ms after it).
    const std::vector<int> lengthCycles[] = { { 1, 2, 3, 4, 5, 7, 13 }, { 256, 250, 64, 1, 512, 3 } };

    for (const auto& lengths : lengthCycles)
    {
        SCOPED_TRACE (lengths.front());
        ToneProcessor stereo, left, right;
        stereo.prepare (rate, blockSize, 2);
        left.prepare (rate, blockSize, 1);
        right.prepare (rate, blockSize, 1);
        const Corners corners { 80.0, 300.0, 2500.0, 9000.0 };
        for (auto* tone : { &stereo, &left, &right })
            tone->startVoice (&corners, 0.2f);

        juce::Random random (7);
        int frame = 0;
        bool changed = false;
        for (int round = 0; frame < (int) (0.4 * rate); ++round)
        {
            const auto n = lengths[(size_t) round % lengths.size()];
            juce::AudioBuffer<float> block (2, n);
            for (int i = 0; i < n; ++i, ++frame)
            {
                const auto decay = (float) std::exp (-3.0 * frame / rate);
                block.setSample (0, i, decay * (0.9f * (float) std::sin (0.031 * frame) + 0.1f * random.nextFloat()));
                block.setSample (1, i, decay * (0.8f * (float) std::sin (0.017 * frame) - 0.1f * random.nextFloat()));
            }
            juce::AudioBuffer<float> reference (block);

            if (! changed && frame > (int) (0.1 * rate))
            {
                changed = true;
                for (auto* tone : { &stereo, &left, &right })
                    tone->getState().value = 0.85f;
            }

            {
                test::RealtimeGuard guard;
                stereo.process (block, n, false);
                EXPECT_EQ (guard.getNumHeapCalls(), 0);
            }
            juce::AudioBuffer<float> leftOnly (reference.getArrayOfWritePointers(), 1, n);
            juce::AudioBuffer<float> rightOnly (reference.getArrayOfWritePointers() + 1, 1, n);
            left.process (leftOnly, n, false);
            right.process (rightOnly, n, false);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (block.getSample (ch, i), reference.getSample (ch, i))
                        << "channel " << ch << ", frame " << frame - n + i;
        }
        EXPECT_TRUE (changed);
        EXPECT_EQ (stereo.getModel().toneValue, 0.85f);
    }
}
