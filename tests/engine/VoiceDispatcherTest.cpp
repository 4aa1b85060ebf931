/*
 * Drives the whole processor through processBlock and reads from the output which pads sound. Pads
 * hold samples of constant level, so a frame is the sum of the sounding levels times a known gain,
 * and distinct levels tell the pads apart. A test adds pads as nodes of the state tree, runs the
 * message loop until they are loaded, sends notes (pad n answers to note 36 + n) and measures the
 * blocks. The thread running the test plays both the audio and the message thread, so work left to
 * the message loop happens only where a test runs it.
 */
#include "engine/MuteState.h"
#include "engine/SampledSound.h"
#include "engine/VoiceDispatcher.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"
#include "support/RealtimeGuard.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;
// About 5.3 ms at this rate, so the 10 ms choke (480 frames) takes nearly two blocks.
constexpr int block = 256;
// The factor on each output channel for a pad with pan and volume untouched: a level of 0.25 comes
// out as 0.238158.
constexpr float centreGain = 0.952632f; // 1.1 - 1.1 * 0.5^2.9

/** A processor whose pads hold constant-level samples, so every output sample tells which
    pads sound in it. */
class VoiceDispatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = test::makeProcessor();
        processor->prepareToPlay (rate, block);
    }

    VoiceDispatcher& dispatcher() { return processor->getVoiceDispatcher(); }
    juce::ValueTree sounds() { return processor->getStateTree().getChildWithName (Keys::sounds); }

    // The default of 24000 frames is half a second, or nearly 94 blocks, so a voice doesn't run
    // out while a test measures it. The returned tree refers to the node in the state, so a test
    // can edit the pad through it.
    juce::ValueTree addPad (int pad, float level, int frames = 24000)
    {
        juce::AudioBuffer<float> sample (1, frames);
        juce::FloatVectorOperations::fill (sample.getWritePointer (0), level, frames);
        const auto file = folder["pad" + juce::String (pad) + ".wav"];
        // EXPECT and not ASSERT, since the latter can't be used in a function that returns a
        // value.
        EXPECT_TRUE (test::writeAudioFile (file, sample, rate, 32));

        juce::ValueTree node (Keys::sound);
        node.setProperty (Keys::slot, pad, nullptr);
        node.setProperty (Keys::location, juce::URL (file).toString (false), nullptr);
        node.setProperty (Keys::name, "pad " + juce::String (pad), nullptr);
        // Appended only after its properties are set, so that listeners of the tree meet a
        // complete pad.
        sounds().appendChild (node, nullptr);
        return node;
    }

    void waitUntilLoaded()
    {
        ASSERT_TRUE (test::runMessageLoopUntil ([this] {
            for (const auto& node : sounds())
            {
                // Loaded, and completed on the message thread (trims known).
                auto sound = dispatcher().soundAt ((int) node[Keys::slot]);
                // isLoaded() alone may already hold before the message thread has finished its
                // part; a trim end other than zero shows that this is done too.
                if (sound == nullptr || ! sound->isLoaded() || sound->getTrimRange().end == 0)
                    return false;
            }
            return true;
        }));
    }

    // Takes the value in the parameter's own units, such as decibels; the host-facing setter wants
    // it normalised to 0..1.
    void setParameter (int pad, const juce::Identifier& name, float value)
    {
        auto* p = processor->getParameterState().getParameter (parameterId (pad, name));
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Further calls with the same group add to the same child node, so one pad can collect several
    // items. Passing the tree by value still edits the original node.
    static void addGroupItem (juce::ValueTree node, const juce::Identifier& group, int index)
    {
        auto groupNode = node.getOrCreateChildWithName (group, nullptr);
        juce::ValueTree item (Keys::item);
        item.setProperty (Keys::index, index, nullptr);
        groupNode.appendChild (item, nullptr);
    }

    // Renders one block into a new buffer with room for sixteen stereo buses. The notes are copied
    // because processBlock takes a MIDI buffer it may modify. Voices live on in the processor, so
    // successive calls continue the sound.
    juce::AudioBuffer<float> process (const juce::MidiBuffer& notes)
    {
        juce::AudioBuffer<float> buffer (32, block);
        juce::MidiBuffer midi (notes);
        processor->processBlock (buffer, midi);
        return buffer;
    }

    // Pairs of note number and frame within the block, all at full velocity so that velocity
    // doesn't lower the expected levels.
    static juce::MidiBuffer noteOns (std::initializer_list<std::pair<int, int>> notesAndPositions)
    {
        juce::MidiBuffer midi;
        for (auto [note, position] : notesAndPositions)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), position);
        return midi;
    }

    // Declared before the processor so that it is destroyed after it.
    test::TemporaryFolder folder;
    std::unique_ptr<AudioProcessor> processor;
};
} // namespace

