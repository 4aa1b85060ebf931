/*
 * Feeds synthetic signals to the analyzer and checks the four frequencies it publishes: a low and
 * a high corner, and two mid corners. The analyse helpers wait for one publication per run before
 * they read the result, because the work goes through a job queue. Three tests use a fresh
 * analyzer for each signal. The last one keeps a single analyzer, since it is about what one run
 * leaves for the next.
 */
#include "analysis/AnalyzerTestSupport.h"
#include "analysis/ToneParametersAnalyzer.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
using Result = ToneParametersAnalyzer::Result;

// Takes the caller's analyzer, so that two runs in a row can share its state. The result is read
// after the wait, when this run has published.
Result analyse (ToneParametersAnalyzer& analyzer, const AnalysisRegion& region, double rate)
{
    // Built before the run starts, so that a publication cannot arrive before anything is there to
    // count it.
    test::Publications published (analyzer);
    analyzer.analyse (region, rate);
    EXPECT_TRUE (published.waitFor (1));
    EXPECT_TRUE (published.onMessageThread);
    return analyzer.getResult();
}

// Starts from a new analyzer on each call. Corners that a run does not find keep their former
// values, so a shared analyzer could pass one signal's corners off as another's.
Result analyse (JobQueue& pool, const AnalysisRegion& region, double rate)
{
    ToneParametersAnalyzer analyzer (pool);
    return analyse (analyzer, region, rate);
}

juce::AudioBuffer<float> makeClick (int frames, int at)
{
    auto buffer = test::makeConstant (frames, 0.0f);
    buffer.setSample (0, at, 0.7f);
    return buffer;
}
} // namespace

TEST (ToneParametersAnalyzer, FlatSpectrumSpansTheWholeRange)
{
    JobQueue pool (2);
    struct Case
    {
        const char* what;
        double rate;
        int frames;
        int clickAt;
    };
    // A click inside the windowed half of the first frame has a flat spectrum: the first bin
    // searched (the first at or above 30 Hz) and the last one (bin 1024) both qualify.
    const Case cases[] = {
        { "44.1 kHz, one zero-padded frame", 44100.0, 1000, 500 },
        { "44.1 kHz, many frames", 44100.0, 44100, 1000 },
        { "48 kHz, many frames", 48000.0, 48000, 1000 },
    };

    for (const auto& c : cases)
    {
        // At 44.1 kHz a bin is 44100 / 4096 = 10.77 Hz wide, so the first bin searched is bin 3 at
        // 32.3 Hz, reported as 40. Bin 1024 lies at 11025 Hz and is reported as 10000. At 48 kHz
        // the two bins lie at 35.2 and 12000 Hz, with the same results.
        const auto click = makeClick (c.frames, c.clickAt);
        const auto result = analyse (pool, test::wholeOf (click), c.rate);
        EXPECT_DOUBLE_EQ (result.lowCorner, 40.0) << c.what;
        EXPECT_DOUBLE_EQ (result.midLow, 400.0) << c.what;
        EXPECT_DOUBLE_EQ (result.midHigh, 16000.0) << c.what;
        EXPECT_DOUBLE_EQ (result.highCorner, 10000.0) << c.what;
    }
}

TEST (ToneParametersAnalyzer, CornersEncloseASingleTone)
{
    JobQueue pool (2);
    constexpr double rate = 44100.0, binHz = rate / 4096.0;
    // One 2048-frame region is one fully windowed frame: the Blackman main lobe is 6 bins
    // wide on either side of the tone, and its side lobes stay below -45 dB.
    for (const auto hz : { 100.0, 1000.0, 5000.0 })
    {
        // Six bins are about 64.6 Hz. For 1000 Hz the low corner must therefore lie between 935.4
        // and 1000, and midLow follows it; for 100 Hz midLow stays at its floor of 400.
        const auto sine = test::makeSine (2048, hz, rate, 0.5f);
        const auto result = analyse (pool, test::wholeOf (sine), rate);
        EXPECT_LE (result.lowCorner, hz) << hz;
        EXPECT_GE (result.lowCorner, hz - 6.0 * binHz) << hz;
        EXPECT_GE (result.highCorner, hz) << hz;
        EXPECT_LE (result.highCorner, hz + 6.0 * binHz) << hz;
        EXPECT_DOUBLE_EQ (result.midLow, std::max (400.0, result.lowCorner)) << hz;
        EXPECT_DOUBLE_EQ (result.midHigh, 16000.0) << hz;
    }
}

TEST (ToneParametersAnalyzer, CornersStayWithinFortyHertzAndTenKilohertz)
{
    JobQueue pool (2);
    constexpr double rate = 44100.0;
    juce::Random random (11);
    // Noise from a fixed seed, a tone below the range, a tone above it, a constant level, and a
    // square wave with a period of 20 frames, 2205 Hz.
    const juce::AudioBuffer<float> signals[] = {
        test::makeSignal (44100, [&] (int) { return random.nextFloat() * 2.0f - 1.0f; }),
        test::makeSine (44100, 15.0, rate, 0.9f),
        test::makeSine (44100, 15000.0, rate, 0.9f),
        test::makeConstant (44100, 0.5f),
        test::makeSignal (44100, [] (int i) { return (i / 10) % 2 == 0 ? 0.5f : -0.5f; }),
    };

    for (const auto& signal : signals)
    {
        const auto result = analyse (pool, test::wholeOf (signal), rate);
        const auto index = &signal - signals;
        EXPECT_GE (result.lowCorner, 40.0) << "signal " << index;
        EXPECT_LE (result.highCorner, 10000.0) << "signal " << index;
        EXPECT_GE (result.highCorner, 40.0) << "signal " << index;
        EXPECT_DOUBLE_EQ (result.midLow, std::max (400.0, result.lowCorner)) << "signal " << index;
        EXPECT_DOUBLE_EQ (result.midHigh, 16000.0) << "signal " << index;
    }
}

TEST (ToneParametersAnalyzer, CornersNotFoundKeepThePreviousRun)
{
    JobQueue pool (2);
    constexpr double rate = 44100.0;
    ToneParametersAnalyzer analyzer (pool);

    const auto sine = test::makeSine (2048, 1000.0, rate, 0.5f);
    const auto first = analyse (analyzer, test::wholeOf (sine), rate);
    // Shows that the first run found a real corner, well away from the limit of 40 and above the
    // 400 floor. Without it the comparisons below could hold for values that were never found.
    ASSERT_GT (first.lowCorner, 900.0);

    // Silence has no bin above either level: only the mid corners are written.
    const auto silence = test::makeConstant (2048, 0.0f);
    const auto second = analyse (analyzer, test::wholeOf (silence), rate);
    EXPECT_EQ (second.lowCorner, first.lowCorner);
    EXPECT_EQ (second.highCorner, first.highCorner);
    EXPECT_EQ (second.midLow, first.lowCorner);
    EXPECT_EQ (second.midHigh, 16000.0);
}
