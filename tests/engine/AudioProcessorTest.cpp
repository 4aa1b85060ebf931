/*
 * Checks the processor without an editor: buses, parameters, state saved and restored by the host,
 * kit loading and what the audio callback may do. State tests usually save from one processor and
 * restore into another that starts out different, so that a value left untouched cannot pass for a
 * restored one. Work posted to the message thread or loading in the background is awaited by
 * running the message loop. The audio tests count heap and lock calls with RealtimeGuard or on a
 * separate audio thread, and the guard has tests of its own because those checks expect a count of
 * zero.
 */
#include "engine/NoteNameForHost.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"
#include "kit/StateSerialiser.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"
#include "support/RealtimeGuard.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using namespace korvel;

TEST (AudioProcessor, PublishesSixteenStereoOutputsAndNoInputs)
{
    auto p = test::makeProcessor();
    EXPECT_EQ (p->getBusCount (true), 0);
    ASSERT_EQ (p->getBusCount (false), 16);
    for (int i = 0; i < 16; ++i)
    {
        auto* bus = p->getBus (false, i);
        // The buses are indexed from 0 but named from 1, so the last one is "Output #16".
        EXPECT_EQ (bus->getName(), "Output #" + juce::String (i + 1));
        EXPECT_TRUE (bus->isEnabledByDefault());
        EXPECT_EQ (bus->getCurrentLayout(), juce::AudioChannelSet::stereo());
    }
    EXPECT_EQ (p->getParameters().size(), 192);
    EXPECT_EQ (p->getName(), "Korvel");
}

TEST (AudioProcessor, BusLayoutRules)
{
    using Set = juce::AudioChannelSet;
    // Builds a layout from outputs alone; the input list stays empty, which matches a processor
    // without inputs.
    auto layout = [] (std::initializer_list<Set> outs) {
        juce::AudioProcessor::BusesLayout l;
        for (auto& s : outs)
            l.outputBuses.add (s);
        return l;
    };
    std::vector<Set> rest15 (15, Set::disabled());
    // One stereo and 15 disabled buses give all 16 outputs, as when a host has switched off
    // everything but the first.
    auto stereoThenDisabled = layout ({ Set::stereo() });
    for (auto& s : rest15)
        stereoThenDisabled.outputBuses.add (s);

    struct Case { const char* what; juce::AudioProcessor::BusesLayout l; bool plain, proTools; };
    // Mono is the only row where the two results differ: the flag admits it as the single output.
    // After a stereo bus it is refused either way.
    const Case cases[] = {
        { "no outputs", layout ({}), false, false },
        { "stereo", layout ({ Set::stereo() }), true, true },
        { "mono", layout ({ Set::mono() }), false, true },
        { "stereo then mono", layout ({ Set::stereo(), Set::mono() }), false, false },
        { "stereo then 15 disabled", stereoThenDisabled, true, true },
        { "two stereo", layout ({ Set::stereo(), Set::stereo() }), true, true },
        { "5.1", layout ({ Set::create5point1() }), false, false },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (AudioProcessor::isLayoutSupported (c.l, false), c.plain) << c.what;
        EXPECT_EQ (AudioProcessor::isLayoutSupported (c.l, true), c.proTools) << c.what;
    }
}

// Each event sits at its own sample position, so the positions left in the filtered buffer tell
// which events have passed.
TEST (AudioProcessor, StandaloneDropsNoteOnsOfMaskedChannelsOnly)
{
    auto p = test::makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    // The lowest bit stands for MIDI channel 1, so the notes on channel 3 are masked.
    p->setTriggerChannelMask (0x0001);
    p->prepareToPlay (48000, 256);

    juce::AudioBuffer<float> buffer (32, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (3072);
    midi.addEvent (juce::MidiMessage::noteOn (3, 36, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOff (3, 36), 1);
    midi.addEvent (juce::MidiMessage::controllerEvent (3, 7, 64), 2);
    // A note-on with velocity 0 is a note-off in MIDI. It has to pass even on a masked channel, or
    // a note already sounding would never be released.
    midi.addEvent (juce::MidiMessage::noteOn (3, 38, (juce::uint8) 0), 3);
    midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90), 4);

    juce::MidiBuffer passed;
    // The filter writes to a second buffer and leaves its input alone; the check after
    // processBlock relies on midi still being complete.
    AudioProcessor::filterTriggerChannels (midi, passed, p->getTriggerChannelMask());
    std::vector<int> positions;
    for (const auto m : passed)
        positions.push_back (m.samplePosition);
    EXPECT_EQ (positions, (std::vector<int> { 1, 2, 3, 4 }));

    // The standalone MIDI output is the unfiltered input.
    p->processBlock (buffer, midi);
    EXPECT_EQ (midi.getNumEvents(), 5);
}

