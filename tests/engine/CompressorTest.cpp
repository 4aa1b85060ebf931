/*
 * Checks the compressor's level-to-gain curve, its envelope detector and the stage that drives it
 * from a single amount. Settings come either from fixed numbers or from an amount read through
 * threshold, ratio and make-up curves; the detector follows channel 0, and the gain found from its
 * envelope, times the make-up, shapes both channels. Expected values are worked out independently
 * in double precision. The envelope and the stage's amount persist between process calls, so tests
 * reset or start them before relying on a known state.
 */
#include "engine/Compressor.h"
#include "engine/CompressionStage.h"

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace korvel;

namespace
{
// A gain of 0 gives minus infinity here, so callers pass positive gains.
double dB (double gain) { return 20.0 * std::log10 (gain); }
double gain (double dB) { return std::pow (10.0, dB / 20.0); }

// Knee, attack and release keep their defaults, and later tests count on them: a 6 dB knee, 2 ms
// attack and 10 ms release.
CompressorSettings settingsFor (float thresholdDb, float ratio, float makeup = 1.0f)
{
    CompressorSettings s;
    s.thresholdDb = thresholdDb;
    s.ratio = ratio;
    s.makeupGain = makeup;
    return s;
}
} // namespace

TEST (CompressorSettings, FollowTheMacroThroughTheSoundsCurves)
{
    const auto threshold = CompressorSettings::defaultThresholdCurve();
    const auto ratio = CompressorSettings::defaultRatioCurve();
    MSEGEnvelope<10> makeup;
    for (int k = 0; k < 10; ++k)
        makeup[k] = { k / 9.0, 1.0f + (float) k / 9.0f, 1.0 }; // make-up 1 + amount

    struct Case
    {
        double amount;
        float thresholdDb, ratio, makeup;
    };
    // At 0.5 the threshold is -20 + 20 * 0.2102 = -15.80 dB and at 0.75 it is -19.12 dB. The ratio
    // is still 2 at the halfway point, then 4 at 0.75 and 6 at 1. Amounts 0.5 and 0.75 fall
    // between the make-up curve's points at ninths, so they exercise its interpolation too.
    const Case cases[] = {
        { 0.0, 0.0f, 2.0f, 1.0f },
        // Falling curve 2.25 from 0 to -20 dB: -20 + 20 * 0.5^2.25.
        { 0.5, (float) (-20.0 + 20.0 * std::pow (0.5, 2.25)), 2.0f, 1.5f },
        { 0.75, (float) (-20.0 + 20.0 * std::pow (0.25, 2.25)), 4.0f, 1.75f },
        { 1.0, -20.0f, 6.0f, 2.0f },
    };

    for (const auto& c : cases)
    {
        const auto s = CompressorSettings::forAmount (c.amount, threshold, ratio, &makeup);
        EXPECT_NEAR (s.thresholdDb, c.thresholdDb, 1.0e-4f) << c.amount;
        EXPECT_NEAR (s.ratio, c.ratio, 1.0e-6f) << c.amount;
        EXPECT_NEAR (s.makeupGain, c.makeup, 1.0e-6f) << c.amount;
        EXPECT_EQ (s.kneeDb, 6.0f);
        EXPECT_EQ (s.attackSeconds, 0.002);
        EXPECT_EQ (s.releaseSeconds, 0.01);
    }

    // Without a make-up curve the make-up gain is exactly 1, even at full amount.
    EXPECT_EQ (CompressorSettings::forAmount (1.0, threshold, ratio, nullptr).makeupGain, 1.0f);
}

