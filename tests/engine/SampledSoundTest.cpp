/*
 * Tests a sound that is bound to a node of the kit's tree: its group masks, region and parameter
 * pointers follow edits of the node, and voice events and finished analyses reach observers as
 * signals. The mask and tail calculations are also tested on their own, without a processor. The
 * other tests write a small audio file, build a node for a pad and let the fixture make or load
 * the sound. Where signals are expected, the message loop has to run before the results are
 * checked.
 */
#include "analysis/SampleAnalyzer.h"
#include "analysis/SoundTestFixture.h"
#include "kit/ParameterIds.h"

#include <thread>

using namespace korvel;

namespace
{
using SampledSoundTest = test::SoundTest;

// Adds one item per entry. A void entry gives an item without an index property, which is how the
// tests express an absent index.
juce::ValueTree group (const juce::Identifier& type, std::initializer_list<juce::var> indices)
{
    juce::ValueTree node (type);
    for (auto& index : indices)
    {
        juce::ValueTree item (Keys::item);
        if (!index.isVoid ())
            item.setProperty (Keys::index, index, nullptr);
        node.appendChild (item, nullptr);
    }
    return node;
}
} // namespace

TEST (SampledSound, GroupMasks)
{
    struct Case
    {
        const char* what;
        juce::ValueTree group;
        int ownSlot;
        bool trigger;
        std::uint16_t expected;
    };
    // Bit n stands for pad n. A trigger group leaves out its own slot, so {3, 3, 5} on pad 5
    // yields bit 3 alone, while a choke group may contain it. Index 33 wraps to bit 1, whereas 20
    // lies beyond the 16 bits kept and is dropped. An item without an index sets nothing, not even
    // bit 0.
    const Case cases[] = {
        {"duplicates and own slot", group (Keys::triggerGroup, {3, 3, 5}), 5, true, 1 << 3},
        {"choke own slot", group (Keys::chokeGroup, {5}), 5, false, 1 << 5},
        {"beyond 15 and absent", group (Keys::chokeGroup, {20, juce::var (), 15}), 0, false, 1 << 15},
        {"wraps at 32", group (Keys::chokeGroup, {33}), 0, false, 1 << 1},
        {"empty", group (Keys::triggerGroup, {}), 0, true, 0},
    };
    for (auto& c : cases)
        EXPECT_EQ (SampledSound::groupMask (c.group, c.ownSlot, c.trigger), c.expected) << c.what;
}

TEST (SampledSound, TailTimeIsTheLastFrameAboveTheLevel)
{
    juce::AudioBuffer<float> buffer (2, 48000);
    buffer.clear ();
    // Silence gives a negative time, which cannot be confused with a tail ending at frame 0.
    EXPECT_LT (SampledSound::measureTailTime (buffer, 48000, 48000.0), 0.0);
    buffer.setSample (0, 100, 0.9f);
    // Quiet, but still above the level, so this frame decides the result.
    buffer.setSample (0, 24000, 0.011f);
    buffer.setSample (0, 30000, -0.9f); // negative values do not count
    buffer.setSample (1, 40000, 0.9f);  // nor does any channel but the first
    // 24000 / 48000 is 0.5 s; the later and louder frames at 30000 and 40000 must not move it.
    EXPECT_DOUBLE_EQ (SampledSound::measureTailTime (buffer, 48000, 48000.0), 0.5);
}