TEST (AudioProcessor, ProcessBlockWritesSilenceWithoutTouchingTheHeap)
{
    for (auto type : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone })
    {
        auto p = test::makeProcessor (type);
        p->setTriggerChannelMask (0x0001);
        p->prepareToPlay (48000, 512);
        juce::AudioBuffer<float> buffer (32, 512);
        juce::MidiBuffer midi;
        // Reserved ahead of the guarded calls, so that additions to the buffer in processBlock
        // find room without allocating.
        midi.ensureSize (3072);

        for (int block = 0; block < 8; ++block)
        {
            // The buffer starts at 0.5, so the silence checked at the end has to be written by
            // processBlock and cannot be left over.
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, buffer.getNumSamples());
            midi.clear();
            // The channels run through 1 to 4, so under the mask the standalone processor meets
            // notes to keep as well as notes to drop.
            midi.addEvent (juce::MidiMessage::noteOn (1 + block % 4, 36 + block, (juce::uint8) 100), block);
            midi.addEvent (juce::MidiMessage::controllerEvent (2, 1, block), block + 1);

            // Created only after the events have been added, so the counts cover processBlock and
            // not the preparation of its input.
            test::RealtimeGuard guard;
            p->processBlock (buffer, midi);
            EXPECT_EQ (guard.getNumHeapCalls(), 0) << "wrapper " << (int) type << " block " << block;
            EXPECT_EQ (guard.getNumLockCalls(), 0) << "wrapper " << (int) type << " block " << block;
        }
        EXPECT_EQ (buffer.getMagnitude (0, buffer.getNumSamples()), 0.0f);
    }
}

// A guard that counted nothing would let every check for zero calls pass. One new and one delete
// have to give at least two.
TEST (RealtimeGuard, SeesHeapUse)
{
    test::RealtimeGuard guard;
    auto* p = new int (3);
    delete p;
    EXPECT_GE (guard.getNumHeapCalls(), 2);
}

TEST (RealtimeGuard, SeesMutexLocksOfEveryKind)
{
    if (! test::RealtimeGuard::hooksLocks())
        GTEST_SKIP() << "the thread sanitizer owns the lock calls";

    juce::CriticalSection section;
    std::mutex mutex;
    auto shared = std::make_shared<int> (1);
    // An attempt that never blocks counts too, and so does the atomic load of a shared_ptr, where
    // the lock is hidden inside the standard library.
    const struct Case
    {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        { "critical section", [&] { const juce::ScopedLock sl (section); } },
        { "try-lock", [&] { if (section.tryEnter()) section.exit(); } },
        { "std::mutex", [&] { const std::lock_guard<std::mutex> lock (mutex); } },
        { "atomic shared pointer", [&] { std::atomic_load (&shared); } },
    };
    for (const auto& c : cases)
    {
        // The callables are built before the guard exists, so storing them in std::function does
        // not enter into the counts.
        test::RealtimeGuard guard;
        c.call();
        EXPECT_GE (guard.getNumLockCalls(), 1) << c.what;
        EXPECT_FALSE (guard.isClean()) << c.what;
    }
}

TEST (AudioProcessor, ProgramNameFollowsKitLabel)
{
    auto p = test::makeProcessor();
    EXPECT_EQ (p->getProgramName (0), "");
    // There is a single program and it has no name of its own: it reads the kit label, which is
    // empty at first.
    p->setKitLabel ("Vodoz 808");
    EXPECT_EQ (p->getProgramName (0), "Vodoz 808");
    EXPECT_EQ (p->getNumPrograms(), 1);
}

TEST (AudioProcessor, SettingsLiveInTheUsersApplicationDataFolder)
{
    auto p = test::makeProcessor();
    ASSERT_NE (p->getSettings(), nullptr);
    // The whole path is fixed here, because a change to it would leave the settings users already
    // have behind.
    EXPECT_EQ (p->getSettings()->getFile(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                   .getChildFile ("Korvel")
                   .getChildFile ("Korvel.settings"));
}

TEST (AudioProcessor, LiveTreeHoldsTheParameterBlock)
{
    auto p = test::makeProcessor();
    auto& tree = p->getStateTree();
    EXPECT_TRUE (tree.hasType (Keys::state));
    EXPECT_TRUE (tree.getChildWithName (Keys::sounds).isValid());
    EXPECT_EQ (tree.getChildWithName (Keys::mapping)[Keys::preset].toString(), "chromatic");
    EXPECT_EQ (tree.getChildWithName (Keys::mapping).getChildWithName (Keys::triggerMap).getNumChildren(), 16);

    auto block = tree.getChildWithName (Keys::parameters);
    ASSERT_EQ (block.getNumChildren(), 192);
    // 0.25 is normalised. Volume runs from -60 to +6 dB, so the tree has to receive -60 + 0.25 *
    // 66 = -43.5, and the sum with 43.5 below comes out near zero.
    p->getParameterState().getParameter ("4:volume")->setValueNotifyingHost (0.25f);
    // The parameter state writes values into its tree on the message thread.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] {
        return std::abs ((double) block.getChildWithProperty (Keys::id, "4:volume")[Keys::value] + 43.5) < 1e-3;
    }));
}

