#include "analysis/AnalyzerTestSupport.h"
#include "analysis/CompressionMakeupAnalyzer.h"
#include "analysis/CompressionThresholdAnalyzer.h"
#include "analysis/ShapeMakeupAnalyzer.h"
#include "analysis/SoundTestFixture.h"
#include "support/RealtimeGuard.h"

#include <atomic>
#include <thread>

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;

/** Sounds of a constant-level sample (float WAV, so the levels are exact). */
class SoundAnalyses : public test::SoundTest
{
protected:
    struct Completions : Object
    {
        int count = 0;
    };

    /** Loads a mono sample of `first` for `frames` frames followed by `second` for as many,
        and waits until its analyses are complete. */
    std::unique_ptr<SampledSound> loadAnalysed (int frames, float first, float second)
    {
        auto buffer = test::makeSignal (2 * frames, [=] (int i) { return i < frames ? first : second; });
        const auto file = folder["levels.wav"];
        EXPECT_TRUE (test::writeAudioFile (file, buffer, rate, 32));

        completions.count = 0;
        auto sound = makeSound (soundNode (0, file));
        sound->analysesComplete.connect (&completions, [this] { ++completions.count; });
        EXPECT_TRUE (test::runMessageLoopUntil ([this] { return completions.count > 0; }, 60000));
        return sound;
    }

    /** Make-up at full compression for a constant level `levelDb` above the knee (ratio 6). */
    static double fullMakeupAboveKnee (double levelDb, double thresholdDb)
    {
        return std::pow (10.0, (levelDb - thresholdDb) * (1.0 - 1.0 / 6.0) / 20.0);
    }

    Completions completions;
};
} // namespace

TEST_F (SoundAnalyses, LoadPublishesEveryResultIntoTheSound)
{
    auto sound = loadAnalysed (48000, 0.5f, 0.5f); // two seconds at half scale
    ASSERT_TRUE (sound->hasAllAnalysisResults());
    test::runMessageLoopFor (50);
    EXPECT_EQ (completions.count, 1);

    // Threshold: 20 dB below the half-scale peak, as the curve's value at full compression.
    EXPECT_NEAR (sound->thresholdCurve()[1].value, -26.0206f, 1e-3f);
    EXPECT_EQ (sound->thresholdCurve()[1].position, 1.0);

    // The compression make-up ran with that threshold: 20 dB above it, ratio 6 at amount 1.
    const auto compression = sound->newestCompressionMakeup();
    ASSERT_NE (compression, nullptr);
    EXPECT_EQ ((*compression)[0].value, 1.0f);
    const auto expected = fullMakeupAboveKnee (test::decibels (0.5), -26.0206);
    EXPECT_NEAR ((*compression)[9].value, expected, expected * 0.01);
    EXPECT_NEAR (sound->compressorSettingsFor (1.0).makeupGain, expected, expected * 0.01);

    const auto shape = sound->newestShapeMakeup();
    ASSERT_NE (shape, nullptr);
    EXPECT_NEAR (shape->valueAt (0.5), 1.0f, 1e-6f);

    const auto tone = sound->newestToneResult();
    ASSERT_NE (tone, nullptr);
    EXPECT_EQ (tone->midHigh, 16000.0);
    EXPECT_GE (tone->lowCorner, 40.0);
    EXPECT_LE (tone->highCorner, 10000.0);
}

TEST_F (SoundAnalyses, TrimChangeReanalysesThresholdThenMakeup)
{
    // 0.5 for the first two seconds, 0.1 for the next two.
    auto sound = loadAnalysed (96000, 0.5f, 0.1f);
    const auto firstShape = sound->newestShapeMakeup();

    test::Publications makeups (sound->getCompressionMakeupAnalyzer());
    test::Publications shapes (sound->getShapeMakeupAnalyzer());
    auto node = sound->getTree(); // shares the sound's node
    node.setProperty (Keys::sampleStart, 96000, nullptr);
    sound->runAnalyses();
    ASSERT_TRUE (makeups.waitFor (1));
    ASSERT_TRUE (shapes.waitFor (1));

    EXPECT_NEAR (sound->thresholdCurve()[1].value, -40.0f, 1e-3f);
    // The make-up ran with the new threshold, 20 dB below the level. With the old one
    // (-26 dB, 6 dB below the level) it would have been 10^(5/20).
    const auto makeup = sound->newestCompressionMakeup();
    const auto expected = fullMakeupAboveKnee (-20.0, -40.0);
    EXPECT_NEAR ((*makeup)[9].value, expected, expected * 0.01);
    EXPECT_NE (sound->newestShapeMakeup(), firstShape);
}

TEST_F (SoundAnalyses, AudioThreadReadsResultsWithoutHeapUse)
{
    const auto file = folder["sine.wav"];
    ASSERT_TRUE (test::writeAudioFile (file, test::makeDecayingSine (1, 96000, rate), rate, 24));
    auto sound = makeSound (soundNode (0, file));
    sound->analysesComplete.connect (&completions, [this] { ++completions.count; });

    std::atomic<bool> stop { false };
    std::atomic<int> heapCalls { 0 }, blocks { 0 };
    std::thread audio (
        [&]
        {
            while (! stop)
            {
                test::RealtimeGuard guard;
                sound->takePendingAnalyses();
                auto settings = sound->currentCompressorSettingsFor (0.7);
                auto gain = sound->shapeMakeupGain (0.2);
                auto tone = sound->currentToneResult();
                juce::ignoreUnused (settings, gain, tone);
                heapCalls += guard.getNumHeapCalls();
                ++blocks;
            }
        });

    // Analyse again while the first run's results are still arriving.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return completions.count > 0; }, 60000));
    sound->runAnalyses();
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return completions.count > 3; }, 60000));
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (heapCalls.load(), 0);
    EXPECT_NE (sound->currentToneResult(), nullptr);
}