TEST_F (VoiceDispatcherTest, NoteOnPlaysThePadFromItsPosition)
{
    addPad (2, 0.25f);
    waitUntilLoaded();

    // Note 38 is pad 2 (36 + 2), starting at frame 100.
    auto out = process (noteOns ({ { 38, 100 } }));
    for (int i = 0; i < 99; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
    // Frames 99 to 103 are left unchecked, so the onset itself may deviate; from 104 on the level
    // must be exact. The mono sample has to reach both channels alike.
    for (int i = 104; i < block; ++i)
    {
        ASSERT_NEAR (out.getSample (0, i), 0.25f * centreGain, 1e-4) << i;
        ASSERT_NEAR (out.getSample (1, i), 0.25f * centreGain, 1e-4) << i;
    }
    // Later blocks keep playing; nothing reaches the other buses.
    out = process ({});
    EXPECT_NEAR (out.getSample (0, 10), 0.25f * centreGain, 1e-4);
    // Channel 2 is the first one after the main stereo bus.
    EXPECT_EQ (out.getMagnitude (2, 0, block), 0.0f);
}

TEST_F (VoiceDispatcherTest, ABufferKeptByTheHostIsClearedOnlyAfterSomethingWasWritten)
{
    // 300 frames are one block of 256 and 44 more, so the voice fills the block it starts in and
    // ends early in the next.
    addPad (0, 0.25f, 300);
    waitUntilLoaded();

    // One buffer for every block, as a wrapper that keeps its own; it starts out dirty.
    juce::AudioBuffer<float> buffer (32, block);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, block);

    // sounds refers to the first 16 frames of the block, leftMarkedSilent to the buffer's own
    // cleared flag after it.
    struct Step
    {
        const char* what;
        juce::MidiBuffer notes;
        bool sounds;
        bool leftMarkedSilent;
    };
    // The steps depend on their order, since all share one processor and one buffer: each finds
    // what the one before it left.
    const Step steps[] = {
        {"first block clears what the host left", {}, false, true},
        {"silent block after a silent block", {}, false, true},
        {"a hit writes", noteOns ({{36, 0}}), true, false},
        {"the voice ends within the block", {}, true, false},
        {"the block after the voice is cleared again", {}, false, true},
    };
    for (const auto& step : steps)
    {
        juce::MidiBuffer midi (step.notes);
        processor->processBlock (buffer, midi);
        // A playing pad gives 0.238 and the initial fill 0.5, so the threshold of 0.1 catches
        // either; in the first step it would reveal a buffer that wasn't cleared.
        EXPECT_EQ (buffer.getMagnitude (0, 0, 16) > 0.1f, step.sounds) << step.what;
        EXPECT_EQ (buffer.hasBeenCleared(), step.leftMarkedSilent) << step.what;
        if (step.leftMarkedSilent)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                ASSERT_EQ (buffer.getMagnitude (ch, 0, block), 0.0f) << step.what << ", channel " << ch;
        }
    }
}