TEST (AudioProcessor, RestoredBlockIsCompletedFromCurrentValues)
{
    auto p = test::makeProcessor();
    auto* pan = p->getParameterState().getParameter ("2:reserved0");
    // setValueNotifyingHost() takes a value from 0 to 1, so the -20 in pan units is converted
    // first.
    pan->setValueNotifyingHost (pan->convertTo0to1 (-20.0f));

    // An older state without pan and tone entries.
    juce::ValueTree block (Keys::parameters);
    for (auto id : { "2:volume", "2:shape" })
    {
        juce::ValueTree param (Keys::PARAM);
        param.setProperty (Keys::id, id, nullptr);
        param.setProperty (Keys::value, 0.25, nullptr);
        block.appendChild (param, nullptr);
    }
    auto& tree = p->getStateTree();
    // The old block has to go first, as a lookup by type returns the first match and would go on
    // finding it.
    tree.removeChild (tree.getChildWithName (Keys::parameters), nullptr);
    tree.appendChild (block, nullptr);

    // block is a handle to the node now in the tree, so the completed entries appear in it
    // directly, and without the message loop having run. Pan comes from the live -20 and tone from
    // its untouched 0.5, while shape keeps the 0.25 that the block brought along.
    EXPECT_EQ (block.getNumChildren(), 192);
    EXPECT_NEAR ((double) block.getChildWithProperty (Keys::id, "2:reserved0")[Keys::value], -20.0, 1e-4);
    EXPECT_NEAR ((double) block.getChildWithProperty (Keys::id, "2:reserved1")[Keys::value], 0.5, 1e-6);
    EXPECT_NEAR (p->getParameterState().getRawParameterValue ("2:shape")->load(), 0.25f, 1e-6);
}