TEST (Compressor, StaticCurveBelowInsideAndAboveTheKnee)
{
    Compressor compressor;
    compressor.setSampleRate (48000.0);
    compressor.setSettings (settingsFor (-20.0f, 4.0f)); // knee 6 dB: -23 … -17 dB

    struct Case
    {
        double levelDb, expectedGainDb;
    };
    // B is the level, T the threshold, R the ratio and K the knee width. At the threshold the knee
    // already takes 9 * 0.75 / 12 = 0.5625 dB. At -17 dB the knee formula gives 36 * 0.75 / 12 =
    // 2.25 dB of reduction, the same as 3 - 3 / 4 from the straight part, so the curve has no jump
    // there.
    const Case cases[] = {
        { -40.0, 0.0 },
        { -23.5, 0.0 },
        { -20.0, 9.0 * (0.25 - 1.0) / 12.0 }, // (B - T + K/2)^2 (1/R - 1) / 2K
        { -18.0, 25.0 * (0.25 - 1.0) / 12.0 },
        { -17.0, 3.0 / 4.0 - 3.0 },   // both formulas meet at the upper edge
        { -10.0, 10.0 / 4.0 - 10.0 }, // (B - T) / R + T - B
        { 0.0, 20.0 / 4.0 - 20.0 },
        { 6.0, 26.0 / 4.0 - 26.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (dB (compressor.gainFor (gain (c.levelDb))), c.expectedGainDb, 1.0e-3) << c.levelDb << " dB";

    // Zero has no logarithm, so silence needs its own answer: unity gain, not NaN.
    EXPECT_EQ (compressor.gainFor (0.0), 1.0);
}

// process() evaluates the curve in single precision with its own logarithm and power;
// over the whole range of levels and settings it must stay on the exact curve.
TEST (Compressor, FastCurveFollowsTheExactCurve)
{
    struct Setting
    {
        float thresholdDb, ratio, kneeDb;
    };
    // Two settings reach special ground. A knee of 0 would make the knee formula divide by zero,
    // and a ratio of 0.5 raises levels above the threshold: with a threshold of -6 dB, a level of
    // 0 dB gets 6 / 0.5 - 6 = +6 dB.
    const Setting settings[] = {
        { -20.0f, 4.0f, 6.0f }, { 0.0f, 2.0f, 6.0f },   { -45.0f, 6.0f, 6.0f },
        { -12.0f, 1.5f, 0.0f }, { -30.0f, 20.0f, 12.0f }, { -6.0f, 0.5f, 6.0f },
    };

    for (const auto& setting : settings)
    {
        Compressor compressor;
        compressor.setSampleRate (48000.0);
        auto s = settingsFor (setting.thresholdDb, setting.ratio);
        s.kneeDb = setting.kneeDb;
        compressor.setSettings (s);

        // One level at a time, and the same levels as a stretch (eight, four and one at a
        // time, as process() takes them: 390 levels end with a group of four and two single ones).
        std::vector<float> levels;
        for (double levelDb = -120.0; levelDb <= 24.0; levelDb += 0.37)
            levels.push_back ((float) gain (levelDb));
        std::vector<float> stretch (levels.size());
        compressor.fastGainsFor (levels.data(), stretch.data(), (int) levels.size());

        double worst = 0.0, worstInStretch = 0.0;
        for (size_t i = 0; i < levels.size(); ++i)
        {
            // The exact curve gets the same rounded float level as the fast one, so the comparison
            // shows the error of the curve and not that of converting from dB.
            const auto exact = compressor.gainFor (levels[i]);
            ASSERT_GT (exact, 0.0) << levels[i];
            // Relative error of the gain; the limit of 1.0e-5 below corresponds to about 0.00009
            // dB.
            worst = std::max (worst, std::abs ((double) compressor.fastGainFor (levels[i]) / exact - 1.0));
            worstInStretch = std::max (worstInStretch, std::abs ((double) stretch[i] / exact - 1.0));
        }
        const auto what = "threshold " + std::to_string (setting.thresholdDb) + " ratio " + std::to_string (setting.ratio)
                          + " knee " + std::to_string (setting.kneeDb);
        EXPECT_LT (worst, 1.0e-5) << what;
        EXPECT_LT (worstInStretch, 1.0e-5) << what << ", as a stretch";

        // Both knee edges and the threshold, where the pieces of the curve meet.
        for (const auto edgeDb : { -setting.kneeDb / 2.0f, 0.0f, setting.kneeDb / 2.0f })
            for (const auto nudge : { 0.9999f, 1.0f, 1.0001f })
            {
                // The nudge moves the level by about 0.0009 dB to either side of the joint, so the
                // formulas on both sides of it are tried. With a knee of 0 the three joints fall
                // on one level.
                const auto level = (float) gain (setting.thresholdDb + edgeDb) * nudge;
                EXPECT_NEAR (compressor.fastGainFor (level) / compressor.gainFor (level), 1.0, 1.0e-5)
                    << setting.thresholdDb + edgeDb << " dB x " << nudge;
            }
    }

    // No sample rate is set, as the static curve does not depend on time. Silence and a level of
    // -600 dB must both give exactly 1.
    Compressor compressor;
    compressor.setSettings (settingsFor (-20.0f, 4.0f));
    EXPECT_EQ (compressor.fastGainFor (0.0f), 1.0f);
    EXPECT_EQ (compressor.fastGainFor (1.0e-30f), 1.0f);
}

TEST (Compressor, DetectorFollowsChannelZeroWithItsAttackAndRelease)
{
    const double rate = 48000.0;
    const int n = 480;
    Compressor compressor;
    compressor.setSampleRate (rate);
    compressor.setSettings (settingsFor (-20.0f, 4.0f, 2.0f));
    compressor.reset();

    // A steady 0.5 on the detector channel; the second channel is only shaped by it.
    juce::AudioBuffer<float> buffer (2, n);
    buffer.clear();
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, n);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.25f, n);

    compressor.process (buffer, n);

    const auto attack = std::exp (-1.0 / (0.002 * rate));
    // The attack constant is 0.002 * 48000 = 96 frames, so 480 frames are five of them and the
    // envelope reaches 0.5 * (1 - e^-5) = 0.4966.
    const auto envelope = 0.5 * (1.0 - std::pow (attack, n));
    EXPECT_NEAR (compressor.getEnvelope(), envelope, 1.0e-9);

    // The envelope is at -6.08 dB, 13.92 dB over the threshold and well above the knee, so the
    // straight formula applies: 13.92 / 4 - 13.92 = -10.44 dB, a gain of about 0.3006.
    const auto lastGain = std::pow (10.0, ((dB (envelope) + 20.0) / 4.0 - 20.0 - dB (envelope)) / 20.0);
    EXPECT_NEAR (buffer.getSample (0, n - 1), 0.5 * lastGain * 2.0, 1.0e-5);
    EXPECT_NEAR (buffer.getSample (1, n - 1), 0.25 * lastGain * 2.0, 1.0e-5);
    // Make-up is not counted in the reduction. The envelope rises through the whole block, so the
    // last frame has the lowest gain and sets the maximum.
    EXPECT_NEAR (compressor.getMaxReduction(), 1.0 - lastGain, 1.0e-5);

    // Silence: the envelope releases with its own coefficient.
    buffer.clear();
    compressor.process (buffer, 100);
    // The release constant is 480 frames, so 100 frames of silence leave e^(-100/480), about 81
    // percent, of the envelope. It carries on from the previous block because nothing was reset in
    // between.
    EXPECT_NEAR (compressor.getEnvelope(), envelope * std::pow (std::exp (-1.0 / (0.01 * rate)), 100), 1.0e-9);

    // A loud second channel alone does not compress.
    compressor.reset();
    buffer.clear();
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 1.0f, n);
    compressor.process (buffer, n);
    EXPECT_FLOAT_EQ (buffer.getSample (1, n - 1), 2.0f); // make-up only
}

