/*
 * Runs a processor against the fake host and checks the pad tracks, sends and note names that
 * appear in it. Most tests change the processor's state tree, as the user interface or a saved
 * state would, and then read the result from the fake's own records. Work that arrives later is
 * awaited by running the message loop; checks that directly follow a change require the reaction
 * to happen within that change. The fixture hands over the host context and waits for the layout
 * object, so each of its tests starts with multi-out available but off.
 */
#include "engine/AudioProcessor.h"
#include "host/FakeReaper.h"
#include "host/ReaperMultiOut.h"
#include "kit/Keys.h"
#include "kit/LogCapture.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace korvel
{
namespace
{

/** A project "Bus", "Other", the plug-in's track (track 3), "After"; the processor gets
    the fake's host context as the VST3 wrapper hands it over. */
class ReaperMultiOutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reaper.addTrack ("Bus");
        reaper.addTrack ("Other");
        reaper.ownTrack = &reaper.addTrack ("Drums");
        reaper.addTrack ("After");
        // The width is set before the context is handed over, since a wide own track can itself
        // turn multi-out on.
        reaper.ownTrack->channels = ownChannels();

        processor = test::makeProcessor();
        sample = folder["hit.wav"];
        ASSERT_TRUE (test::writeAudioFile (sample, test::makeDecayingSine (1, 480, 48000.0), 48000.0, 24));
        processor->setIHostApplication (&context);
        // The layout object is not required to exist when setIHostApplication returns, so its
        // arrival is awaited.
        ASSERT_TRUE (test::runMessageLoopUntil ([this] { return multiOut() != nullptr; }));
    }

    void TearDown() override
    {
        // The processor goes first, while context and reaper still exist. The count starts at 1,
        // so 1 means that each reference taken was given back.
        processor.reset();
        EXPECT_EQ (context.references, 1) << "the host interface was not released";
    }

    virtual int ownChannels() const { return 2; }

    // Null until the layout is installed, which is what SetUp waits for.
    Host::Reaper::MultiOut* multiOut() { return dynamic_cast<Host::Reaper::MultiOut*> (processor->getHostMultiOut()); }
    juce::ValueTree sounds() { return processor->getStateTree().getChildWithName (Keys::sounds); }

    juce::ValueTree addSound (int pad, const juce::String& name)
    {
        juce::ValueTree node (Keys::sound);
        node.setProperty (Keys::slot, pad, nullptr);
        node.setProperty (Keys::location, juce::URL (sample).toString (false), nullptr);
        node.setProperty (Keys::name, name, nullptr);
        sounds().appendChild (node, nullptr);
        // A ValueTree is a handle to shared data, so setting a property on the returned node
        // changes the processor's state.
        return node;
    }

    void setMultiOut (bool on) { sounds().setProperty (Keys::multiOut, on, nullptr); }

    void enable()
    {
        setMultiOut (true);
        // Pad 15 is the last pad. A failed ASSERT leaves only this helper, and the calling test
        // goes on.
        ASSERT_TRUE (test::runMessageLoopUntil ([this] { return padTrack (15) != nullptr; }));
    }

    /** The track receiving the pad's channel pair from the plug-in's track, found from the
        fake's own records. */
    test::FakeTrack* padTrack (int pad)
    {
        for (auto& t : reaper.tracks)
        {
            auto receives = reaper.receivesOf (t.get());
            // Pad 4 is the track whose single receive comes from the own track at channel 8. A
            // track with a second receive no longer matches, whatever its channels.
            if (receives.size() == 1 && receives[0]->source == reaper.ownTrack && receives[0]->sourceChannel == 2 * pad)
                return t.get();
        }
        return nullptr;
    }

    // Declaration order matters: context refers to reaper, and processor comes last so that it is
    // destroyed before both.
    test::FakeReaper reaper;
    test::FakeReaperHostContext context { reaper };
    test::TemporaryFolder folder;
    juce::File sample;
    std::unique_ptr<AudioProcessor> processor;
};

