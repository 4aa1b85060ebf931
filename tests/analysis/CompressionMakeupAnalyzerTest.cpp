/*
 * Checks the analyzer's make-up curve against a closed-form model of a settled compressor, and
 * checks how a new run or the analyzer's destruction ends the jobs of an earlier run. The model
 * feeds thresholdAt and ratioAt into settledMakeup, so these must follow the same curves that are
 * handed to the analyzer. Results are read only after Publications has seen a result arrive,
 * because the work is done by jobs in a pool.
 */
#include "analysis/AnalyzerTestSupport.h"
#include "analysis/CompressionMakeupAnalyzer.h"
#include "engine/CompressorSettings.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;

/** Threshold curve with its second point at `fullDb`: 0 dB at amount 0, falling with
    curve 2.25. */
MSEGEnvelope<2> thresholdCurve (float fullDb)
{
    auto curve = CompressorSettings::defaultThresholdCurve();
    curve[1].value = fullDb;
    return curve;
}

// At amount 0.5 with fullDb -20 this gives -20 * (1 - 0.5^2.25), about -15.8 dB. ratioAt stays at
// 2 up to amount 0.5 and then climbs in a straight line to 6 at amount 1.
double thresholdAt (double amount, double fullDb) { return fullDb * (1.0 - std::pow (1.0 - amount, 2.25)); }
double ratioAt (double amount) { return amount <= 0.5 ? 2.0 : 2.0 + 8.0 * (amount - 0.5); }

/** The make-up that undoes the compressor's settled gain on a constant level (knee 6 dB). */
double settledMakeup (double levelDb, double thresholdDb, double ratio)
{
    // The branches meet at both knee edges: the square is 0 at the lower edge, and at the upper
    // edge both formulas give 3 * (1 / ratio - 1). For level 0, threshold -20 and ratio 6 the gain
    // is 20 / 6 - 20 = -16.67 dB, so the make-up is about 6.81.
    constexpr double knee = 6.0;
    double gainDb = 0.0;
    if (levelDb >= thresholdDb + knee / 2)
        gainDb = (levelDb - thresholdDb) / ratio + thresholdDb - levelDb;
    else if (levelDb >= thresholdDb - knee / 2)
        gainDb = std::pow (levelDb - thresholdDb + knee / 2, 2.0) * (1.0 / ratio - 1.0) / (2.0 * knee);
    return std::pow (10.0, -gainDb / 20.0);
}

CompressionMakeupAnalyzer::Curve analyse (JobQueue& pool, const AnalysisRegion& region, float fullDb)
{
    // Each call has an analyzer of its own, so the one publication waited for can only come from
    // this run.
    CompressionMakeupAnalyzer analyzer (pool);
    test::Publications published (analyzer);
    analyzer.analyse (region, rate, thresholdCurve (fullDb), CompressorSettings::defaultRatioCurve());
    EXPECT_TRUE (published.waitFor (1));
    EXPECT_TRUE (published.onMessageThread);
    return analyzer.getResult();
}

void expectPositions (const CompressionMakeupAnalyzer::Curve& curve, const char* what)
{
    EXPECT_EQ (curve[0].position, 0.0) << what;
    EXPECT_EQ (curve[0].value, 1.0f) << what;
    for (int k = 0; k < 10; ++k)
    {
        // The expected position goes through float because the comparison is exact: k / 9 in
        // double differs from its nearest float for most k.
        EXPECT_EQ (curve[k].position, (double) (float) (k / 9.0)) << what << " point " << k;
        EXPECT_EQ (curve[k].curve, 1.0) << what << " point " << k;
    }
}
} // namespace