namespace
{
/** A pad for a sample file, as the pad row puts it on a pad. */
juce::ValueTree padNode (int slot, const juce::File& sample)
{
    // The file is neither opened nor checked, so a path to a sample that does not exist also gives
    // a complete node; several tests below rely on that.
    juce::ValueTree node (Keys::sound);
    node.setProperty (Keys::slot, slot, nullptr);
    node.setProperty (Keys::location, juce::URL (sample).toString (false), nullptr);
    node.setProperty (Keys::name, sample.getFileNameWithoutExtension(), nullptr);
    return node;
}

juce::File writeSample (const test::TemporaryFolder& folder, const juce::String& name)
{
    const auto file = folder[name + ".wav"];
    // An ASSERT cannot be used in a function that returns a value, so a failed write is reported
    // and the test goes on. The sample has 4800 frames at 48000 Hz, a tenth of a second.
    EXPECT_TRUE (test::writeAudioFile (file, test::makeDecayingSine (1, 4800, 48000.0), 48000.0, 24));
    return file;
}

// Takes the value in the parameter's own units: for tuning, 600 becomes the normalised 0.75.
void setValue (AudioProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.getParameterState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Reads in the parameter's own units, as the counterpart of setValue, whereas getValue() on the
// parameter would give 0 to 1.
float valueOf (AudioProcessor& p, const juce::String& id) { return p.getParameterState().getRawParameterValue (id)->load(); }

juce::String blobText (AudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob.toString();
}

void restoreText (AudioProcessor& p, const juce::String& text)
{
    // The size is the number of UTF-8 bytes, without the terminating zero. It exceeds the number
    // of characters as soon as the text is not plain ASCII.
    p.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
}

/** A kit file stand-in: the loader only needs its path. */
struct NamedKit : SampleSource::KitArchive
{
    // The file name without its extension is what the kit load test later expects as the program
    // name, "Mine".
    juce::File getFile() const override { return juce::File ("/srv/Kits/Mine.korvel"); }
    int locationKind() const override { return external; }
    bool load() override { return true; }
    juce::StringArray sampleEntryPaths() const override { return {}; }
};
} // namespace

// Three kinds of pad go through the round trip: pad 1 with a sample, pad 5 with a sample file that
// is missing, and pad 9 with a changed volume but no sound.
TEST (AudioProcessor, HostBlobRoundTripRestoresPadsAndParameters)
{
    test::TemporaryFolder folder;
    auto source = test::makeProcessor();
    auto& tree = source->getStateTree();
    tree.getChildWithName (Keys::sounds).appendChild (padNode (1, writeSample (folder, "Kick")), nullptr);
    tree.getChildWithName (Keys::sounds).appendChild (padNode (5, folder["Missing.wav"]), nullptr);
    tree.getOrCreateChildWithName (Keys::viewState, nullptr).setProperty (Keys::selectedSlot, 5, nullptr);
    tree.getOrCreateChildWithName (Keys::meta, nullptr).setProperty (Keys::creator, "Someone", nullptr);
    setValue (*source, "1:tuning", 600.0f);
    setValue (*source, "1:reserved0", -20.0f);
    setValue (*source, "1:shape", 0.4f);
    setValue (*source, "5:mute", 1.0f);
    setValue (*source, "5:reserved1", 0.3f);
    setValue (*source, "5:reserved2", 1.0f);
    setValue (*source, "9:volume", -12.0f);
    // The saved text describes the shape of a loaded pad, so saving has to wait for the sample and
    // its trim range. An earlier save could lack the attack entry checked below.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] {
        auto sound = source->getVoiceDispatcher().soundAt (1);
        return sound != nullptr && sound->isLoaded() && sound->getTrimRange().end > 0;
    }));

    const auto text = blobText (*source);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<korvel version=\"5\"")) << text;
    const auto document = juce::ValueTree::fromXml (text);
    const auto state = document.getChildWithName (Keys::state);
    // Parameters are stored below the sound they belong to and not as one block. A pad without a
    // sound therefore saves none, and the volume of pad 9 is not carried over.
    EXPECT_FALSE (state.getChildWithName (Keys::parameters).isValid());
    const auto kickParameters = state.getChildWithName (Keys::sounds).getChild (0).getChildWithName (Keys::parameters);
    // Pan is written as text with a side, so -20 becomes "20L".
    EXPECT_EQ (kickParameters.getChildWithName (Keys::pan)[Keys::position].toString(), "20L");
    EXPECT_TRUE (kickParameters.getChildWithName (Keys::shape).getChildWithName (Keys::attack).isValid())
        << "a loaded pad documents its shape";

    auto p = test::makeProcessor();
    // These two values are set to tell the outcomes apart: the -3 of pad 9 has to survive the
    // restore, and the reserved switch of pad 5 has to be turned off by it.
    setValue (*p, "9:volume", -3.0f);
    setValue (*p, "5:reserved2", 1.0f);
    restoreText (*p, text);
    EXPECT_EQ (p->getLoadResult().code, 0);

    // On the message thread the state is applied before the call returns, so the values are read
    // without running the message loop.
    EXPECT_EQ (valueOf (*p, "1:tuning"), 600.0f);
    EXPECT_NEAR (valueOf (*p, "1:reserved0"), -20.0f, 1e-4f);
    EXPECT_NEAR (valueOf (*p, "1:shape"), 0.4f, 1e-6f);
    EXPECT_EQ (valueOf (*p, "5:mute"), 1.0f);
    EXPECT_NEAR (valueOf (*p, "5:reserved1"), 0.3f, 1e-6f);
    EXPECT_EQ (valueOf (*p, "5:reserved2"), 0.0f) << "the reserved switches of a restored pad are off";
    EXPECT_EQ (valueOf (*p, "9:volume"), -3.0f) << "a pad without a sound keeps its value";

    const auto& restored = p->getStateTree();
    // The pad whose sample is missing comes back as well, and the live tree again has the full
    // parameter block although the text had none.
    EXPECT_EQ (restored.getChildWithName (Keys::sounds).getNumChildren(), 2);
    EXPECT_EQ (restored.getChildWithName (Keys::parameters).getNumChildren(), 192);
    EXPECT_EQ ((int) restored.getChildWithName (Keys::viewState)[Keys::selectedSlot], 5);
    EXPECT_EQ (restored.getChildWithName (Keys::meta)[Keys::creator].toString(), "Someone");
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return p->getVoiceDispatcher().soundAt (1) != nullptr; }));
}

