/*
 * Checks that the suggested threshold lies 20 dB below the peak of an envelope follower, measured
 * over exactly the given region of the first channel. Each measurement goes through thresholdOf,
 * which starts a run, waits for its publication and only then reads the results.
 */
#include "analysis/AnalyzerTestSupport.h"
#include "analysis/CompressionThresholdAnalyzer.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;

/** Runs one analysis to its publication and returns the threshold. */
float thresholdOf (JobQueue& pool, const AnalysisRegion& region, float* peak = nullptr)
{
    CompressionThresholdAnalyzer analyzer (pool);
    test::Publications published (analyzer);
    analyzer.analyse (region, rate);
    EXPECT_TRUE (published.waitFor (1));
    EXPECT_TRUE (published.onMessageThread);
    EXPECT_TRUE (analyzer.hasResult());
    if (peak != nullptr)
        *peak = analyzer.getPeakLevel();
    return analyzer.getThresholdDb();
}
} // namespace

TEST (CompressionThresholdAnalyzer, SuggestsTwentyDecibelsBelowTheEnvelopePeak)
{
    JobQueue pool (2);
    struct Case
    {
        const char* what;
        float level;
        int frames;
        double expectedPeak;
        double expectedDb;
    };
    // Half scale is -6.0206 dB, and 20 less gives -26.0206. Zero has no finite level in decibels,
    // so the floor of -100 stands in and the result is -120.
    const Case cases[] = {
        { "full scale", 1.0f, 4800, 1.0, -20.0 },
        { "half scale", 0.5f, 4800, 0.5, -26.0206 },
        { "a tenth", 0.1f, 4800, 0.1, -40.0 },
        { "negative half scale", -0.5f, 4800, 0.5, -26.0206 },
        { "silence: floor of -100 dB", 0.0f, 4800, 0.0, -120.0 },
        { "no frames", 1.0f, 0, 0.0, -120.0 },
    };

    for (const auto& c : cases)
    {
        // The buffer keeps one frame even in the case without frames, so only the region's length
        // is zero there.
        const auto buffer = test::makeConstant (std::max (1, c.frames), c.level);
        float peak = -1.0f;
        EXPECT_NEAR (thresholdOf (pool, { &buffer, 0, c.frames }, &peak), c.expectedDb, 1e-3) << c.what;
        EXPECT_NEAR (peak, c.expectedPeak, 1e-5) << c.what;
    }
}

TEST (CompressionThresholdAnalyzer, ReadsOnlyTheRegionOfTheFirstChannel)
{
    JobQueue pool (2);
    juce::AudioBuffer<float> buffer (2, 20000);
    buffer.clear();
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 1.0f, 20000);
    // Full scale surrounds the region and fills the second channel, so reading either would raise
    // the result from -40 towards -20 dB.
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0, 5000), 0.1f, 10000); // the region: -20 dB
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 1.0f, 20000);

    EXPECT_NEAR (thresholdOf (pool, { &buffer, 5000, 10000 }), -40.0, 1e-3);

    // A cleared buffer reads as silence.
    buffer.clear();
    EXPECT_NEAR (thresholdOf (pool, { &buffer, 0, 20000 }), -120.0, 1e-6);
}

TEST (CompressionThresholdAnalyzer, FollowsTheEnvelopeNotSingleSamples)
{
    JobQueue pool (1);
    // One full-scale sample: the 0.9 ms attack lets the follower reach only 1 - exp (-1 / 43.2).
    auto buffer = test::makeConstant (4800, 0.0f);
    buffer.setSample (0, 100, 1.0f);
    // One sample moves the follower by 1 - exp (-1 / 43.2), about 0.0229 or -32.8 dB, so the
    // threshold is near -52.8 dB instead of the -20 dB a plain sample peak would give.
    const auto expectedPeak = 1.0 - std::exp (-1.0 / (rate * 0.0009));
    float peak = 0.0f;
    EXPECT_NEAR (thresholdOf (pool, test::wholeOf (buffer), &peak), test::decibels (expectedPeak) - 20.0, 1e-3);
    EXPECT_NEAR (peak, expectedPeak, 1e-6);
}