TEST_F (VoiceDispatcherTest, TheLv2WrappersOwnBufferIsSilentWhereverTheLastBlockPlayed)
{
    // The LV2 wrapper renders every block into one buffer of its own, and the processor
    // then clears only the channels the last block wrote: each pad's channels, found
    // through the bus layout (a disabled bus shifts those after it), or the main bus.
    processor = test::makeProcessor (juce::AudioProcessor::wrapperType_LV2);
    addPad (0, 0.25f, 300);
    addPad (4, 0.25f, 300);
    addPad (12, 0.25f, 300);
    waitUntilLoaded();
    auto layout = processor->getBusesLayout();
    // With bus 9 gone, pad 12's channels begin at 22 instead of 24, while those of pads 0 and 4
    // stay put. Clearing by pad number alone would miss them.
    layout.outputBuses.getReference (9) = juce::AudioChannelSet::disabled();
    ASSERT_TRUE (processor->setBusesLayout (layout));
    processor->prepareToPlay (rate, block);

    // Reused for all blocks and not cleared by the test, so anything the processor forgets to
    // clear stays visible.
    juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), block);
    for (const bool perPad : { true, false })
    {
        sounds().setProperty (Keys::multiOut, perPad, nullptr);
        juce::MidiBuffer midi = noteOns ({ { 36, 0 }, { 40, 0 }, { 48, 0 } });
        processor->processBlock (buffer, midi);
        const auto busLevel = [&] (int bus) { return processor->getBusBuffer (buffer, false, bus).getMagnitude (0, 0, 16); };
        // Pad 12 is measured on its own bus, behind the disabled one, or on the main bus when all
        // pads are mixed there.
        EXPECT_GT (busLevel (perPad ? 12 : 0), 0.1f) << perPad;

        // The voices end in the second block; the third must be silent everywhere.
        for (int i = 0; i < 2; ++i)
        {
            midi.clear();
            const test::RealtimeGuard realtime;
            processor->processBlock (buffer, midi);
            EXPECT_TRUE (realtime.isClean());
        }
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            ASSERT_EQ (buffer.getMagnitude (ch, 0, block), 0.0f) << "channel " << ch << ", per pad " << perPad;
    }
}

TEST_F (VoiceDispatcherTest, NoteBetweenDecodeAndCompletionPlaysTheWholeRegion)
{
    // The message thread does not run here: the sound is as the load thread left it.
    addPad (2, 0.25f);
    // waitUntilLoaded() isn't used, because it would run the message loop and thereby let the load
    // complete.
    const auto sound = dispatcher().soundAt (2);
    ASSERT_NE (sound, nullptr);
    // The deadline turns a load that doesn't finish into a failed check instead of a hang.
    const auto limit = juce::Time::getMillisecondCounter() + 10000;
    while (! sound->isLoaded() && juce::Time::getMillisecondCounter() < limit)
        juce::Thread::sleep (1);
    ASSERT_TRUE (sound->isLoaded());

    // The last frame of the block shows that the voice kept playing although the trims weren't
    // known yet.
    const auto out = process (noteOns ({ { 38, 0 } }));
    EXPECT_NEAR (out.getSample (0, block - 1), 0.25f * centreGain, 1e-3);
}

TEST_F (VoiceDispatcherTest, NoNoteIsLostWhileOtherThreadsReadTheSounds)
{
    // 100 frames end within the block they start in, so no earlier note can hide a lost one: a
    // block whose note was dropped is exactly zero.
    addPad (4, 0.25f, 100);
    waitUntilLoaded();

    // A host thread saving the state and another reading the sound table, all the time.
    std::atomic<bool> stop { false };
    std::thread saver ([&] {
        while (! stop)
        {
            juce::MemoryBlock blob;
            processor->getStateInformation (blob);
        }
    });
    std::thread reader ([&] {
        while (! stop)
            dispatcher().soundAt (4);
    });

    int silentBlocks = 0;
    for (int b = 0; b < 300; ++b)
        if (process (noteOns ({ { 40, 0 } })).getMagnitude (0, 0, block) == 0.0f)
            ++silentBlocks;
    stop = true;
    // Both threads use the processor and the local flag, so they must have ended before the test
    // returns.
    saver.join();
    reader.join();
    EXPECT_EQ (silentBlocks, 0);
}

TEST_F (VoiceDispatcherTest, UnmappedOrEmptyPadsStartNothing)
{
    addPad (0, 0.5f);
    waitUntilLoaded();
    // Note 37 belongs to pad 1, which has no sample, and note 20 lies below the first pad's 36.
    auto out = process (noteOns ({ { 37, 0 }, { 20, 0 } }));
    EXPECT_EQ (out.getMagnitude (0, block), 0.0f);
}

TEST_F (VoiceDispatcherTest, SeventeenthNoteStealsTheOldestVoice)
{
    addPad (0, 0.01f);
    addPad (1, 0.02f);
    waitUntilLoaded();

    juce::MidiBuffer midi;
    // One note per frame gives the voices a definite age order, voice 0 being the oldest. At the
    // default length they all still play when the next block comes.
    for (int i = 0; i < 16; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), i);
    process (midi);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (dispatcher().getVoice (i).getSound()->getSlot(), 0);

    process (noteOns ({ { 37, 0 } }));
    // The voice started first (pool index 0) now plays pad 1.
    EXPECT_EQ (dispatcher().getVoice (0).getSound()->getSlot(), 1);
    EXPECT_EQ (dispatcher().getVoice (1).getSound()->getSlot(), 0);

    // All busy: a retrigger of pad 1 takes pad 1's own oldest voice first... which is
    // the only one, so pad 0 keeps fifteen voices.
    process (noteOns ({ { 37, 0 } }));
    // Had the second hit taken pad 0's oldest voice instead, two voices would play pad 1.
    int padOneVoices = 0;
    for (int i = 0; i < 16; ++i)
        padOneVoices += dispatcher().getVoice (i).getSound()->getSlot() == 1 ? 1 : 0;
    EXPECT_EQ (padOneVoices, 1);
}