TEST (AudioProcessor, OfflineRenderHoldsTheFirstHitOfARestoredState)
{
    test::TemporaryFolder folder;
    auto source = test::makeProcessor();
    source->getStateTree().getChildWithName (Keys::sounds).appendChild (padNode (1, writeSample (folder, "Kick")), nullptr);
    const auto text = blobText (*source);

    // Renders a single block with a note on its first frame. Note 37 plays pad 1, which the level
    // check on the live processor confirms.
    const auto firstBlock = [] (AudioProcessor& p) {
        juce::AudioBuffer<float> buffer (32, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 37, (juce::uint8) 100), 0);
        p.processBlock (buffer, midi);
        return buffer;
    };

    // What the note sounds like once everything has loaded.
    auto live = test::makeProcessor();
    live->prepareToPlay (48000, 256);
    restoreText (*live, text);
    // The reference needs the trim range as well as the sample, since the trim decides which part
    // of the sample sounds.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] {
        auto sound = live->getVoiceDispatcher().soundAt (1);
        return sound != nullptr && sound->isLoaded() && sound->getTrimRange().end > 0;
    }));
    const auto expected = firstBlock (*live);
    // Without this check a silent reference would match an equally silent offline render, and the
    // comparison would prove nothing.
    ASSERT_GT (expected.getMagnitude (0, 0, 256), 0.1f);

    // An offline bounce renders right after the restore, before anything has loaded: with
    // the state set on the message thread, and set on the host's render thread, which then
    // renders at once while the message thread is still to apply it.
    for (const bool fromHostThread : { false, true })
    {
        SCOPED_TRACE (fromHostThread ? "state set on a host thread" : "state set on the message thread");
        auto offline = test::makeProcessor();
        // Set before the restore and the render, so the processor knows from the start that it may
        // wait for loading where a live callback may not.
        offline->setNonRealtime (true);
        offline->prepareToPlay (48000, 256);

        juce::AudioBuffer<float> rendered;
        if (fromHostThread)
        {
            std::atomic<bool> done { false };
            // rendered is written by this thread and read only after join(), so it needs no lock;
            // the atomic flag serves the wait alone.
            std::thread host ([&] {
                restoreText (*offline, text);
                rendered = firstBlock (*offline);
                done = true;
            });
            // The message loop has to run while the host thread renders, because the state is
            // applied here; a bare join() would leave each thread waiting for the other. A failed
            // wait is only an EXPECT, since leaving the scope with the thread unjoined would
            // terminate the process.
            EXPECT_TRUE (test::runMessageLoopUntil ([&] { return done.load(); }));
            host.join();
        }
        else
        {
            restoreText (*offline, text);
            rendered = firstBlock (*offline);
        }

        ASSERT_EQ (rendered.getNumSamples(), 256);
        // The first two channels are the first stereo output, the one the reference was checked
        // on.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_NEAR (rendered.getSample (ch, i), expected.getSample (ch, i), 1e-6f) << "channel " << ch << " frame " << i;
    }
}

TEST (AudioProcessor, RestoredModifiedFlagSetsTheChangeTracker)
{
    for (const bool modified : { true, false })
    {
        auto source = test::makeProcessor();
        source->getStateTree().getChildWithName (Keys::sounds).setProperty (Keys::multiOut, true, nullptr);
        // Comes after the change to the tree, so that the edit itself cannot decide the flag that
        // is saved.
        source->getChangeTracker().setChanged (modified);

        auto p = test::makeProcessor();
        // Starts as the opposite of the saved flag, so a restore that ignored it would fail for
        // both values.
        p->getChangeTracker().setChanged (! modified);
        // Stands for a filter still in place from an unfinished kit load; the restore has to
        // remove it, or later edits could be taken for loading noise.
        p->getChangeTracker().addFilter (std::make_unique<UnsavedChangesListener::DefaultTrimValuesFilter>());
        restoreText (*p, blobText (*source));
        EXPECT_EQ (p->getChangeTracker().hasUnsavedChanges(), modified);
        EXPECT_EQ (p->getChangeTracker().getNumFilters(), 0);
        EXPECT_TRUE ((bool) p->getStateTree().getChildWithName (Keys::sounds)[Keys::multiOut]);
    }
}

TEST (AudioProcessor, BadStateBlobsAreRecordedAndChangeNothing)
{
    struct Case
    {
        const char* what;
        juce::String text;
        int code;
        juce::String message;
    };
    // Code 2 is for data that cannot be read or recognised, and code 3 for a document whose
    // version is above 5. The newer case also names its creator, which the message has to quote.
    // The nested case opens 100000 elements and closes none, and still has to end in an ordinary
    // error.
    const Case cases[] = {
        { "empty", "", 2, "Invalid project format" },
        { "not xml", "\x01\x02not xml at all", 2, "Invalid project format" },
        { "other document", "<project/>", 2, "The file you tried to load was not recognized." },
        { "newer", "<korvel version=\"6\" creator=\"Korvel 2.0\"><state/></korvel>", 3,
          "The project you are trying to open was created with a newer version: Korvel 2.0. Yours is 1.0.9." },
        { "deeply nested", "<korvel version=\"5\">" + juce::String::repeatedString ("<a>", 100000), 2,
          "Invalid project format" },
    };

    for (const auto& c : cases)
    {
        auto p = test::makeProcessor();
        // A pad is added so that a refused load which had already emptied the tree would be
        // noticed.
        p->getStateTree().getChildWithName (Keys::sounds).appendChild (padNode (3, juce::File ("/srv/Kick.wav")), nullptr);
        // A ValueTree is a handle to shared data, so only a deep copy keeps the earlier state for
        // the comparison.
        const auto before = p->getStateTree().createCopy();
        restoreText (*p, c.text);
        EXPECT_EQ (p->getLoadResult().code, c.code) << c.what;
        EXPECT_EQ (p->getLoadResult().message, c.message) << c.what;
        EXPECT_TRUE (p->getStateTree().isEquivalentTo (before)) << c.what;
    }

    auto p = test::makeProcessor();
    p->setStateInformation (nullptr, 0);
    EXPECT_EQ (p->getLoadResult().code, 2);
}

