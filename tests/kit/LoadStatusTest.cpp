/*
 * Checks that LoadStatus sums up the loading of all pads as one result, finished or failed. Each
 * case fills a new processor's state tree, attaches a LoadStatus to its dispatcher, and runs the
 * message loop until a result is there.
 */
#include "engine/VoiceDispatcher.h"
#include "kit/Keys.h"
#include "kit/LoadStatus.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
// Passed to connect as the receiver of both signals.
struct Counts : Object
{
    int finished = 0;
    int failed = 0;
};
} // namespace

TEST (LoadStatus, ReportsFinishedOrFailedOnceThePadsHaveLoaded)
{
    test::TemporaryFolder folder;
    const auto sample = folder["Kick.wav"];
    ASSERT_TRUE (test::writeAudioFile (sample, test::makeDecayingSine (1, 4800, 48000.0), 48000.0, 16));

    struct Case
    {
        const char* what;
        juce::StringArray files;
        bool finishes;
    };
    // An empty kit counts as finished, and one missing file among good ones makes the whole result
    // failed.
    const Case cases[] = {
        { "no pads", {}, true },
        { "two samples", { sample.getFullPathName(), sample.getFullPathName() }, true },
        { "one missing", { sample.getFullPathName(), folder["Missing.wav"].getFullPathName() }, false },
    };

    for (const auto& c : cases)
    {
        auto p = test::makeProcessor();
        auto sounds = p->getStateTree().getChildWithName (Keys::sounds);
        for (int pad = 0; pad < c.files.size(); ++pad)
        {
            juce::ValueTree sound (Keys::sound);
            sound.setProperty (Keys::slot, pad, nullptr);
            sound.setProperty (Keys::location, juce::URL (juce::File (c.files[pad])).toString (false), nullptr);
            sounds.appendChild (sound, nullptr);
        }

        LoadStatus status (p->getVoiceDispatcher());
        Counts counts;
        status.finished.connect (&counts, [&counts] { ++counts.finished; });
        status.failed.connect (&counts, [&counts] { ++counts.failed; });

        EXPECT_TRUE (test::runMessageLoopUntil ([&] { return status.hasFinished() || status.hasFailed(); })) << c.what;
        // Runs the loop a little longer, so a late signal of the wrong kind would still be
        // counted.
        test::runMessageLoopFor (100);
        EXPECT_EQ (status.hasFinished(), c.finishes) << c.what;
        EXPECT_EQ (status.hasFailed(), ! c.finishes) << c.what;
        // Every later change of the dispatcher's sounds reports again.
        if (! c.files.isEmpty())
        {
            // Asked only when there are pads; for the empty kit the state alone is checked.
            EXPECT_GE (c.finishes ? counts.finished : counts.failed, 1) << c.what;
        }
        EXPECT_EQ (c.finishes ? counts.failed : counts.finished, 0) << c.what;
    }
}