TEST (CompressionStage, ZeroAmountLeavesTheSignalUntouched)
{
    CompressionStage stage;
    stage.prepare (48000.0);
    // Starting at the same amount that process is given below means there is nothing to glide to,
    // and the amount stays 0 for the block.
    stage.start (0.0f);

    juce::AudioBuffer<float> buffer (2, 256), original (2, 256);
    for (int i = 0; i < 256; ++i)
        for (int ch = 0; ch < 2; ++ch)
            original.setSample (ch, i, std::sin (0.1f * (float) i) * (ch == 0 ? 1.0f : 0.7f));
    buffer.makeCopyOf (original);

    const auto threshold = CompressorSettings::defaultThresholdCurve();
    const auto ratio = CompressorSettings::defaultRatioCurve();
    // Amount 0 does not by itself mean a neutral curve: its threshold is 0 dB, so the 6 dB knee
    // begins at -3 dB and a level of 0 dB would lose 9 * 0.5 / 12 = 0.375 dB. The samples must
    // still come back bit for bit.
    stage.process (buffer, 256, 0.0f,
                   [&] (float x) { return CompressorSettings::forAmount (x, threshold, ratio, nullptr); });

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
}

TEST (CompressionStage, AmountGlidesOneStepPerBlockWithoutAllocating)
{
    const double rate = 48000.0;
    // The steps are counted in process calls, not frames: the loop makes 240 calls of 64 frames.
    const int steps = 240; // 5 ms
    CompressionStage stage;
    stage.prepare (rate);
    stage.start (0.0f);

    const auto threshold = CompressorSettings::defaultThresholdCurve();
    const auto ratio = CompressorSettings::defaultRatioCurve();
    // Hides the helper of the same name inside this test. It is called under the guard, so
    // evaluating the curves must not allocate either.
    auto settingsFor = [&] (float x) { return CompressorSettings::forAmount (x, threshold, ratio, nullptr); };

    juce::AudioBuffer<float> buffer (2, 64);
    {
        test::RealtimeGuard guard;
        for (int block = 1; block <= steps; ++block)
        {
            buffer.clear();
            stage.process (buffer, 64, 1.0f, settingsFor);
            // The first block must already have moved by 1 / 240, and after 120 blocks the amount
            // is 0.5. The tolerance leaves room for rounding in the float steps, whereas the end
            // value below is compared exactly.
            if (block == 1 || block == steps / 2)
            {
                EXPECT_NEAR (stage.getCurrentAmount(), (float) block / steps, 1.0e-6f) << block;
            }
        }
        EXPECT_EQ (guard.getNumHeapCalls(), 0);
    }

    EXPECT_EQ (stage.getCurrentAmount(), 1.0f);
    EXPECT_EQ (stage.getCompressor().getSettings().thresholdDb, -20.0f);
    EXPECT_EQ (stage.getCompressor().getSettings().ratio, 6.0f);
}