TEST_F (VoiceDispatcherTest, TriggerGroupStartsPadsTogetherAndReportsThem)
{
    auto first = addPad (0, 0.1f);
    addPad (1, 0.2f);
    addPad (2, 0.4f);
    addGroupItem (first, Keys::triggerGroup, 1);
    addGroupItem (first, Keys::triggerGroup, 2);
    addGroupItem (first, Keys::triggerGroup, 0); // a pad does not trigger itself
    waitUntilLoaded();

    std::vector<int> reported;
    Object observer;
    dispatcher().padTriggered.connect (&observer, [&] (int pad) { reported.push_back (pad); });

    auto out = process (noteOns ({ { 36, 10 } }));
    // 0.1 + 0.2 + 0.4 = 0.7. A pad 0 that triggered itself as well would give 0.8.
    EXPECT_NEAR (out.getSample (0, 100), 0.7f * centreGain, 1e-4);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return reported.size() >= 3; }));
    // The order of the reports isn't checked, only that each pad is reported once.
    std::sort (reported.begin(), reported.end());
    EXPECT_EQ (reported, (std::vector<int> { 0, 1, 2 }));
}

TEST_F (VoiceDispatcherTest, ChokeGroupSilencesOnlyTheNewestVoiceOfTheChokedPad)
{
    // The group belongs to the pad that chokes: hitting pad 0 cuts pad 3, not the other way round.
    auto chokes = addPad (0, 0.5f);
    addPad (3, 0.1f);
    addGroupItem (chokes, Keys::chokeGroup, 3);
    waitUntilLoaded();

    process (noteOns ({ { 39, 0 } }));
    process (noteOns ({ { 39, 0 } })); // two voices of pad 3: 0.2 in all
    auto out = process (noteOns ({ { 36, 0 } }));

    // Run well past the 10 ms choke: one pad 3 voice remains, with pad 0.
    for (int i = 0; i < 8; ++i)
        out = process ({});
    // 0.6 tells the cases apart: with both voices of pad 3 choked it would be 0.5, with neither
    // 0.7.
    EXPECT_NEAR (out.getSample (0, block - 1), (0.5f + 0.1f) * centreGain, 1e-4);
}

TEST_F (VoiceDispatcherTest, PadInItsOwnChokeGroupCutsItsPreviousVoice)
{
    auto hat = addPad (5, 0.3f);
    addGroupItem (hat, Keys::chokeGroup, 5);
    waitUntilLoaded();

    process (noteOns ({ { 41, 0 } }));
    auto out = process (noteOns ({ { 41, 0 } }));
    for (int i = 0; i < 8; ++i)
        out = process ({});
    // Without the cut the two voices would add up to 0.6, and if the new note choked itself too,
    // the output would be silent.
    EXPECT_NEAR (out.getSample (0, block - 1), 0.3f * centreGain, 1e-4);
}

