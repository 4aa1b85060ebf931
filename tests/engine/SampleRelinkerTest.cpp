/*
 * Checks how samples that a state can no longer find are searched for and reconnected. The fixture
 * hashes its audio files, moves them and then loads a kit that still names the old places, so its
 * tests start with samples missing. They start a search, run the message loop until it has ended,
 * then compare the locations in the state tree, the edit history and the loaded pads. The last
 * test does without the fixture: it carries a saved state from one processor to another and relies
 * on the remembered folder instead of calling the search itself.
 */
#include "engine/SampleRelinker.h"
#include "common/Md5.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"
#include "kit/KitFixtures.h"
#include "kit/ParameterIds.h"
#include "support/FileMd5.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
using test::md5Of;

/** A processor that has loaded a kit whose kick (with a further layer) and snare lived
    under old/ and now lie, some renamed, under moved/. */
class SampleRelinkerTest : public ::testing::Test
{
protected:
    // The order matters: the hashes are taken while the files still lie under old/, and the files
    // are moved before the processor loads the kit, so that the load finds nothing at the recorded
    // places.
    void SetUp() override
    {
        // Each file has its own length, so no two of them share content or hash.
        write ("old/Drums/Kick.wav", 3000);
        write ("old/Drums/Kick soft.wav", 3100);
        write ("old/Snare.wav", 3200);
        // The external paths are relative to kits/, where the kit file is written. Kick and snare
        // carry a hash, the soft layer has none and can only be known by its name. The first layer
        // names no file of its own.
        const auto body =
            "<sounds><sound slot=\"0\" name=\"Kick\" external=\"../old/Drums/Kick.wav\" md5=\"" +
            md5Of (folders["old/Drums/Kick.wav"]) +
            "\" sampleStart=\"40\"><parameters><volume db=\"-6\"/></parameters>"
            "<layers><layer velocityLow=\"1\" velocityHigh=\"64\"/><layer external=\"../old/Drums/Kick soft.wav\" "
            "velocityLow=\"65\" velocityHigh=\"127\"/></layers><chokeGroup><item index=\"1\"/></chokeGroup></sound>"
            "<sound slot=\"1\" name=\"Snare\" external=\"../old/Snare.wav\" md5=\"" +
            md5Of (folders["old/Snare.wav"]) + "\"/></sounds>";
        const auto kitFile = folders["kits/Moved.korvel"];
        ASSERT_TRUE (test::writeKit (kitFile, {}, body));

        folders["moved/Library/Drums"].createDirectory();
        // Both kick files keep their names, while the snare becomes "Snare 2.wav" and is
        // recognisable only by its content.
        ASSERT_TRUE (folders["old/Drums/Kick.wav"].moveFileTo (folders["moved/Library/Drums/Kick.wav"]));
        ASSERT_TRUE (folders["old/Drums/Kick soft.wav"].moveFileTo (folders["moved/Library/Drums/Kick soft.wav"]));
        ASSERT_TRUE (folders["old/Snare.wav"].moveFileTo (folders["moved/Library/Snare 2.wav"]));

        processor = test::makeProcessor();
        auto kit = std::make_shared<Kit> (kitFile);
        ASSERT_TRUE (kit->load());
        auto manifest = kit->createStateStream();
        ASSERT_TRUE (processor->loadKitState (*manifest, kit));
    }

    // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper: the
    // caller carries on.
    void write (const juce::String& path, int frames)
    {
        folders[path].getParentDirectory().createDirectory();
        ASSERT_TRUE (test::writeAudioFile (folders[path], test::makeDecayingSine (1, frames, 44100.0), 44100.0, 16));
    }

    SampleRelinker& relinker() { return processor->getSampleRelinker(); }
    // Looks the sound up by its slot property, not by its position among the children. The
    // returned tree refers to the live node, so it has to be fetched again where an edit may have
    // replaced that node.
    juce::ValueTree sound (int slot)
    {
        return processor->getStateTree().getChildWithName (Keys::sounds).getChildWithProperty (Keys::slot, slot);
    }
    juce::String location (const juce::ValueTree& node) { return node[Keys::location].toString(); }
    juce::String layerLocation() { return location (sound (0).getChildWithName (Keys::layers).getChild (1)); }
    // False means that the search was still running after 60 seconds. How it ended is for the
    // caller to check through getPhase().
    bool searchEnded()
    {
        return test::runMessageLoopUntil ([this] { return relinker().getPhase() != SampleRelinker::Phase::searching; },
                                          60000);
    }
    // The null checks come first because a pad has no sound until one is made for it. The kick
    // must also have both layers, with the second one loaded, as that layer comes from a file of
    // its own.
    bool padsLoaded()
    {
        return test::runMessageLoopUntil (
            [this]
            {
                auto kick = processor->getVoiceDispatcher().soundAt (0);
                auto snare = processor->getVoiceDispatcher().soundAt (1);
                return kick != nullptr && snare != nullptr && kick->hasSettledLoading() && kick->isLoaded() &&
                       kick->getNumLayers() == 2 && kick->getLayer (1).isLoaded() && snare->isLoaded();
            },
            30000);
    }

