/*
 * Checks how slice hints turn positions into regions for stored and reversed order, and how they
 * extract positions from a loaded sound on a pool. Hints built from positions and a length are
 * fixed and need no sound. For the rest, the fixture writes and loads a drum train and counts what
 * hintsChanged delivers. Results normally arrive through the message loop, so the tests pump it
 * before they look; extract (true) waits and delivers within the call.
 */
#include "analysis/DrumLoopFixture.h"
#include "analysis/SliceHints.h"
#include "analysis/SoundTestFixture.h"
#include "analysis/UIProcessingThreadPool.h"
#include "common/SharedSingleton.h"

using namespace korvel;

namespace
{
using Regions = std::vector<SliceHints::Region>;

/** Loaded sounds of synthesised drum trains, and hints for them on the UI pool. */
class SliceHintsTest : public test::SoundTest
{
protected:
    struct Deliveries : Object
    {
        int count = 0;
        bool onMessageThread = true;
    };

    std::shared_ptr<SampledSound> loadTrain (const juce::AudioBuffer<float>& train, const juce::String& name)
    {
        const auto file = folder[name + ".wav"];
        EXPECT_TRUE (test::writeAudioFile (file, train, rate, 24));
        return loadSound (soundNode (0, file));
    }

    std::shared_ptr<SliceHints> hintsFor (std::shared_ptr<SampledSound> sound)
    {
        auto hints = std::make_shared<SliceHints> (*pool, std::move (sound));
        hints->hintsChanged.connect (&deliveries,
                                     [this]
                                     {
                                         ++deliveries.count;
                                         // Once false it stays false, so one delivery on a wrong
                                         // thread isn't hidden by later ones on the right thread.
                                         deliveries.onMessageThread = deliveries.onMessageThread
                                             && juce::MessageManager::getInstance()->isThisTheMessageThread();
                                     });
        return hints;
    }

    static constexpr double rate = 48000.0;
    SharedSingleton<UIProcessingThreadPool> pool;
    Deliveries deliveries;
};
} // namespace

TEST (SliceHints, PositionsAndRegionsInStoredAndReversedOrder)
{
    struct Case
    {
        std::vector<int> stored;
        int length;
        std::vector<int> reversed;
        Regions storedRegions, reversedRegions;
    };
    // Reversed order starts at 0 and mirrors each stored position but the first: with length 1000,
    // 700 becomes 300 and 200 becomes 800. The first is left out because its mirror would only
    // mark where the first slice ends, so { 100, 500 } gives { 0, 500 }. A region runs to the next
    // position, and the last one to the length.
    const Case cases[] = {
        { { 0, 200, 700 }, 1000, { 0, 300, 800 }, { { 0, 200 }, { 200, 700 }, { 700, 1000 } },
          { { 0, 300 }, { 300, 800 }, { 800, 1000 } } },
        { { 100, 500 }, 1000, { 0, 500 }, { { 100, 500 }, { 500, 1000 } }, { { 0, 500 }, { 500, 1000 } } },
        { { 400 }, 1000, { 0 }, { { 400, 1000 } }, { { 0, 1000 } } },
        { { 1200 }, 1000, { 0 }, { { 1200, 1200 } }, { { 0, 1000 } } }, // past the end: an empty region
        { {}, 1000, {}, {}, {} },
    };

    for (const auto& c : cases)
    {
        const SliceHints hints (c.stored, c.length);
        const auto what = ::testing::PrintToString (c.stored);
        EXPECT_EQ (hints.positions (0), c.stored) << what;
        EXPECT_EQ (hints.positions (2), c.stored) << what << ": only mode 1 reverses";
        EXPECT_EQ (hints.positions (SliceHints::reversedMode), c.reversed) << what;
        EXPECT_EQ (hints.regions (0), c.storedRegions) << what;
        EXPECT_EQ (hints.regions (SliceHints::reversedMode), c.reversedRegions) << what;
    }
}