TEST_F (VoiceDispatcherTest, MultiOutSendsEachPadToItsBusOrTheMainBusWhenDisabled)
{
    addPad (0, 0.1f);
    addPad (4, 0.2f);
    addPad (9, 0.3f);
    sounds().setProperty (Keys::multiOut, true, nullptr);
    waitUntilLoaded();

    // The host left bus 10 (pad 9) disabled.
    auto layout = processor->getBusesLayout();
    // The bus index equals the pad index, so this disables pad 9's own output.
    layout.outputBuses.getReference (9) = juce::AudioChannelSet::disabled();
    ASSERT_TRUE (processor->setBusesLayout (layout));
    processor->prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), block);
    juce::MidiBuffer midi = noteOns ({ { 36, 0 }, { 40, 0 }, { 45, 0 } });
    processor->processBlock (buffer, midi);

    auto busLevel = [&] (int bus) {
        return processor->getBusBuffer (buffer, false, bus).getSample (0, block - 1);
    };
    // Pad 9 falls back to the main bus, where it adds to pad 0: 0.1 + 0.3.
    EXPECT_NEAR (busLevel (0), (0.1f + 0.3f) * centreGain, 1e-4);
    EXPECT_NEAR (busLevel (4), 0.2f * centreGain, 1e-4);
    EXPECT_EQ (busLevel (1), 0.0f);

    // No new notes follow: the voices already playing must move to the main bus, giving 0.1 + 0.2
    // + 0.3 = 0.6.
    sounds().setProperty (Keys::multiOut, false, nullptr);
    buffer.clear();
    midi.clear();
    processor->processBlock (buffer, midi);
    EXPECT_NEAR (busLevel (0), 0.6f * centreGain, 1e-4);
    EXPECT_EQ (busLevel (4), 0.0f);
}

TEST_F (VoiceDispatcherTest, ExchangingSlotsSwapsParametersGroupsAndSounds)
{
    auto a = addPad (0, 0.1f);
    auto b = addPad (1, 0.2f);
    auto c = addPad (2, 0.3f);
    addGroupItem (c, Keys::chokeGroup, 0);
    setParameter (0, Keys::volume, -6.0f);
    setParameter (1, Keys::volume, -12.0f);
    waitUntilLoaded();

    int exchanges = 0;
    Object observer;
    dispatcher().padsExchanged.connect (&observer, [&] (int, int) { ++exchanges; });

    // After this line both nodes carry slot 1; only the next one completes the exchange. The test
    // then waits for the signal before it looks at parameters and groups.
    a.setProperty (Keys::slot, 1, nullptr);
    b.setProperty (Keys::slot, 0, nullptr);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return exchanges > 0; }));

    auto volume = [&] (int pad) { return processor->getParameterState().getRawParameterValue (parameterId (pad, Keys::volume))->load(); };
    EXPECT_NEAR (volume (0), -12.0f, 1e-3);
    EXPECT_NEAR (volume (1), -6.0f, 1e-3);
    // The item pointed at pad 0 and now reads 1: it follows the sample it was meant for to its new
    // slot.
    EXPECT_EQ ((int) c.getChildWithName (Keys::chokeGroup).getChild (0)[Keys::index], 1);
    EXPECT_EQ (exchanges, 1);
    // ValueTree's == compares identity, not content, so the sounds must refer to the very nodes
    // that were moved.
    EXPECT_EQ (dispatcher().soundAt (0)->getTree(), b);
    EXPECT_EQ (dispatcher().soundAt (1)->getTree(), a);

    // The note of pad index 0 now plays the sample that was on pad index 1, at its volume.
    auto out = process (noteOns ({ { 36, 0 } }));
    // -12 dB is a factor of about 0.2512, so 0.2 * 0.952632 * 0.2512 gives roughly 0.0479.
    EXPECT_NEAR (out.getSample (0, block - 1), 0.2f * centreGain * juce::Decibels::decibelsToGain (-12.0f), 1e-4);
}

TEST_F (VoiceDispatcherTest, SoloAndMuteDecideWhatSounds)
{
    addPad (0, 0.1f);
    addPad (1, 0.2f);
    waitUntilLoaded();
    setParameter (1, Keys::solo, 1.0f);
    setParameter (1, Keys::mute, 1.0f); // no effect while soloed

    process (noteOns ({ { 36, 0 }, { 37, 0 } }));
    auto out = process ({});
    for (int i = 0; i < 4; ++i)
        out = process ({});
    // Only pad 1 remains: pad 0 is silent because another pad is soloed. If mute won over solo,
    // the output would be zero.
    EXPECT_NEAR (out.getSample (0, block - 1), 0.2f * centreGain, 1e-4);
}