    // Declared before the processor and so destroyed after it: the folders outlast the object that
    // reads from them.
    test::ScopedKitFolders folders;
    std::unique_ptr<AudioProcessor> processor;
};

TEST_F (SampleRelinkerTest, RelinksEveryFoundSampleKeepingThePadsAsOneUndoableStep)
{
    ASSERT_EQ (relinker().getPhase(), SampleRelinker::Phase::missing);
    // The kick, its soft layer and the snare: a layer's file counts as a missing sample of its
    // own.
    ASSERT_EQ (relinker().getMissing().size(), 3u);
    // The tuple holds copies of the strings, so later edits of the tree don't reach it.
    const auto before = std::make_tuple (location (sound (0)), layerLocation(), location (sound (1)));
    const auto volume = processor->getParameterState().getRawParameterValue (parameterId (0, Keys::volume))->load();

    relinker().search (folders["moved"]);
    ASSERT_TRUE (searchEnded());

    EXPECT_EQ (relinker().getPhase(), SampleRelinker::Phase::none);
    EXPECT_EQ (relinker().getFoundCount(), 3);
    EXPECT_EQ (location (sound (0)), juce::URL (folders["moved/Library/Drums/Kick.wav"]).toString (false));
    EXPECT_EQ (layerLocation(), juce::URL (folders["moved/Library/Drums/Kick soft.wav"]).toString (false));
    EXPECT_EQ (location (sound (1)), juce::URL (folders["moved/Library/Snare 2.wav"]).toString (false));
    ASSERT_TRUE (padsLoaded());
    // The values written in the manifest by SetUp: relinking may change the location and nothing
    // else of a pad.
    EXPECT_EQ ((int)sound (0)[Keys::sampleStart], 40);
    EXPECT_EQ (sound (0).getChildWithName (Keys::chokeGroup).getNumChildren(), 1);
    EXPECT_EQ ((int)sound (0).getChildWithName (Keys::layers).getChild (1)[Keys::velocityLow], 65);
    EXPECT_FLOAT_EQ (processor->getParameterState().getRawParameterValue (parameterId (0, Keys::volume))->load(),
                     volume);
    // The searched folder is remembered in the settings, which is what the last test builds on.
    EXPECT_EQ (processor->getSettings()->getValue (SampleRelinker::folderKey), folders["moved"].getFullPathName());

    auto& history = processor->getEditHistory();
    EXPECT_EQ (history.getUndoName(), "Relink Samples");
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (std::make_tuple (location (sound (0)), layerLocation(), location (sound (1))), before);
    // Three locations changed, yet a single undo empties the history. This also shows that loading
    // the kit left no undoable step behind.
    EXPECT_FALSE (history.canUndo()) << "the relinking was one step";
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (location (sound (1)), juce::URL (folders["moved/Library/Snare 2.wav"]).toString (false));
}

TEST_F (SampleRelinkerTest, CancelledSearchLeavesEverythingAsItWas)
{
    // Enough files that the search is still walking when it is cancelled.
    for (int f = 0; f < 40; ++f)
    {
        auto sub = folders["moved/many/f" + juce::String (f)];
        ASSERT_TRUE (sub.createDirectory());
        // Opening a stream and dropping it at once leaves an empty file; 40 folders of 500 make
        // 20000 of them.
        for (int i = 0; i < 500; ++i)
            juce::FileOutputStream (sub.getChildFile ("n" + juce::String (i) + ".wav"));
    }
    // A deep copy is needed: a plain ValueTree copy would refer to the same nodes and compare
    // equal whatever happened.
    const auto before = processor->getStateTree().createCopy();

    relinker().search (folders["moved"]);
    EXPECT_EQ (relinker().getPhase(), SampleRelinker::Phase::searching);
    relinker().cancel();
    // Read before the message loop runs again, so cancel() itself has to bring the phase back.
    EXPECT_EQ (relinker().getPhase(), SampleRelinker::Phase::missing);
    // Whatever the stopped search had done by then arrives, if at all, and changes nothing.
    test::runMessageLoopFor (500);

    EXPECT_TRUE (processor->getStateTree()
                     .getChildWithName (Keys::sounds)
                     .isEquivalentTo (before.getChildWithName (Keys::sounds)));
    EXPECT_FALSE (processor->getEditHistory().canUndo());
    EXPECT_EQ (relinker().getMissing().size(), 3u);
    EXPECT_EQ (relinker().getPhase(), SampleRelinker::Phase::missing);
}

