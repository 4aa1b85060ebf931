// The rendered voice fronts through the processor: made in the background for a pad's
// settings, played by its voices with the same output as computing, made again when the
// settings move, withdrawn when nothing needs resampling.

#include "engine/VoiceSourceRenderer.h"
#include "engine/SampledSound.h"
#include "engine/VoiceDispatcher.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <cmath>
#include <cstring>
#include <functional>

using namespace korvel;

namespace
{
// A pad at 44100 Hz needs resampling here even without tuning, as 44100 / 48000 = 0.91875, while a
// pad at 48000 Hz needs none until it is tuned.
constexpr double outputRate = 48000.0;
// Sixty blocks are 15360 frames, 0.32 s, so a 0.3 s pad started at frame 40 and played at its own
// pitch fits in whole.
constexpr int block = 256;

class VoiceSourceRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = test::makeProcessor();
        processor->prepareToPlay (outputRate, block);
    }

    VoiceDispatcher& dispatcher() { return processor->getVoiceDispatcher(); }

    // Writes the sample to a file, hangs a node for slot 0 in the state tree and runs the message
    // loop until the sound is loaded and analysed. The expectations are non-fatal because gtest's
    // ASSERT macros need a void function, so after a failure the result may be null.
    std::shared_ptr<SampledSound> addPad (double sampleRate)
    {
        juce::AudioBuffer<float> sample (2, (int)(0.3 * sampleRate));
        juce::Random random (5);
        for (int i = 0; i < sample.getNumSamples(); ++i)
        {
            // The channels carry different signals, so swapped or merged channels would show in a
            // comparison.
            sample.setSample (0, i, (float)std::sin (i * 0.05) * 0.5f);
            sample.setSample (1, i, random.nextFloat() - 0.5f);
        }
        const auto file = folder["pad.wav"];
        EXPECT_TRUE (test::writeAudioFile (file, sample, sampleRate, 32));
        juce::ValueTree node (Keys::sound);
        node.setProperty (Keys::slot, 0, nullptr);
        node.setProperty (Keys::location, juce::URL (file).toString (false), nullptr);
        processor->getStateTree().getChildWithName (Keys::sounds).appendChild (node, nullptr);
        EXPECT_TRUE (test::runMessageLoopUntil (
            [this]
            {
                auto sound = dispatcher().soundAt (0);
                return sound != nullptr && sound->isLoadCompleted() && sound->hasAllAnalysisResults();
            }));
        return dispatcher().soundAt (0);
    }

    // Takes the value in the parameter's own units, such as 250 for tuning, and normalises it for
    // the host call.
    void setParameter (const juce::Identifier& name, float value)
    {
        auto* p = processor->getParameterState().getParameter (parameterId (0, name));
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    /** Runs the message loop until the sound's rendered source is the one for its settings. */
    bool renderedForPresentSettings (const SampledSound& sound)
    {
        return test::runMessageLoopUntil (
            [&]
            {
                // Both sides are read afresh on each poll, so a source left from earlier settings
                // does not end the wait.
                const auto rendered = sound.newestRenderedSource();
                return rendered != nullptr &&
                       rendered->getInputs() == VoiceSourceRenderer::inputsFor (sound, outputRate, 2);
            });
    }

    /** Plays the pad from frame 40 of the first block for `blocks` blocks under the
        real-time guard; `beforeBlock` runs before each block. */
    juce::AudioBuffer<float> play (int blocks, const std::function<void (int)>& beforeBlock = {})
    {
        juce::AudioBuffer<float> result (2, blocks * block);
        juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), block);
        for (int index = 0; index < blocks; ++index)
        {
            // Runs before the guard exists, so setting a parameter here is not held to the
            // real-time check.
            if (beforeBlock)
                beforeBlock (index);
            juce::MidiBuffer midi;
            if (index == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8)100), 40);
            buffer.clear();
            test::RealtimeGuard guard;
            processor->processBlock (buffer, midi);
            EXPECT_TRUE (guard.isClean()) << "block " << index;
            for (int ch = 0; ch < 2; ++ch)
                result.copyFrom (ch, index * block, buffer, ch, 0, block);
            // Taken after the first block only: it does not tell what the voice reads later, for
            // instance once the tuning moves. Each call overwrites it, so check it before playing
            // again.
            if (index == 0)
                readingRendered = dispatcher().getVoice (0).getStages().isReadingRenderedSource();
        }
        return result;
    }

    // Compares bytes, not values, so even 0.0 and -0.0 count as different. b must be at least as
    // long as a.
    static bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < 2; ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch),
                             sizeof (float) * (size_t)a.getNumSamples()) != 0)
                return false;
        return true;
    }

    // Declared before the processor and so destroyed after it: the folder outlives whatever the
    // processor still has open.
    test::TemporaryFolder folder;
    std::unique_ptr<AudioProcessor> processor;
    bool readingRendered = false;
};
} // namespace