TEST_F (ReaperMultiOutTest, TurningOnInsertsNamedPadTracksAfterOwnTrackInPadOrder)
{
    addSound (0, "Kick");
    addSound (4, "Snare");
    test::LogCapture log;
    enable();

    // The sixteen pad tracks take indices 3 to 18, which pushes "After" from 3 to 19.
    ASSERT_EQ ((int) reaper.tracks.size(), 4 + 16);
    for (int pad = 0; pad < 16; ++pad)
    {
        auto* track = padTrack (pad);
        ASSERT_NE (track, nullptr) << pad;
        EXPECT_EQ (reaper.indexOf (track), 3 + pad);
        const auto expected = pad == 0 ? "Korvel: Kick" : pad == 4 ? "Korvel: Snare" : "Korvel: (unused)";
        EXPECT_EQ (track->name, expected) << pad;
    }
    EXPECT_EQ (reaper.trackNames()[19], "After");
    // Sixteen pads with two channels each.
    EXPECT_EQ (reaper.ownTrack->channels, 32);
    EXPECT_FALSE (reaper.ownTrack->mainSend);
    EXPECT_EQ (reaper.sendsOf (reaper.ownTrack).size(), 16u);
    EXPECT_TRUE (log.contains ("Host::Reaper::MultiOut::setEnabled") && log.contains ("sendIndex 15"));
}

TEST_F (ReaperMultiOutTest, TurningOnAgainOnlyRenamesExistingPadTracks)
{
    addSound (2, "Clap");
    enable();
    padTrack (2)->name = "renamed by the user";

    // Called directly, because setting the property to true again is no change and a ValueTree
    // would notify nobody.
    multiOut()->setMultiOutEnabled (true);
    test::runMessageLoopFor (50);

    EXPECT_EQ ((int) reaper.tracks.size(), 4 + 16);
    EXPECT_EQ (reaper.sendsOf (reaper.ownTrack).size(), 16u);
    EXPECT_EQ (padTrack (2)->name, "Korvel: Clap");
}

TEST_F (ReaperMultiOutTest, TurningOffDeletesOnlyPadShapedTracks)
{
    enable();
    // The reference outlasts changes to the vector, which holds pointers to the tracks.
    auto& otherSource = *reaper.tracks[1];
    struct Case
    {
        int pad;
        std::function<void (test::FakeTrack&)> change;
        const char* name;
    };
    const Case survivors[] = {
        { 1, [] (test::FakeTrack& t) { t.mediaItems = 1; }, "with a media item" },
        { 2, [] (test::FakeTrack& t) { t.instrument = true; }, "with an instrument" },
        { 3, [&] (test::FakeTrack& t) { reaper.addSend (otherSource, t, 0); }, "with a second receive" },
    };
    for (auto& c : survivors)
    {
        // Renaming comes first: the third case adds a second receive, after which padTrack no
        // longer finds the track.
        padTrack (c.pad)->name = c.name;
        c.change (*padTrack (c.pad));
    }
    // A user's track that receives from another track on a pad's channels is not a pad track.
    reaper.addSend (otherSource, reaper.addTrack ("Listener"), 10);

    setMultiOut (false);

    // Checked without running the message loop, so the deletion has to happen while the property
    // is being set. Thirteen of the sixteen pad tracks go.
    EXPECT_EQ (reaper.trackNames(), juce::StringArray ({ "Bus", "Other", "Drums", "with a media item",
                                                         "with an instrument", "with a second receive", "After",
                                                         "Listener" }));
    EXPECT_EQ (reaper.ownTrack->channels, 2);
    EXPECT_TRUE (reaper.ownTrack->mainSend);
}

TEST_F (ReaperMultiOutTest, RenamingAPadRenamesItsTrackOnlyWhileTheOwnTrackIsWide)
{
    auto snare = addSound (4, "Snare");
    enable();
    auto* track = padTrack (4);
    // Sends are made in pad order, so send 4 belongs to pad 4 and starts at channel 2 * 4.
    ASSERT_EQ (reaper.sendsOf (reaper.ownTrack)[4]->sourceChannel, 8);

    snare.setProperty (Keys::name, "Rim", nullptr);
    EXPECT_EQ (track->name, "Korvel: Rim");

    sounds().removeChild (snare, nullptr);
    EXPECT_EQ (track->name, "Korvel: (unused)");

    addSound (4, "Tom");
    EXPECT_EQ (track->name, "Korvel: Tom");

    // At two channels the names must freeze: pad 4 keeps "Tom" although its sound becomes "Ride",
    // and pad 5 stays unused although it gets a sound. Checking at once is meaningful, since the
    // renames above also took effect at once.
    reaper.ownTrack->channels = 2;
    addSound (5, "Hat");
    sounds().getChildWithProperty (Keys::slot, 4).setProperty (Keys::name, "Ride", nullptr);
    EXPECT_EQ (track->name, "Korvel: Tom");
    EXPECT_EQ (padTrack (5)->name, "Korvel: (unused)");
}