TEST_F (SampleRelinkerTest, SameNamedSampleOfOtherContentIsOfferedAndTakenOnlyWhenAccepted)
{
    // A snare of the old name but other content lies nearer than the renamed one: offered.
    ASSERT_TRUE (folders["moved/Library/Snare 2.wav"].deleteFile());
    // 999 frames instead of 3200, so the name fits but the hash in the manifest does not.
    write ("moved/Library/Snare.wav", 999);

    relinker().search (folders["moved"]);
    ASSERT_TRUE (searchEnded());
    // The search is over but a sample is still missing, hence searched and not none. The two found
    // are the kick and its layer.
    EXPECT_EQ (relinker().getPhase(), SampleRelinker::Phase::searched);
    EXPECT_EQ (relinker().getFoundCount(), 2);
    ASSERT_EQ (relinker().getMissing().size(), 1u);
    ASSERT_EQ (relinker().getOffers().size(), 1u);
    EXPECT_EQ (relinker().getOffers()[0].file, folders["moved/Library/Snare.wav"]);
    // An offer by itself leaves the pad's location alone.
    EXPECT_NE (location (sound (1)), juce::URL (folders["moved/Library/Snare.wav"]).toString (false));

    relinker().acceptOffer (0);
    EXPECT_EQ (location (sound (1)), juce::URL (folders["moved/Library/Snare.wav"]).toString (false));
    // The accepted offer settled the last missing sample, so the phase drops to none without
    // another search.
    EXPECT_EQ (relinker().getPhase(), SampleRelinker::Phase::none);
    EXPECT_EQ (processor->getEditHistory().getUndoName(), "Relink Sample");
}

TEST (SampleRelinkerHomes, StateSavedInOneHomeFindsItsSamplesUnderANewRootThroughTheRememberedFolder)
{
    // Only the saved state and the old location leave the block below; its processor and folders
    // are gone before the second half begins.
    juce::MemoryBlock state;
    juce::String oldLocation;
    {
        test::ScopedKitFolders firstHome;
        const auto kick = firstHome["home/Music/Drums/Kick.wav"];
        kick.getParentDirectory().createDirectory();
        ASSERT_TRUE (test::writeAudioFile (kick, test::makeDecayingSine (1, 2000, 44100.0), 44100.0, 16));
        auto processor = test::makeProcessor();
        juce::ValueTree node (Keys::sound);
        node.setProperty (Keys::slot, 3, nullptr);
        node.setProperty (Keys::name, "Kick", nullptr);
        node.setProperty (Keys::location, juce::URL (kick).toString (false), nullptr);
        processor->getStateTree().getChildWithName (Keys::sounds).appendChild (node, nullptr);
        ASSERT_TRUE (test::runMessageLoopUntil (
            [&]
            {
                auto sound = processor->getVoiceDispatcher().soundAt (3);
                return sound != nullptr && sound->isLoadCompleted();
            }));
        processor->getStateInformation (state);
        // Kept to prove later that the location was really rewritten and not merely restored.
        oldLocation = node[Keys::location].toString();
    }

    test::ScopedKitFolders secondHome;
    const auto newRoot = secondHome["disk"];
    // The path below Backup repeats the one under the first home, so only the leading part
    // differs.
    const auto moved = newRoot.getChildFile ("Backup/home/Music/Drums/Kick.wav");
    moved.getParentDirectory().createDirectory();
    // The same arguments as for the first file, so both hold the same audio.
    ASSERT_TRUE (test::writeAudioFile (moved, test::makeDecayingSine (1, 2000, 44100.0), 44100.0, 16));

    auto processor = test::makeProcessor();
    // Has to be set before the state is restored: this test doesn't call search(), so the restore
    // must find the folder in the settings by itself.
    processor->getSettings()->setValue (SampleRelinker::folderKey, newRoot.getFullPathName());
    processor->setStateInformation (state.getData(), (int)state.getSize());

    auto& relinker = processor->getSampleRelinker();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return relinker.getPhase() == SampleRelinker::Phase::none; }, 60000))
        << "still missing: " << relinker.getMissing().size();
    const auto node = processor->getStateTree().getChildWithName (Keys::sounds).getChildWithProperty (Keys::slot, 3);
    EXPECT_NE (node[Keys::location].toString(), oldLocation);
    EXPECT_EQ (node[Keys::location].toString(), juce::URL (moved).toString (false));
    EXPECT_TRUE (test::runMessageLoopUntil (
        [&]
        {
            auto sound = processor->getVoiceDispatcher().soundAt (3);
            return sound != nullptr && sound->isLoaded();
        }));
}

} // namespace