TEST_F (VoiceSourceRendererTest, PadAtAnotherRateSoundsTheSameFromItsRenderedSource)
{
    auto sound = addPad (44100.0);
    setParameter (Keys::shape, 0.3f);
    setParameter (Keys::compression, 0.5f);
    setParameter (Keys::tone, 0.7f);
    ASSERT_TRUE (renderedForPresentSettings (*sound));

    // Played from the rendered frames, then (the source withdrawn, with no message loop to
    // bring it back) computed.
    const auto rendered = play (60);
    EXPECT_TRUE (readingRendered);
    sound->publishRenderedSource (nullptr);
    const auto computed = play (60);
    EXPECT_FALSE (readingRendered);
    EXPECT_TRUE (identical (rendered, computed));
    // Two silent results would also be identical, so the output must be audible.
    EXPECT_GT (computed.getMagnitude (0, 0, computed.getNumSamples()), 0.1f);

    // The tuning moving while the voice plays.
    ASSERT_TRUE (renderedForPresentSettings (*sound));
    // The step comes at block 7, frame 1792, well inside the sound.
    const auto moveTuning = [this] (int index) { setParameter (Keys::tuning, index >= 7 ? 250.0f : 0.0f); };
    const auto renderedMoved = play (60, moveTuning);
    EXPECT_TRUE (readingRendered);
    // The first run left the tuning at 250; both runs must start from the same settings.
    setParameter (Keys::tuning, 0.0f);
    ASSERT_TRUE (renderedForPresentSettings (*sound));
    sound->publishRenderedSource (nullptr);
    const auto computedMoved = play (60, moveTuning);
    EXPECT_TRUE (identical (renderedMoved, computedMoved));
}

TEST_F (VoiceSourceRendererTest, RendersAgainWhenASettingMovesAndWithdrawsWhenNoneIsNeeded)
{
    auto sound = addPad (48000.0);
    // The condition is never true, so this waits out three check intervals, giving an unwanted
    // render time to appear.
    test::runMessageLoopUntil ([] { return false; }, 3 * VoiceSourceRenderer::checkIntervalMs);
    EXPECT_EQ (sound->newestRenderedSource(), nullptr) << "same rate, no tuning: nothing to render";

    struct Change
    {
        const juce::Identifier& name;
        float value;
    };
    // The changes add up: the last one is rendered with the shape still at 0.2.
    const Change changes[] = {{Keys::tuning, 300.0f}, {Keys::shape, 0.2f}, {Keys::tuning, -100.0f}};
    for (const auto& change : changes)
    {
        setParameter (change.name, change.value);
        EXPECT_TRUE (renderedForPresentSettings (*sound)) << change.name.toString();
    }

    // A ValueTree copy shares its data, so this changes the sound's own state.
    auto node = sound->getTree();
    node.setProperty (Keys::reversed, true, nullptr);
    EXPECT_TRUE (renderedForPresentSettings (*sound)) << "reversed";
    // Shows that the inputs carry the direction; if they left it out, the source from before would
    // already satisfy the wait above.
    EXPECT_TRUE (sound->newestRenderedSource()->getInputs().start.reversed);

    // Shape and reversal stay set, yet the source must go: without a rate or pitch change they do
    // not call for one.
    setParameter (Keys::tuning, 0.0f);
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return sound->newestRenderedSource() == nullptr; }));
}