TEST_F (ReaperMultiOutTest, ExchangingPadsSwapsTrackPositionsAndChannelsAndRestoresSelection)
{
    struct Case
    {
        juce::StringArray selectedBefore, selectedAfter;
    };
    // The cases run in turn on one project, so the second starts from the exchanged order. With
    // nothing selected beforehand, the track of "Low" is left selected.
    const Case cases[] = {
        { { "Other", "After" }, { "Other", "After" } },
        { {}, { "Korvel: Low" } },
    };
    auto low = addSound (2, "Low");
    auto high = addSound (5, "High");
    enable();
    // Both sounds must have reached the dispatcher before they are exchanged.
    ASSERT_TRUE (test::runMessageLoopUntil ([this] {
        return processor->getVoiceDispatcher().soundAt (2) != nullptr && processor->getVoiceDispatcher().soundAt (5) != nullptr;
    }));

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.selectedBefore.joinIntoString (","));
        for (auto& t : reaper.tracks)
            t->selected = c.selectedBefore.contains (t->name);
        // The pointers are taken before the exchange because padTrack searches by channel and
        // answers differently afterwards. In both passes pad 2 sits at index 5 and pad 5 at index
        // 8.
        auto* pad2Track = padTrack (2);
        auto* pad5Track = padTrack (5);
        const int pad2Index = reaper.indexOf (pad2Track), pad5Index = reaper.indexOf (pad5Track);

        // The sounds change pads, as the pad row moves them.
        const int lowSlot = low[Keys::slot], highSlot = high[Keys::slot];
        // For a moment both sounds carry the same slot, 5 in the first pass, and the other slot is
        // empty. The layout must treat the two changes together as one exchange.
        low.setProperty (Keys::slot, highSlot, nullptr);
        high.setProperty (Keys::slot, lowSlot, nullptr);
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return reaper.indexOf (pad2Track) == pad5Index; }));

        EXPECT_EQ (reaper.indexOf (pad5Track), pad2Index);
        // Each track follows its sound to the other pad's channels.
        EXPECT_EQ (padTrack (2), pad5Track);
        EXPECT_EQ (padTrack (5), pad2Track);
        EXPECT_EQ (reaper.selectedNames(), c.selectedAfter);
    }
    // Two exchanges bring the tracks back where they were, in pad order again.
    for (int pad = 0; pad < 16; ++pad)
        EXPECT_EQ (reaper.indexOf (padTrack (pad)), 3 + pad);
}

TEST_F (ReaperMultiOutTest, WideningTheOwnTrackTurnsMultiOutOn)
{
    ASSERT_TRUE (multiOut()->isWatchingFocus());
    // Two watch intervals at the unchanged width show that watching alone does not turn multi-out
    // on.
    test::runMessageLoopFor (2 * Host::Reaper::MultiOut::focusWatchIntervalMs);
    EXPECT_FALSE ((bool) sounds()[Keys::multiOut]);

    // Four channels are enough to count as widened; the layout then raises the width to 32 itself.
    reaper.ownTrack->channels = 4;
    ASSERT_TRUE (test::runMessageLoopUntil ([this] { return (bool) sounds()[Keys::multiOut]; }));
    EXPECT_EQ ((int) reaper.tracks.size(), 4 + 16);
    EXPECT_EQ (reaper.ownTrack->channels, 32);
    // The watch runs only while multi-out is off.
    EXPECT_FALSE (multiOut()->isWatchingFocus());
}