TEST_F (VoiceDispatcherTest, RenderingSixteenShapedVoicesNeverTouchesTheHeap)
{
    std::vector<juce::ValueTree> nodes;
    for (int pad = 0; pad < 16; ++pad)
    {
        auto node = addPad (pad, 0.02f * (float) (pad + 1), 48000);
        nodes.push_back (node);
        // Pads 0, 3, 6, 9, 12 and 15 choke their neighbour; the modulo wraps pad 15 round to pad
        // 0.
        if (pad % 3 == 0)
            addGroupItem (node, Keys::chokeGroup, (pad + 1) % 16);
        setParameter (pad, Keys::tuning, pad % 2 == 0 ? 300.0f : -300.0f);
        // Shape and tone are kept away from 0.5, where the envelope is flat and the tone stage is
        // bypassed, so both have work to do.
        setParameter (pad, Keys::shape, 0.3f);
        setParameter (pad, Keys::compression, 0.6f);
        setParameter (pad, Keys::tone, pad % 2 == 0 ? 0.2f : 0.8f);
        setParameter (pad, Keys::pan, -20.0f);
        setParameter (pad, Keys::volume, -3.0f);
    }
    waitUntilLoaded();

    // A system-exclusive message longer than a message object keeps inline.
    std::vector<juce::uint8> sysex (64, 0x11);
    // 0xF0 and 0xF7 are the start and end bytes of a system-exclusive message.
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;

    for (bool perPad : { false, true })
    {
        sounds().setProperty (Keys::multiOut, perPad, nullptr);
        // A pad's sample is replaced: it loads while the blocks render.
        const auto replacement = folder["replacement" + juce::String ((int) perPad) + ".wav"];
        juce::AudioBuffer<float> sample (1, 48000);
        juce::FloatVectorOperations::fill (sample.getWritePointer (0), 0.3f, 48000);
        ASSERT_TRUE (test::writeAudioFile (replacement, sample, rate, 32));
        nodes[15].setProperty (Keys::location, juce::URL (replacement).toString (false), nullptr);

        // A host thread saves the state all the while.
        std::atomic<bool> stop { false };
        std::thread saver ([&] {
            while (! stop)
            {
                juce::MemoryBlock blob;
                processor->getStateInformation (blob);
            }
        });

        juce::AudioBuffer<float> buffer (32, block);
        juce::MidiBuffer midi;
        // Reserved up front, so that filling the MIDI buffer needs no growth during the blocks.
        midi.ensureSize (4096);
        int heapCalls = 0, lockCalls = 0;

        // Each block starts three or four notes, 128 over the 40 blocks, far more than the sixteen
        // voices, so stealing and choking happen as well. The positions stay within the block, the
        // largest being 15 * 13 = 195.
        for (int b = 0; b < 40; ++b)
        {
            midi.clear();
            midi.addEvent (sysex.data(), (int) sysex.size(), 0);
            for (int pad = 0; pad < 16; ++pad)
                if ((b + pad) % 5 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 36 + pad, (juce::uint8) (40 + pad * 5)), (pad * 13) % block);
            if (b % 7 == 3)
            {
                dispatcher().preview (b % 16, 0, 2000);
                setParameter (b % 16, Keys::pan, (float) (b % 50));
            }
            if (b == 20)
                dispatcher().stopAllVoices();

            // Created after the events, preview and parameter changes, so that only processBlock
            // is counted.
            test::RealtimeGuard guard;
            processor->processBlock (buffer, midi);
            heapCalls += guard.getNumHeapCalls();
            lockCalls += guard.getNumLockCalls();
        }
        stop = true;
        saver.join();
        // Checked after the thread has been joined, from sums collected over all blocks.
        EXPECT_EQ (heapCalls, 0) << (perPad ? "multi-out" : "main bus");
        EXPECT_EQ (lockCalls, 0) << (perPad ? "multi-out" : "main bus");
        test::runMessageLoopFor (20);
    }
}

TEST_F (VoiceDispatcherTest, RemovingAPadStopsItAndItsSoundDiesOnTheMessageThread)
{
    auto node = addPad (7, 0.4f);
    waitUntilLoaded();
    process (noteOns ({ { 43, 0 } }));

    // A weak pointer, so that the test itself doesn't keep the sound alive.
    std::weak_ptr<SampledSound> weak = dispatcher().soundAt (7);
    sounds().removeChild (node, nullptr);
    EXPECT_EQ (dispatcher().soundAt (7), nullptr);
    EXPECT_FALSE (weak.expired()); // a voice still holds it

    // Ten blocks are 2560 of the sample's 24000 frames, so the voice can't have let go by reaching
    // the end: the removal must have stopped it.
    for (int i = 0; i < 10; ++i)
        process ({});
    // The last reference goes only once the message loop runs, which keeps the freeing of the
    // sample out of the audio callback.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return weak.expired(); }));
    EXPECT_EQ (process ({}).getMagnitude (0, block), 0.0f);
}
