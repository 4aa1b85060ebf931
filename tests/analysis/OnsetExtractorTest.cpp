#include "analysis/DrumLoopFixture.h"
#include "analysis/OnsetExtractor.h"
#include "analysis/SpectralProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvel;

namespace
{
juce::String describe (const std::vector<int>& positions, double rate)
{
    juce::StringArray texts;
    for (auto p : positions)
        texts.add (juce::String (p / rate, 4));
    return "{" + texts.joinIntoString (", ") + "}";
}

/** Every expected hit found at most `earliest` seconds before it and never after it (a
    slice must not cut into its attack), and nothing else. */
void expectHits (const std::vector<int>& found, const std::vector<double>& expectedSeconds, double rate,
                 const juce::String& what, double earliest = 0.005)
{
    SCOPED_TRACE ((what + ": found " + describe (found, rate)).toStdString());
    ASSERT_EQ (found.size(), expectedSeconds.size());
    EXPECT_TRUE (std::is_sorted (found.begin(), found.end()));
    for (size_t i = 0; i < found.size(); ++i)
    {
        const auto hit = std::lround (expectedSeconds[i] * rate);
        EXPECT_LE (found[i], hit) << "hit " << i;
        EXPECT_GE (found[i], hit - earliest * rate) << "hit " << i;
    }
}

std::vector<int> extract (const juce::AudioBuffer<float>& buffer, double rate)
{
    return OnsetExtractor::findOnsets (buffer, buffer.getNumSamples(), rate);
}
} // namespace

TEST (OnsetExtractor, FindsEveryHitOfADrumTrainAndNothingElse)
{
    struct Case
    {
        const char* what;
        double rate;
        double seconds;
        std::vector<double> hits;
        std::vector<double> expected; // empty: the hits themselves
        double earliest = 0.005;
    };
    const Case cases[] = {
        { "eighths at 120 bpm, 48 kHz", 48000.0, 4.0, test::evenHits (0.1, 0.25, 3.9), {} },
        // Positions fall on a 128-frame grid and move only earlier: up to two grid steps, 5.8 ms here.
        { "uneven groove, 44.1 kHz", 44100.0, 3.0, { 0.05, 0.3, 0.425, 0.8, 1.1, 1.17, 1.6, 2.0, 2.31, 2.6 }, {},
          256 / 44100.0 },
        { "sixteenths at 100 bpm, 96 kHz", 96000.0, 2.5, test::evenHits (0.2, 0.15, 2.4), {} },
        { "a hit on the first frame", 48000.0, 3.0, test::evenHits (0.0, 0.3, 2.9), {} },
        { "a flam 30 ms after a hit counts once", 48000.0, 3.0, { 0.2, 0.7, 0.73, 1.2, 1.7, 2.2 },
          { 0.2, 0.7, 1.2, 1.7, 2.2 } },
    };

    for (const auto& c : cases)
    {
        const auto buffer = test::makeDrumTrain (c.seconds, c.rate, c.hits);
        expectHits (extract (buffer, c.rate), c.expected.empty() ? c.hits : c.expected, c.rate, c.what, c.earliest);
    }
}

TEST (OnsetExtractor, RefusesUnsuitableMaterial)
{
    constexpr double rate = 48000.0;
    juce::Random random (7);
    auto noise = [&random] (double seconds, std::function<float (double)> level)
    {
        juce::AudioBuffer<float> b (1, (int) (seconds * rate));
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, level (i / rate) * (random.nextFloat() * 2.0f - 1.0f));
        return b;
    };

    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> sample;
        bool refusedBeforeTheSpectrum;
    };
    const Case cases[] = {
        { "hits that fall silent before 1 s", test::makeDrumTrain (4.0, rate, { 0.05, 0.3, 0.55 }), true },
        { "a drum loop longer than 30 s", test::makeDrumTrain (30.5, rate, test::evenHits (0.1, 0.25, 30.4)), true },
        { "steady noise", noise (4.0, [] (double) { return 0.5f; }), true },
        { "noise stepping between two levels", noise (4.0, [] (double t) { return std::fmod (t, 0.3) < 0.15 ? 0.5f : 0.23f; }),
          false },
        { "only two hits", test::makeDrumTrain (3.0, rate, { 0.3, 1.5 }), false },
    };

    for (const auto& c : cases)
    {
        OnsetExtractor::ProcessJob job (nullptr);
        std::vector<int> onsets { 1, 2, 3 };
        ASSERT_TRUE (job.extract (c.sample, c.sample.getNumSamples(), rate, onsets)) << c.what;
        EXPECT_TRUE (onsets.empty()) << c.what << ": found " << describe (onsets, rate);
        EXPECT_EQ (job.skippedExtraction(), c.refusedBeforeTheSpectrum) << c.what;
    }
}