TEST_F (SampledSoundTest, FollowsGroupsAndSlotOfItsNode)
{
    const auto file = folder["k.wav"];
    ASSERT_TRUE (test::writeAudioFile (file, test::makeDecayingSine (1, 100, 48000.0), 48000.0, 16));
    auto node = soundNode (2, file);
    auto sound = loadSound (node);

    // Group nodes are created on demand, and edits reach the masks at once.
    auto trigger = node.getChildWithName (Keys::triggerGroup);
    auto choke = node.getChildWithName (Keys::chokeGroup);
    ASSERT_TRUE (trigger.isValid () && choke.isValid ());
    trigger.appendChild (juce::ValueTree (Keys::item).setProperty (Keys::index, 4, nullptr), nullptr);
    choke.appendChild (juce::ValueTree (Keys::item).setProperty (Keys::index, 2, nullptr), nullptr);
    EXPECT_EQ (sound->getTriggerMask (), 1 << 4);
    EXPECT_EQ (sound->getChokeMask (), 1 << 2);
    // Editing an existing item has to be noticed like adding one: bit 4 goes and bit 7 comes.
    trigger.getChild (0).setProperty (Keys::index, 7, nullptr);
    EXPECT_EQ (sound->getTriggerMask (), 1 << 7);

    // A replaced group node is followed too.
    node.removeChild (choke, nullptr);
    node.appendChild (group (Keys::chokeGroup, {9}), nullptr);
    EXPECT_EQ (sound->getChokeMask (), 1 << 9);

    // Moving to another pad rebinds the parameters and re-reads the masks.
    auto& parameters = processor->getParameterState ();
    EXPECT_EQ (sound->getVolume (), parameters.getRawParameterValue (parameterId (2, Keys::volume)));
    // Index 5 is added while the sound is still on pad 2, where it is an ordinary target. After
    // the move it is the sound's own slot, which a trigger group leaves out, so the mask returns
    // to bit 7 only if it is worked out again.
    trigger.appendChild (juce::ValueTree (Keys::item).setProperty (Keys::index, 5, nullptr), nullptr);
    node.setProperty (Keys::slot, 5, nullptr);
    EXPECT_EQ (sound->getSlot (), 5);
    EXPECT_EQ (sound->getTriggerMask (), 1 << 7);
    // Addresses are compared instead of values, since pad 2's parameters could hold equal values
    // and hide a binding that was not renewed.
    const std::pair<std::atomic<float>*, juce::Identifier> bound[] = {
        {sound->getVolume (), Keys::volume},
        {sound->getTuning (), Keys::tuning},
        {sound->getTone (), Keys::tone},
        {sound->getShape (), Keys::shape},
        {sound->getCompression (), Keys::compression},
        {sound->getPan (), Keys::pan},
    };
    for (auto& [pointer, name] : bound)
    {
        // An unknown identifier makes getRawParameterValue() return null, and two null pointers
        // would pass the comparison below.
        EXPECT_NE (pointer, nullptr) << name.toString ();
        EXPECT_EQ (pointer, parameters.getRawParameterValue (parameterId (5, name))) << name.toString ();
    }

    // Slots end at 15, so there is no parameter to bind and the pointer becomes null. Whoever
    // reads through it has to expect that.
    node.setProperty (Keys::slot, 16, nullptr);
    EXPECT_EQ (sound->getVolume (), nullptr);

    node.setProperty (Keys::reversed, true, nullptr);
    EXPECT_TRUE (sound->isReversed ());
}

TEST_F (SampledSoundTest, SlicedRegionLosesTheFadeAndTailIsMeasured)
{
    juce::AudioBuffer<float> signal (1, 48000);
    signal.clear ();
    signal.setSample (0, 10, 0.5f);
    signal.setSample (0, 24000, 0.5f);
    const auto file = folder["one-second.wav"];
    ASSERT_TRUE (test::writeAudioFile (file, signal, 48000.0, 24));

    auto node = soundNode (0, file);
    node.setProperty (Keys::sampleStart, 1000, nullptr);
    node.setProperty (Keys::sampleEnd, 2000, nullptr);
    node.setProperty (Keys::sliced, true, nullptr);
    auto sound = loadSound (node);
    ASSERT_TRUE (sound->isLoaded ());

    // The last loud frame is 24000, far outside the region from 1000 to 2000: the tail is measured
    // over the whole file.
    EXPECT_DOUBLE_EQ (sound->getTailTime (), 0.5);
    EXPECT_EQ (sound->effectiveRegion ().start, 1000);
    // A sliced region ends 720 frames early, which is 15 ms at 48 kHz: 2000 - 720 = 1280. The
    // duration below follows from the shortened region, 1280 - 1000 = 280 frames.
    EXPECT_EQ (sound->effectiveRegion ().end, 1280);
    EXPECT_DOUBLE_EQ (sound->regionDuration (), 280.0 / 48000.0);

    node.setProperty (Keys::sliced, false, nullptr);
    EXPECT_EQ (sound->effectiveRegion ().end, 2000);
    // Only five frames are left, less than the fade. 1005 - 720 = 285 would lie before the start,
    // so the end is held at 1000 and the region is empty.
    node.setProperty (Keys::sampleEnd, 1005, nullptr);
    node.setProperty (Keys::sliced, true, nullptr);
    EXPECT_EQ (sound->effectiveRegion ().end, 1000); // never before the start
}