TEST_F (ReaperMultiOutTest, NotesAreNamedAfterTheLowestPadThatPlaysThem)
{
    addSound (0, "Kick");
    addSound (3, "Snare");
    addSound (7, "Hat");
    auto triggerMap = processor->getStateTree().getChildWithName (Keys::mapping).getOrCreateChildWithName (Keys::triggerMap, nullptr);
    // Clears what the processor put there, so that only the four entries below decide the names.
    triggerMap.removeAllChildren (nullptr);
    // Note 36 lists pad 3 before pad 0, so "Kick" shows that the lowest pad wins and not the first
    // entry.
    for (auto [note, pad] : std::initializer_list<std::pair<int, int>> { { 36, 3 }, { 36, 0 }, { 38, 7 }, { 40, 9 } })
    {
        juce::ValueTree item (Keys::item);
        item.setProperty (Keys::midiNote, note, nullptr);
        item.setProperty (Keys::slot, pad, nullptr);
        triggerMap.appendChild (item, nullptr);
    }

    struct Case
    {
        int note;
        const char* name;
    };
    const Case cases[] = { { 36, "Kick" }, { 38, "Hat" }, { 40, "" } /* pad without sound */, { 50, "" } };
    auto& names = reaper.ownTrack->noteNames;
    // Indexing the map creates entries for 36 and 38 if they are absent, but not for 40 and 50.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return names[38] == "Hat" && names[36] == "Kick"; }));
    for (auto& c : cases)
    {
        // The count comes before the lookup, which would otherwise insert an empty name and let
        // the cases expecting one pass.
        ASSERT_EQ (names.count (c.note), 1u) << c.note;
        EXPECT_EQ (names[c.note], c.name) << c.note;
    }
    // Every note from 0 to 127 is written, those without a name as empty text.
    EXPECT_EQ (names.size(), 128u);
}

TEST_F (ReaperMultiOutTest, AContextHandedOverOnAnotherThreadIsInstalledOnTheMessageThread)
{
    auto second = test::makeProcessor();
    std::thread wrapper ([&] { second->setIHostApplication (&context); });
    wrapper.join();
    // The message loop has not run on this thread since the handover, so nothing can be installed
    // yet.
    EXPECT_EQ (second->getHostMultiOut(), nullptr);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return second->getHostMultiOut() != nullptr; }));
    second.reset();
    // One is the starting count, the other belongs to the fixture's processor.
    EXPECT_EQ (context.references, 2) << "only the first processor still holds the interface";
}

/** Hosts that are not this one: nothing of the layout runs and nothing is logged. */
TEST (ReaperHostAccess, OtherHostsGetNoLayoutAndNoLogLines)
{
    auto processor = test::makeProcessor();
    // Starts after the processor is made, so lines logged during its construction do not count.
    test::LogCapture log;

    test::FakePlainHostContext plain;
    processor->setIHostApplication (&plain);
    processor->setIHostApplication (nullptr);
    test::runMessageLoopFor (50);
    // The plain context is asked exactly once, and the null handed over afterwards must be
    // accepted.
    EXPECT_EQ (plain.queries, 1);
    EXPECT_EQ (processor->getHostMultiOut(), nullptr);
    EXPECT_EQ (processor->getReaperApi(), nullptr);
    // Without host functions this call must do nothing, and the log check at the end covers it
    // too.
    processor->setHostNoteName (36, "Kick");

    // A context with the interface but without the host's identity check.
    test::FakeReaper reaper;
    reaper.ownTrack = &reaper.addTrack ("Drums");
    // The interface query still succeeds, but looking up this function now gives null.
    reaper.missing.insert ("IsREAPER");
    test::FakeReaperHostContext context { reaper };
    processor->setIHostApplication (&context);
    test::runMessageLoopFor (50);
    EXPECT_EQ (processor->getHostMultiOut(), nullptr);
    processor->getStateTree().getChildWithName (Keys::sounds).setProperty (Keys::multiOut, true, nullptr);
    test::runMessageLoopFor (50);
    // Turning multi-out on without a layout must leave the project with its single track.
    EXPECT_EQ (reaper.tracks.size(), 1u);

    // The processor was declared before context and would outlive it at the end of the scope, so
    // it is released here, which also lets the count be checked.
    processor.reset();
    EXPECT_EQ (context.references, 1);
    EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
}

} // namespace
} // namespace korvel