TEST_F (SliceHintsTest, ExtractsOnceAfterTheLoadAndDeliversTheHitsOnTheMessageThread)
{
    const auto hits = test::evenHits (0.1, 0.25, 2.4);
    auto sound = loadTrain (test::makeDrumTrain (2.5, rate, hits), "train");
    ASSERT_TRUE (sound->isLoaded());

    auto hints = hintsFor (sound);
    EXPECT_FALSE (hints->hasStarted());
    hints->extract (false);
    EXPECT_TRUE (hints->hasStarted());
    EXPECT_TRUE (hints->isExtracting());
    // A second request while the first is at work must not start another job; the count of 1 below
    // would show it.
    hints->extract (false);

    ASSERT_TRUE (test::runMessageLoopUntil ([this] { return deliveries.count > 0; }, 60000));
    // Runs on after the first delivery so that a second one would be counted.
    test::runMessageLoopFor (100);
    EXPECT_EQ (deliveries.count, 1);
    EXPECT_TRUE (deliveries.onMessageThread);
    EXPECT_FALSE (hints->isExtracting()) << "the extractor goes with its result";
    EXPECT_EQ (hints->getLength(), sound->getLengthInSamples());

    const auto found = hints->positions (0);
    ASSERT_EQ (found.size(), hits.size());
    // Sizes were asserted equal above, so both can be indexed together. The tolerance of 0.005 s
    // is 240 frames at 48000 Hz.
    for (size_t i = 0; i < hits.size(); ++i)
        EXPECT_NEAR (found[i] / rate, hits[i], 0.005) << "hit " << i;

    hints->extract (true);
    test::runMessageLoopFor (50);
    EXPECT_EQ (deliveries.count, 1) << "hints extract once in their lifetime";
}

TEST_F (SliceHintsTest, ExtractsNothingFromSoundsThatDidNotLoadOrFromSnapshots)
{
    auto missing = std::shared_ptr<SampledSound> (loadSound (soundNode (0, folder["missing.wav"])));
    auto hints = hintsFor (missing);
    hints->extract (true);
    // A refused request leaves the hints unstarted, unlike the snapshot below, which counts as
    // started from its construction.
    EXPECT_FALSE (hints->hasStarted());

    SliceHints snapshot ({ 10, 20 }, 100);
    EXPECT_TRUE (snapshot.hasStarted());
    snapshot.extract (true);
    EXPECT_FALSE (snapshot.isExtracting());
    EXPECT_EQ (snapshot.positions (0), (std::vector<int> { 10, 20 }));
    test::runMessageLoopFor (20);
    EXPECT_EQ (deliveries.count, 0);
}

TEST_F (SliceHintsTest, WaitingDeliversAQuickResultBeforeReturning)
{
    // Half a second: refused at once, so the job ends well inside the wait.
    auto sound = loadTrain (test::makeDrumTrain (0.5, rate, { 0.05, 0.2, 0.35 }), "short");
    auto hints = hintsFor (sound);
    hints->extract (true);
    // No message loop runs between the request and this check, so the delivery must have happened
    // inside extract(). An empty result is delivered like any other.
    EXPECT_EQ (deliveries.count, 1);
    EXPECT_FALSE (hints->isExtracting());
    EXPECT_TRUE (hints->positions (0).empty());
}

TEST_F (SliceHintsTest, HintsDestroyedDuringTheExtractionStopItSilently)
{
    auto sound = loadTrain (test::makeDrumTrain (20.0, rate, test::evenHits (0.1, 0.25, 19.9)), "long");
    // With no delay the job may still be queued when the hints go; after 30 ms it has had time to
    // start on the 20 seconds of audio.
    for (int delayMs : { 0, 30 })
    {
        auto hints = hintsFor (sound);
        hints->extract (false);
        test::runMessageLoopFor (delayMs);
        hints.reset();
        // The pool must be empty as soon as the destructor returns, since a job left behind would
        // work for hints that are gone.
        EXPECT_EQ (pool->getNumJobs(), 0) << delayMs;
    }
    // Time for a late delivery to arrive before the count is read.
    test::runMessageLoopFor (50);
    EXPECT_EQ (deliveries.count, 0);
}