TEST_F (SampledSoundTest, VoiceNotificationsArriveAsSignalsOnTheMessageThread)
{
    const auto file = folder["k.wav"];
    ASSERT_TRUE (test::writeAudioFile (file, test::makeDecayingSine (1, 100, 48000.0), 48000.0, 16));
    auto sound = loadSound (soundNode (0, file));

    juce::StringArray seen;
    struct Observer : Object
    {
    } observer;
    sound->voiceStarted.connect (&observer, [&] { seen.add ("started"); });
    // When the handlers run, the audio thread has already reported both the start and the end of
    // the preview. isPreviewing() can match each signal only if it changes with the delivery and
    // not with the notify call; a question mark in the list shows a mismatch.
    sound->previewStarted.connect (&observer, [&] { seen.add (sound->isPreviewing () ? "preview on" : "?"); });
    sound->previewEnded.connect (&observer, [&] { seen.add (sound->isPreviewing () ? "?" : "preview off"); });
    sound->voiceEnded.connect (&observer, [&] { seen.add ("ended"); });

    std::thread audio (
        [&]
        {
            sound->notifyVoiceStarted ();
            sound->notifyPreviewStarted ();
            sound->notifyPreviewEnded ();
            sound->notifyVoiceEnded ();
        });
    audio.join ();
    // The audio thread is done, yet nothing may have been delivered, as the message loop has not
    // run since.
    EXPECT_TRUE (seen.isEmpty ());
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return seen.size () == 4; }));
    // The signals must keep the order of the notify calls.
    EXPECT_EQ (seen.joinIntoString (","), "started,preview on,preview off,ended");
}

namespace
{
/** An analyzer whose job publishes at once. */
struct InstantAnalyzer : SampleAnalyzer
{
    struct Job : SampleAnalyzer::Job
    {
        Job ()
            : SampleAnalyzer::Job ("instant")
        {
        }
        // Returning true is enough for the analyzer to count as having a result, without any work
        // on the sound.
        bool compute () override { return true; }
    };
    using SampleAnalyzer::SampleAnalyzer;
    // Every start gets a new job, and the sound passed in is not needed.
    void start (const SampledSound&) override { startJob (std::make_shared<Job> ()); }
};
} // namespace

TEST_F (SampledSoundTest, AnalysesCompleteOnceEveryAnalyzerHasAResult)
{
    const auto file = folder["k.wav"];
    ASSERT_TRUE (test::writeAudioFile (file, test::makeDecayingSine (1, 100, 48000.0), 48000.0, 16));
    // Made instead of loaded, so that the analyzers are attached without waiting for the load
    // first.
    auto sound = makeSound (soundNode (0, file));
    InstantAnalyzer first (processor->getAnalysisPool ()), second (processor->getAnalysisPool ());
    sound->attachAnalyzer (first);
    sound->attachAnalyzer (second);

    int completions = 0;
    struct Observer : Object
    {
    } observer;
    sound->analysesComplete.connect (&observer, [&] { ++completions; });
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return completions > 0; }));
    EXPECT_TRUE (first.hasResult () && second.hasResult ());
    // Keeps the loop running a little longer, so that a second signal, such as one per analyzer,
    // would be counted before the check.
    test::runMessageLoopFor (50);
    EXPECT_EQ (completions, 1);
}