TEST (OnsetExtractor, AnalysesTheAverageOfTwoChannelsAndOnlyTheFirstOfMore)
{
    constexpr double rate = 48000.0;
    const auto hits = test::evenHits (0.1, 0.25, 2.9);
    const auto train = test::makeDrumTrain (3.0, rate, hits);
    const auto frames = train.getNumSamples();

    // Left and right carry loud noise in opposite phase: it cancels in their average only.
    juce::Random random (3);
    juce::AudioBuffer<float> stereo (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto n = 0.7f * (random.nextFloat() * 2.0f - 1.0f);
        stereo.setSample (0, i, train.getSample (0, i) + n);
        stereo.setSample (1, i, train.getSample (0, i) - n);
    }
    expectHits (extract (stereo, rate), hits, rate, "stereo");

    juce::AudioBuffer<float> left (1, frames);
    left.copyFrom (0, 0, stereo, 0, 0, frames);
    EXPECT_TRUE (extract (left, rate).empty()) << "the left channel alone hides the hits";

    // Three channels whose average is silence: the first channel decides.
    juce::AudioBuffer<float> three (3, frames);
    three.clear();
    three.copyFrom (0, 0, train, 0, 0, frames);
    three.copyFrom (1, 0, train, 0, 0, frames);
    three.applyGain (1, 0, frames, -1.0f);
    expectHits (extract (three, rate), hits, rate, "three channels");
}

TEST (OnsetExtractor, BandEmphasisChainsCutAndBoostTheirBands)
{
    constexpr double rate = 48000.0;
    OnsetExtractor::ProcessJob job (nullptr);
    std::vector<int> onsets;
    const auto train = test::makeDrumTrain (3.0, rate, test::evenHits (0.1, 0.25, 2.9));
    ASSERT_TRUE (job.extract (train, train.getNumSamples(), rate, onsets));

    const auto dbAt = [&] (int chain, double hz) { return 20.0 * std::log10 (job.chainMagnitude (chain, hz / rate)); };
    // The 34 Hz high-pass has Q 0.75: at its corner the level is Q, far below it 12 dB per octave.
    EXPECT_NEAR (dbAt (0, 34.0), 20.0 * std::log10 (0.75), 0.3);
    EXPECT_NEAR (dbAt (0, 34.0 / 8.0) - dbAt (0, 34.0 / 16.0), 12.0, 0.3);
    EXPECT_NEAR (dbAt (0, 500.0), -15.0, 0.3);
    EXPECT_NEAR (dbAt (0, 10000.0), 10.0, 0.3);
    // The second chain's bands lie closer together and nearer the top: their skirts overlap.
    EXPECT_NEAR (dbAt (1, 5000.0), -15.0, 2.0);
    EXPECT_NEAR (dbAt (1, 19000.0), 15.0, 1.0);
    EXPECT_GT (dbAt (1, 19000.0) - dbAt (1, 5000.0), 27.0);
}

namespace
{
/** Records the frames a spectral processor hands over, and asks it to stop after a few. */
struct FrameRecorder
{
    bool shouldExit() const { return stopAfter >= 0 && (int) frames.size() >= stopAfter; }
    void processFrame (int index, const float* magnitudes)
    {
        frames.push_back (index);
        peaks.push_back ((float) (std::max_element (magnitudes, magnitudes + 256) - magnitudes));
        peakMagnitudes.push_back (*std::max_element (magnitudes, magnitudes + 256));
    }

    int stopAfter = -1;
    std::vector<int> frames;
    std::vector<float> peaks, peakMagnitudes;
};
} // namespace

TEST (SpectralProcessor, HandsOverWindowedMagnitudesOfEveryHop)
{
    // A sine on bin 16 of a 512-point transform, amplitude 0.5, 2000 frames long.
    std::vector<float> signal (2000);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 16.0 * (double) i / 512.0);

    FrameRecorder recorder;
    SpectralProcessor<FrameRecorder> processor (recorder, 512, 4);
    EXPECT_NEAR (processor.getWindow()[0], 0.08f, 1e-6f);
    EXPECT_NEAR (processor.getWindow()[511], 0.08f, 1e-6f);
    ASSERT_TRUE (processor.process (signal.data(), (int) signal.size()));

    // ceil (2000 / 128) frames; the ones that run past the end are zero-padded.
    ASSERT_EQ (recorder.frames.size(), 16u);
    for (size_t f = 0; f < recorder.frames.size(); ++f)
        EXPECT_EQ (recorder.frames[f], (int) f);

    // A whole frame: |X[16]| = amplitude / 2 times the window's sum, 0.54 * 512 - 0.46.
    const auto expected = 0.25 * (0.54 * 512.0 - 0.46);
    EXPECT_EQ (recorder.peaks[3], 16.0f);
    EXPECT_NEAR (recorder.peakMagnitudes[3], expected, expected * 0.01);
    EXPECT_LT (recorder.peakMagnitudes[15], recorder.peakMagnitudes[3] * 0.5f) << "the last frame holds 80 samples";

    FrameRecorder stopping;
    stopping.stopAfter = 3;
    SpectralProcessor<FrameRecorder> stopped (stopping, 512, 4);
    EXPECT_FALSE (stopped.process (signal.data(), (int) signal.size()));
    EXPECT_EQ (stopping.frames.size(), 3u);
}