TEST (AudioProcessor, KitLoadMarksTheKitUnchangedOnceEveryPadHasLoaded)
{
    test::TemporaryFolder folder;
    auto kitNode = juce::ValueTree (Keys::kit);
    auto sounds = kitNode.getOrCreateChildWithName (Keys::sounds, nullptr);
    sounds.appendChild (padNode (0, writeSample (folder, "Kick")), nullptr);
    sounds.appendChild (padNode (2, writeSample (folder, "Snare")), nullptr);
    // Builds the document from a kit node with two pads by way of the serialiser, so the version
    // and layout are the current ones.
    const auto document = StateSerialiser (kitNode, {}).serialiseState();

    auto p = test::makeProcessor();
    auto& tracker = p->getChangeTracker();
    ASSERT_TRUE (p->loadKitState (document, std::make_shared<NamedKit>()));
    EXPECT_EQ (p->getLoadResult().code, 0);
    EXPECT_EQ (p->getProgramName (0), "Mine");
    EXPECT_EQ (tracker.getNumFilters(), 1) << "trims written while loading are no edits";
    // The filter stays in place until the last pad has loaded, and goes together with the load.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return p->getPendingLoadStatus()->hasFinished(); }));
    EXPECT_FALSE (tracker.hasUnsavedChanges());
    EXPECT_EQ (tracker.getNumFilters(), 0);

    // A pad the user adds later is an edit, loaded or not.
    p->getStateTree().getChildWithName (Keys::sounds).appendChild (padNode (4, writeSample (folder, "Hat")), nullptr);
    EXPECT_TRUE (tracker.hasUnsavedChanges());
    // Waits for the new pad to finish as well: the end of this load must not clear the flag as the
    // end of a kit load does.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] {
        auto sound = p->getVoiceDispatcher().soundAt (4);
        return sound != nullptr && sound->isLoaded() && p->getPendingLoadStatus()->hasFinished();
    }));
    EXPECT_TRUE (tracker.hasUnsavedChanges());

    // A refused kit leaves no filter behind.
    auto newer = document.createCopy();
    // Only the copy gets version 6, one above the current 5, so the load is refused with code 3.
    newer.setProperty (Keys::version, 6, nullptr);
    EXPECT_FALSE (p->loadKitState (newer, nullptr));
    EXPECT_EQ (p->getLoadResult().code, 3);
    EXPECT_EQ (tracker.getNumFilters(), 0);
}

TEST (AudioProcessor, StateFromAnotherThreadIsAppliedOnTheMessageThread)
{
    auto source = test::makeProcessor();
    source->getStateTree().getChildWithName (Keys::sounds).appendChild (padNode (1, juce::File ("/srv/Kick.wav")), nullptr);
    // 0.75 is normalised; tuning runs from -1200 to 1200, so the restored value expected below is
    // 600.
    source->getParameterState().getParameter ("1:tuning")->setValueNotifyingHost (0.75f);
    juce::MemoryBlock blob;
    source->getStateInformation (blob);

    auto p = test::makeProcessor();
    std::thread host ([&] { p->setStateInformation (blob.getData(), (int) blob.getSize()); });
    host.join();
    auto* tuning = p->getParameterState().getRawParameterValue ("1:tuning");
    // The host thread has finished, but this thread has not run its message loop since, so the
    // state has to be still waiting and tuning still at its default.
    EXPECT_EQ (tuning->load(), 0.0f);
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return tuning->load() == 600.0f; }));

    // A processor gone before the posted call runs is left alone.
    auto doomed = test::makeProcessor();
    std::thread late ([&] { doomed->setStateInformation (blob.getData(), (int) blob.getSize()); });
    late.join();
    // Destroyed while its state call is still in the queue. Running the loop afterwards makes that
    // call happen, and it has to find the processor gone.
    doomed.reset();
    test::runMessageLoopFor (30);
}

