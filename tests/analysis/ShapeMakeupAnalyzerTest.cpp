#include "analysis/AnalyzerTestSupport.h"
#include "analysis/ShapeMakeupAnalyzer.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;

ShapeMakeupAnalyzer::Curve analyse (JobQueue& pool, const AnalysisRegion& region)
{
    ShapeMakeupAnalyzer analyzer (pool);
    test::Publications published (analyzer);
    analyzer.analyse (region, rate);
    EXPECT_TRUE (published.waitFor (1));
    EXPECT_TRUE (published.onMessageThread);
    return analyzer.getResult();
}

void expectPositions (const ShapeMakeupAnalyzer::Curve& curve, const char* what)
{
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (curve[i].position, (double) (float) (i / 10.0)) << what << " point " << i;
        EXPECT_EQ (curve[i].curve, 1.0) << what << " point " << i;
    }
}

/** Make-up for shape 0.9 on a constant one-second region: the warped shape w puts the
    attack at a = 0.17 + 0.83 (w - 0.85) / 0.15 seconds with the rise f^c, c = 0.5 + 0.5
    sqrt ((w - 0.9) / 0.1), then full level to the end; the mean square is a / (2c + 1) + 1 - a. */
double makeupAtNineTenths()
{
    const auto w = 0.5 + 0.5 * std::pow (0.8, 0.4);
    const auto attack = 0.17 + 0.83 * (w - 0.85) / 0.15;
    const auto curve = 0.5 + 0.5 * std::sqrt ((w - 0.9) / 0.1);
    return 1.0 / std::sqrt (attack / (2.0 * curve + 1.0) + 1.0 - attack);
}
} // namespace

TEST (ShapeMakeupAnalyzer, GainRestoresTheLevelOfTheWholeRegion)
{
    JobQueue pool (2);
    const auto buffer = test::makeConstant (48000, 0.5f);
    const auto curve = analyse (pool, test::wholeOf (buffer));
    expectPositions (curve, "constant");

    // 0.5 plays the region unchanged.
    EXPECT_NEAR (curve[5].value, 1.0f, 1e-6f);
    // 0 holds 20 ms, then falls over 1 ms as (1 - f)^2: mean square 0.02 + 0.001 / 5.
    EXPECT_NEAR (curve[0].value, 1.0 / std::sqrt (0.0202), 0.005 * 7.04);
    EXPECT_NEAR (curve[9].value, makeupAtNineTenths(), 0.005 * makeupAtNineTenths());
    // Values above 0.9 take the last point's gain.
    EXPECT_EQ (curve.valueAt (1.0), curve[9].value);
    // Shorter shapes lose more level: the gain falls towards 0.5.
    for (int i = 1; i < 5; ++i)
        EXPECT_LT (curve[i].value, curve[i - 1].value) << "point " << i;
}

TEST (ShapeMakeupAnalyzer, ShapeOneHalfIsUnityForAnySignal)
{
    JobQueue pool (2);
    juce::Random random (3);
    const auto noise = test::makeSignal (30000, [&] (int) { return random.nextFloat() - 0.5f; });
    const auto sine = test::makeSine (1000, 440.0, rate, 0.9f);
    const AnalysisRegion regions[] = { { &noise, 1234, 20000 }, test::wholeOf (sine) };

    for (const auto& region : regions)
        EXPECT_NEAR (analyse (pool, region)[5].value, 1.0f, 1e-6f) << "frames " << region.length;
}

TEST (ShapeMakeupAnalyzer, SilenceGivesZeroGains)
{
    JobQueue pool (2);
    const auto buffer = test::makeConstant (4800, 0.0f);
    const AnalysisRegion regions[] = { test::wholeOf (buffer), { &buffer, 0, 0 } };

    for (const auto& region : regions)
    {
        const auto curve = analyse (pool, region);
        expectPositions (curve, "silence");
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (curve[i].value, 0.0f) << "frames " << region.length << " point " << i;
    }
}
