/*
 * Tests how a sound holds its slice hints: first the attached object itself, then, once results
 * are delivered, a snapshot that stays when the hints are gone. The fixture writes a drum train to
 * a file, makes it the sound of pad 3, attaches hints working on a thread pool and counts their
 * hintsChanged signals. The tests run the message loop until that count rises. The second test
 * also turns the hits into slices for pads.
 */
#include "analysis/DrumLoopFixture.h"
#include "analysis/SliceHints.h"
#include "analysis/SliceToPads.h"
#include "analysis/SoundTestFixture.h"
#include "analysis/UIProcessingThreadPool.h"
#include "common/SharedSingleton.h"

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;

class SampledSoundSliceHints : public test::SoundTest
{
protected:
    // Derives from Object so that it can be the receiver of a signal connection.
    struct Counter : Object
    {
        int count = 0;
    };

    juce::ValueTree trainNode (const std::vector<double>& hits)
    {
        const auto file = folder["train.wav"];
        // ASSERT_TRUE returns without a value and cannot be used in a function that returns one,
        // hence EXPECT_TRUE.
        EXPECT_TRUE (test::writeAudioFile (file, test::makeDrumTrain (2.5, rate, hits), rate, 24));
        return soundNode (3, file);
    }

    std::shared_ptr<SliceHints> attachHints (const std::shared_ptr<SampledSound>& sound)
    {
        auto hints = std::make_shared<SliceHints> (*pool, sound);
        sound->attachSliceHints (hints);
        hints->hintsChanged.connect (&delivered, [this] { ++delivered.count; });
        return hints;
    }

    const std::vector<double> hits = test::evenHits (0.1, 0.3, 2.4);
    SharedSingleton<UIProcessingThreadPool> pool;
    Counter delivered;
};
} // namespace

TEST_F (SampledSoundSliceHints, KeepsASnapshotOfTheHitsThatOutlivesTheHints)
{
    std::shared_ptr<SampledSound> sound = loadSound (trainNode (hits));
    EXPECT_EQ (sound->getSliceHints(), nullptr);

    auto hints = attachHints (sound);
    // Before any result arrives, the sound hands out the attached object itself.
    EXPECT_EQ (sound->getSliceHints(), hints);
    hints->extract (false);
    ASSERT_TRUE (test::runMessageLoopUntil ([this] { return delivered.count > 0; }, 60000));

    const auto snapshot = sound->getSliceHints();
    ASSERT_NE (snapshot, nullptr);
    // After the delivery the sound answers with a separate object holding the same positions.
    EXPECT_NE (snapshot, hints);
    EXPECT_EQ (snapshot->positions (0), hints->positions (0));
    EXPECT_EQ (snapshot->positions (0).size(), hits.size());
    EXPECT_EQ (snapshot->getLength(), sound->getLengthInSamples());

    // Taken before the reset, because the hints cannot be asked afterwards.
    const auto found = hints->positions (0);
    hints.reset();
    ASSERT_EQ (sound->getSliceHints(), snapshot);
    EXPECT_EQ (snapshot->positions (0), found);
    EXPECT_TRUE (snapshot->hasStarted()) << "a snapshot never extracts";
}

TEST_F (SampledSoundSliceHints, HintsAttachedDuringTheLoadExtractWhenItCompletes)
{
    // The load pool's one thread is held until the hints have been tried, so that the sound
    // is certainly not loaded yet (a short sample can load before the next line runs).
    juce::WaitableEvent release;
    // The wait is limited to 20 seconds, so the pool thread comes free even if the signal never
    // arrives.
    processor->getLoadPool().addJob ([&release] { release.wait (20000); });
    std::shared_ptr<SampledSound> sound = makeSound (trainNode (hits));
    auto hints = attachHints (sound);
    hints->extract (false); // not loaded yet: nothing happens
    EXPECT_FALSE (hints->hasStarted());
    release.signal();

    // extract() is not called a second time, so this delivery has to come from the completed load.
    ASSERT_TRUE (test::runMessageLoopUntil ([this] { return delivered.count > 0; }, 60000));
    EXPECT_TRUE (sound->isLoaded());
    EXPECT_EQ (sound->getSliceHints()->positions (0).size(), hits.size());

    // The hits become slices in playing order; reversed, the first slice is the sample's end.
    auto slices = SliceToPads::buildSlices (*sound, *sound->getSliceHints());
    ASSERT_EQ (slices.size(), hits.size());
    EXPECT_EQ ((int) slices[0][Keys::slot], 3);
    // Played forwards, the second slice starts at the second hit.
    EXPECT_EQ ((int) slices[1][Keys::sampleStart], sound->getSliceHints()->positions (0)[1]);

    auto node = sound->getTree();
    node.setProperty (Keys::reversed, true, nullptr);
    slices = SliceToPads::buildSlices (*sound, *sound->getSliceHints());
    ASSERT_EQ (slices.size(), hits.size());
    // Reversed, the stretch from the last hit to the sample's end is played first, so the second
    // slice starts that many frames in. With a length of 120000 and a last hit at 110000 it would
    // start at 10000.
    const auto last = sound->getSliceHints()->positions (0).back();
    EXPECT_EQ ((int) slices[0][Keys::sampleStart], 0);
    EXPECT_EQ ((int) slices[1][Keys::sampleStart], sound->getLengthInSamples() - last);
}