TEST (Compressor, DetectorMatchesTheFrameByFrameRecursionOnNoisyMaterial)
{
    // Noise with bursts switches between attack and release from frame to frame, so every
    // way through a pair of frames is taken; blocks of odd lengths leave single frames at
    // their ends. The envelope after each block must be the plain recursion's.
    struct Case
    {
        const char* name;
        double attackSeconds, releaseSeconds;
    };
    // With equal times both coefficients are the same, so the choice between attack and release
    // cannot matter there; the first two cases make it matter in opposite directions.
    const Case cases[] = {
        { "attack faster", 0.001, 0.05 },
        { "release faster", 0.02, 0.0005 },
        { "equal", 0.004, 0.004 },
    };
    const double rate = 48000.0;
    // A block of 1 has no pair at all, and 255 ends in a single frame after 127 pairs.
    const int lengths[] = { 1, 3, 64, 127, 2, 255 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto settings = settingsFor (-20.0f, 4.0f);
        settings.attackSeconds = c.attackSeconds;
        settings.releaseSeconds = c.releaseSeconds;
        Compressor compressor;
        compressor.setSampleRate (rate);
        compressor.setSettings (settings);
        compressor.reset();

        const auto a = std::exp (-1.0 / (c.attackSeconds * rate)), r = std::exp (-1.0 / (c.releaseSeconds * rate));
        double expected = 0.0;
        // The fixed seed gives the three cases the same noise and makes a failure repeatable.
        juce::Random random (11);
        for (int block = 0; block < 40; ++block)
        {
            const auto n = lengths[block % 6];
            juce::AudioBuffer<float> buffer (1, n);
            for (int i = 0; i < n; ++i)
            {
                // Three loud blocks alternate with three quiet ones. Since the lengths repeat
                // every six blocks, the loud ones have lengths 1, 3 and 64 and the quiet ones 127,
                // 2 and 255.
                const auto burst = (block / 3) % 2 == 0 ? 0.9f : 0.05f;
                const auto u = burst * (random.nextFloat() * 2.0f - 1.0f);
                buffer.setSample (0, i, u);
                const double level = std::abs (u);
                // A level equal to the envelope takes the release coefficient, but the difference
                // is then zero and either one gives the same result.
                const auto k = level > expected ? a : r;
                // One-pole step towards the level. In the first case a is e^(-1/48) = 0.9794, so
                // from an envelope of 0 a level of 0.5 gives 0.5 - 0.9794 * 0.5 = 0.0103.
                expected = level + k * (expected - level);
            }
            compressor.process (buffer, n);
            // The small absolute part keeps the tolerance above zero when the envelope is tiny.
            // The envelope runs on from block to block, so a deviation would carry into later
            // blocks, and the test stops at the first one.
            ASSERT_NEAR (compressor.getEnvelope(), expected, 1.0e-12 + 1.0e-9 * expected) << "block " << block;
        }
    }
}