TEST (AudioProcessor, GarbageStateIsRefusedWithoutHarm)
{
    auto p = test::makeProcessor();
    const char garbage[] = "\x01\x02not xml at all";
    // sizeof includes the terminating zero, so the data also ends in a byte that is not text.
    p->setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_EQ (p->getLoadResult().code, 2);
    EXPECT_EQ (p->getStateTree().getChildWithName (Keys::parameters).getNumChildren(), 192);
}

TEST (NoteNameForHost, UsesTheHostsMiddleCOctave)
{
    using H = juce::PluginHostType;
    struct Case { H::HostType host; const char* exe; bool standalone; int octave; };
    // octave is the number the host gives to note 60. For unknown hosts the name of the executable
    // decides, and its case matters: "MuLab" gives 4 and "mulab" the default 3. Running standalone
    // leaves the host aside, so Reaper gives 3 there instead of 4.
    const Case cases[] = {
        { H::CakewalkByBandlab, "", false, 5 }, { H::FruityLoops, "", false, 5 },  { H::Reaper, "", false, 4 },
        { H::TracktionWaveform, "", false, 4 }, { H::UnknownHost, "Mixcraft9", false, 4 },
        { H::UnknownHost, "MuLab", false, 4 },  { H::UnknownHost, "mulab", false, 3 }, { H::Ardour, "", false, 3 },
        { H::Reaper, "", true, 3 },
    };
    for (auto& c : cases)
        EXPECT_EQ (hostMiddleCOctave (c.host, c.exe, c.standalone), c.octave) << c.exe << " " << (int) c.host;

    // Counted from note 60: note 36 lies two octaves below it, so with middle C at 4 it is C2.
    // Notes outside 0 to 127 give an empty name.
    EXPECT_EQ (noteNameForHost (60, 3), "C3");
    EXPECT_EQ (noteNameForHost (61, 5), "C#5");
    EXPECT_EQ (noteNameForHost (36, 4), "C2");
    EXPECT_EQ (noteNameForHost (128, 3), "");
    EXPECT_EQ (noteNameForHost (-1, 3), "");
}

TEST (AudioProcessor, MappedControllersAndFeedbackStayOffTheHeapAndLocks)
{
    auto p = test::makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    ASSERT_TRUE (p->isStandaloneWrapper());
    auto mapping = p->getStateTree().getChildWithName (Keys::mapping);
    auto parameterMap = mapping.getChildWithName (Keys::parameterMap);
    // The live tree gets its pad selection map here; the map for parameters is already part of it.
    juce::ValueTree padSelectMap (Keys::padSelectMap);
    mapping.appendChild (padSelectMap, nullptr);
    const std::pair<int, const char*> mapped[] = { { 1, "0:volume" }, { 2, "0:mute" }, { 3, "5:reserved1" } };
    for (auto [controller, id] : mapped)
    {
        juce::ValueTree item (Keys::item);
        // The item is filled in completely before it is appended, so whatever listens to the map
        // never sees a half-written entry.
        item.setProperty (Keys::channel, 1, nullptr).setProperty (Keys::midiCC, controller, nullptr);
        parameterMap.appendChild (item.setProperty (Keys::id, id, nullptr), nullptr);
    }
    juce::ValueTree select (Keys::item);
    select.setProperty (Keys::channel, 1, nullptr).setProperty (Keys::midiCC, 4, nullptr);
    padSelectMap.appendChild (select.setProperty (Keys::slot, 7, nullptr), nullptr);

    p->prepareToPlay (48000, 512);
    juce::AudioBuffer<float> buffer (32, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (3072);

    // The host's audio thread: the maps, the mute table and the feedback are all taken over here.
    auto block = [&] (int index) {
        // The controller values fall by one with each block, so every block brings real changes
        // and not repeats.
        const auto seen = test::renderOnAudioThread (*p, buffer, midi, [index] (juce::MidiBuffer& m) {
            for (int controller = 1; controller <= 4; ++controller)
                m.addEvent (juce::MidiMessage::controllerEvent (1, controller, 127 - index), controller);
            m.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 5);
        });
        // The two counts are added, so a single check for zero covers both heap and locks.
        return seen.heapCalls + seen.lockCalls;
    };

    auto& state = p->getParameterState();
    for (int index = 0; index < 8; ++index)
    {
        // Moved outside the audio callback, like a knob on screen, so the block has to answer with
        // one controller for it. With four controllers and a note coming in, that makes six
        // events.
        state.getParameter ("5:reserved1")->setValueNotifyingHost ((float) index / 8.0f); // on screen: feedback
        EXPECT_EQ (block (index), 0) << "block " << index;
        EXPECT_EQ (midi.getNumEvents(), 6) << "the input plus one feedback controller";
        test::runMessageLoopFor (20);
    }
    // The last block has index 7 and sends 127 - 7 = 120, which gives -60 + 66 * 120 / 127, about
    // 2.4 dB.
    EXPECT_NEAR (state.getRawParameterValue ("0:volume")->load(), -60.0f + 66.0f * 120.0f / 127.0f, 1e-4f);

    // The mute set by a controller reaches the audio side by way of the message thread.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] {
        block (0);
        return p->getMuteState().isMuted (0);
    }));
}

