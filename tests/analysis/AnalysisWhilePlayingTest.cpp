/*
 * Renders audio on a second thread while sixteen samples are loaded and analysed, two of them
 * sliced too, and checks that rendering makes no heap calls meanwhile. The test thread adds sounds
 * to the state tree and runs the message loop until enough signals have been counted, then starts
 * the analyses again. An atomic flag ends the audio thread, which is joined before its totals are
 * read.
 */
#include "analysis/DrumLoopFixture.h"
#include "analysis/SliceHints.h"
#include "analysis/UIProcessingThreadPool.h"
#include "common/SharedSingleton.h"
#include "engine/SampledSound.h"
#include "engine/VoiceDispatcher.h"
#include "kit/Keys.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"
#include "support/RealtimeGuard.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

struct Counter : Object
{
    int count = 0;
};
} // namespace

TEST (AnalysisWhilePlaying, SixteenPadsPlayWithoutHeapUseWhileSamplesAreAnalysedAndSliced)
{
    auto processor = test::makeProcessor();
    processor->prepareToPlay (rate, block);
    test::TemporaryFolder folder;
    SharedSingleton<UIProcessingThreadPool> pool;

    std::atomic<bool> stop { false };
    std::atomic<int> heapCalls { 0 }, blocks { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (32, block);
            juce::MidiBuffer midi;
            midi.ensureSize (4096);
            for (int b = 0; ! stop; ++b)
            {
                midi.clear();
                // Each pad starts again every eighth block, so two start per block: pads 0 and 8
                // in block 0, 7 and 15 in block 1. The largest offset, 15 * 11 = 165, stays inside
                // the 256 frames.
                for (int pad = 0; pad < 16; ++pad)
                    if ((b + pad) % 8 == 0)
                        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + pad, (juce::uint8) 100), (pad * 11) % block);
                // Made after the MIDI events are added, so that filling their buffer is not
                // counted.
                test::RealtimeGuard guard;
                processor->processBlock (buffer, midi);
                heapCalls += guard.getNumHeapCalls();
                ++blocks;
            }
        });
    // Stops the audio thread however the test ends.
    const auto stopAudio = [&] { stop = true; if (audio.joinable()) audio.join(); };
    // A failed ASSERT returns early, and destroying a joinable std::thread terminates the program.
    // Declared after the thread, this is destroyed before it and joins it; a second call finds
    // nothing to join.
    struct AtExit
    {
        std::function<void()> run;
        ~AtExit() { run(); }
    } stopAtExit { stopAudio };

    // Sixteen drum loops arrive while the pads play; two of them are sliced as they load.
    Counter analysed, sliced;
    std::vector<std::shared_ptr<SliceHints>> hints;
    auto sounds = processor->getStateTree().getChildWithName (Keys::sounds);
    for (int pad = 0; pad < 16; ++pad)
    {
        const auto file = folder["loop" + juce::String (pad) + ".wav"];
        const auto train = test::makeDrumTrain (1.5, rate, test::evenHits (0.05 + 0.01 * pad, 0.2, 1.45), pad + 1);
        ASSERT_TRUE (test::writeAudioFile (file, train, rate, 24));
        juce::ValueTree node (Keys::sound);
        node.setProperty (Keys::slot, pad, nullptr);
        node.setProperty (Keys::location, juce::URL (file).toString (false), nullptr);
        sounds.appendChild (node, nullptr);

        auto sound = processor->getVoiceDispatcher().soundAt (pad);
        ASSERT_NE (sound, nullptr);
        sound->analysesComplete.connect (&analysed, [&analysed] { ++analysed.count; });
        if (pad % 8 == 0)
        {
            hints.push_back (std::make_shared<SliceHints> (*pool, sound));
            sound->attachSliceHints (hints.back());
            hints.back()->hintsChanged.connect (&sliced, [&sliced] { ++sliced.count; });
        }
    }

    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return analysed.count >= 16 && sliced.count >= 2; }, 120000));

    // And all sixteen analysed again, as after trim changes.
    for (int pad = 0; pad < 16; ++pad)
        processor->getVoiceDispatcher().soundAt (pad)->runAnalyses();
    // The count runs on from the first round: 16 + 16.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return analysed.count >= 32; }, 120000));

    stopAudio();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (heapCalls.load(), 0);
    // Pad 0 has hits from 0.05 to 1.25 s, pad 8 from 0.13 to 1.33 s, 0.2 s apart: seven each, as
    // the next would not fall before 1.45 s.
    for (const auto& h : hints)
        EXPECT_EQ (h->positions (0).size(), 7u);
}