TEST (CompressionMakeupAnalyzer, GainRestoresTheDryLevelAtEachNinthOfTheAmount)
{
    JobQueue pool (2);
    // Half scale peaks at -6.02 dB, so its threshold lies 20 dB below that. Level 0.1 is -20 dB,
    // inside the knee from -25 to -19 dB around the threshold of -22. Level 0.01 is -40 dB, under
    // the lowest knee edge of -23, so its make-up stays 1.
    struct Case
    {
        const char* what;
        float level;
        float fullDb;
    };
    // Two seconds make the compressor's 2 ms attack transient negligible against the settled gain.
    const Case cases[] = {
        { "full scale, default threshold", 1.0f, -20.0f },
        { "half scale, threshold for its peak", 0.5f, -26.0206f },
        { "within the knee at full amount", 0.1f, -22.0f },
        { "below every knee", 0.01f, -20.0f },
    };

    for (const auto& c : cases)
    {
        const auto buffer = test::makeConstant (96000, c.level);
        const auto curve = analyse (pool, test::wholeOf (buffer), c.fullDb);
        expectPositions (curve, c.what);

        for (int k = 1; k <= 9; ++k)
        {
            const auto amount = k / 9.0;
            const auto expected
                = settledMakeup (test::decibels (c.level), thresholdAt (amount, c.fullDb), ratioAt (amount));
            EXPECT_NEAR (curve[k].value, expected, expected * 0.01) << c.what << " amount " << k << "/9";
        }
    }
}

TEST (CompressionMakeupAnalyzer, SilenceGivesFiniteGains)
{
    JobQueue pool (2);
    const auto buffer = test::makeConstant (4800, 0.0f);
    // The second region has no frames at all and must give the same gains as real silence.
    const AnalysisRegion regions[] = { test::wholeOf (buffer), { &buffer, 100, 0 } };

    for (const auto& region : regions)
    {
        const auto curve = analyse (pool, region, -20.0f);
        expectPositions (curve, "silence");
        for (int k = 1; k <= 9; ++k)
            EXPECT_EQ (curve[k].value, 0.0f) << "frames " << region.length << " point " << k;
    }
}

TEST (CompressionMakeupAnalyzer, ReanalysisSupersedesAllRunningJobs)
{
    JobQueue pool (2);
    CompressionMakeupAnalyzer analyzer (pool);
    test::Publications published (analyzer);

    juce::Random random (7);
    // Ten seconds of noise give the first run enough work to be still going when the second one
    // starts.
    const auto noise = test::makeSignal (480000, [&] (int) { return random.nextFloat() * 2.0f - 1.0f; });
    const auto quiet = test::makeConstant (96000, 0.01f);

    analyzer.analyse (test::wholeOf (noise), rate, thresholdCurve (-20.0f), CompressorSettings::defaultRatioCurve());
    EXPECT_EQ (pool.getNumJobs(), 9);
    analyzer.analyse (test::wholeOf (quiet), rate, thresholdCurve (-20.0f), CompressorSettings::defaultRatioCurve());
    EXPECT_LE (pool.getNumJobs(), 9) << "the first run's jobs are gone from the pool";

    ASSERT_TRUE (published.waitFor (1));
    // The loop runs on after the first publication so that a late one from the replaced run would
    // show up in the count.
    test::runMessageLoopFor (100);
    EXPECT_EQ (published.count, 1);
    EXPECT_EQ (pool.getNumJobs(), 0);

    // The quiet region is never compressed: only its run published.
    const auto curve = analyzer.getResult();
    for (int k = 1; k <= 9; ++k)
        EXPECT_EQ (curve[k].value, 1.0f) << "point " << k;
}

TEST (CompressionMakeupAnalyzer, DestructionStopsEveryJob)
{
    JobQueue pool (2);
    const auto noise = test::makeSignal (480000, [] (int i) { return (i % 7) / 7.0f; });
    int publications = 0;
    struct Observer : Object
    {
    } observer;
    {
        CompressionMakeupAnalyzer analyzer (pool);
        analyzer.resultChanged.connect (&observer, [&] { ++publications; });
        analyzer.analyse (test::wholeOf (noise), rate, thresholdCurve (-20.0f),
                          CompressorSettings::defaultRatioCurve());
    }
    // Checked straight after the scope, without a wait: the destructor itself has to take the jobs
    // out.
    EXPECT_EQ (pool.getNumJobs(), 0);
    test::runMessageLoopFor (50);
    EXPECT_EQ (publications, 0);
}