TEST (AudioProcessor, StandaloneFeedbackNeverGrowsTheHostsMidiBuffer)
{
    // Eight mapped volumes moved on screen before every block: each block passes the host's
    // note on and adds eight feedback controllers. A host buffer with room for one note
    // only must not be grown on the audio thread.
    juce::MidiBuffer hostBuffers[2];
    hostBuffers[0].ensureSize (4096);
    hostBuffers[1].ensureSize ((size_t)MidiEventAppender::bytesFor (3));

    for (auto& midi : hostBuffers)
    {
        SCOPED_TRACE (&midi == &hostBuffers[0] ? "roomy host buffer" : "one-note host buffer");
        auto p = test::makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
        auto parameterMap = p->getStateTree().getChildWithName (Keys::mapping).getChildWithName (Keys::parameterMap);
        // Pads 0 to 7 get controllers 20 to 27 in the same order, which is the list expected after
        // each block.
        for (int pad = 0; pad < 8; ++pad)
        {
            juce::ValueTree item (Keys::item);
            item.setProperty (Keys::channel, 1, nullptr).setProperty (Keys::midiCC, 20 + pad, nullptr);
            parameterMap.appendChild (item.setProperty (Keys::id, parameterId (pad, "volume"), nullptr), nullptr);
        }
        p->prepareToPlay (48000, 256);
        juce::AudioBuffer<float> buffer (32, 256);
        auto& state = p->getParameterState();

        for (int block = 0; block < 6; ++block)
        {
            // Each volume moves by 1/16 from one block to the next, so all eight owe feedback
            // every time. The highest value is (5 + 7) / 16 = 0.75, inside the range.
            for (int pad = 0; pad < 8; ++pad)
                state.getParameter (parameterId (pad, "volume"))->setValueNotifyingHost ((float) (block + pad) / 16.0f);

            const auto seen = test::renderOnAudioThread (*p, buffer, midi, [] (juce::MidiBuffer& m) {
                m.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 3);
            });
            EXPECT_EQ (seen.heapCalls, 0) << "block " << block;
            EXPECT_EQ (seen.lockCalls, 0) << "block " << block;

            std::vector<int> controllers;
            int notes = 0;
            for (const auto m : midi)
            {
                // The upper half of the status byte gives the kind of message, 0xb0 for a
                // controller and 0x90 for a note-on; the lower half is the channel and is masked
                // out.
                if (m.numBytes == 3 && (m.data[0] & 0xf0) == 0xb0)
                    controllers.push_back (m.data[1]);
                else if (m.numBytes == 3 && (m.data[0] & 0xf0) == 0x90)
                    ++notes;
            }
            EXPECT_EQ (notes, 1) << "block " << block;
            // Comparing the whole list catches lost, doubled and reordered feedback. The small
            // buffer has to deliver all eight controllers too, not just avoid allocating.
            EXPECT_EQ (controllers, (std::vector<int> { 20, 21, 22, 23, 24, 25, 26, 27 })) << "block " << block;
            test::runMessageLoopFor (5);
        }
    }
}

TEST (AudioProcessor, EventMapperFollowsARestoredMapping)
{
    auto source = test::makeProcessor();
    auto triggerMap = source->getStateTree().getChildWithName (Keys::mapping).getChildWithName (Keys::triggerMap);
    // The fifth entry of the trigger map belongs to pad 4, and the mapper is later asked for the
    // pad of this note.
    triggerMap.getChild (4).setProperty (Keys::midiNote, 90, nullptr);
    juce::MemoryBlock blob;
    source->getStateInformation (blob);

    auto p = test::makeProcessor();
    p->setStateInformation (blob.getData(), (int) blob.getSize());
    // Read right after the restore without running the message loop, so the new note map has to be
    // in place when the call returns.
    EXPECT_EQ (p->getEventMapper().latestNoteMap()->padForNote (90), 4);

    // The mapper now follows the restored node.
    p->getStateTree().getChildWithName (Keys::mapping).getChildWithName (Keys::triggerMap).getChild (4).setProperty (
        Keys::midiNote, 91, nullptr);
    // The node is looked up again after the restore instead of being kept from before, and the
    // edit reaches the note map at once.
    EXPECT_EQ (p->getEventMapper().latestNoteMap()->padForNote (91), 4);
}
