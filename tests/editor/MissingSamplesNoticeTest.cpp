/*
 * Takes the strip that reports missing samples through loading, searching, relinking, undo and
 * cancel, and checks the sentences it shows. The fixture writes samples, records their checksums
 * in a kit, moves the files away and loads the kit, so the processor starts with samples it cannot
 * find. A test then answers the folder chooser or starts the search itself, and runs the message
 * loop until the strip's text changes. The sounds in the state tree show whether a sample was
 * really relinked.
 */
#include "editor/MissingSamplesNotice.h"
#include "common/Md5.h"
#include "editor/EditorFixture.h"
#include "editor/KitFlowFixture.h"
#include "editor/PopupMenu.h"
#include "kit/Keys.h"
#include "support/FileMd5.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
using test::md5Of;

/** An editor on a kit whose kick and snare lived under old/ and are gone from there; the
    case decides what lies under moved/. */
class MissingSamplesNoticeTest : public ::testing::Test
{
protected:
    // The order is essential: the checksums are taken while the files are still under old/, and
    // the files are moved before the kit is loaded, so that every location fails.
    void loadKitWithMissingSamples (int pads)
    {
        // Three names, so pads must not exceed 3.
        const char* names[] = {"Kick", "Snare", "Hat"};
        juce::String body = "<sounds>";
        for (int pad = 0; pad < pads; ++pad)
        {
            const auto path = juce::String ("old/") + names[pad] + ".wav";
            // 2000, 2100 and 2200 frames: different lengths give each file its own content and
            // checksum.
            write (path, 2000 + 100 * pad);
            // The path starts with ../ because it is written relative to the kit file, which lies
            // in kits/ beside old/.
            body << "<sound slot=\"" << pad << "\" name=\"" << names[pad] << "\" external=\"../" << path << "\" md5=\""
                 << md5Of (f.folders[path]) << "\"/>";
        }
        const auto kitFile = f.folders["kits/Moved.korvel"];
        ASSERT_TRUE (test::writeKit (kitFile, {}, body + "</sounds>"));
        for (int pad = 0; pad < pads; ++pad)
        {
            const auto name = juce::String (names[pad]) + ".wav";
            f.folders["moved/Drums"].createDirectory();
            ASSERT_TRUE (f.folders["old/" + name].moveFileTo (f.folders["moved/Drums/" + name]));
        }
        auto kit = std::make_shared<Kit> (kitFile);
        ASSERT_TRUE (kit->load());
        auto manifest = kit->createStateStream();
        ASSERT_TRUE (f.processor->loadKitState (*manifest, kit));
    }

    void write (const juce::String& path, int frames)
    {
        f.folders[path].getParentDirectory().createDirectory();
        ASSERT_TRUE (test::writeAudioFile (f.folders[path], test::makeDecayingSine (1, frames, 44100.0), 44100.0, 16));
    }

    MissingSamplesNotice& notice() { return f.editor->getMissingSamplesNotice(); }
    // A missing strip and a hidden one both read as "(none)", so a test can compare texts without
    // a null check.
    juce::String stripText()
    {
        auto* alert = notice().getAlert();
        return alert != nullptr && alert->isVisible() ? alert->getMessage().getText() : juce::String ("(none)");
    }
    SampleRelinker::Phase phase() { return f.processor->getSampleRelinker().getPhase(); }
    void snapshot (const juce::String& name)
    {
        // A fixed size keeps the saved pictures comparable between runs.
        f.editor->setBounds (0, 0, AudioProcessorEditor::defaultWidth, AudioProcessorEditor::defaultHeight);
        EXPECT_TRUE (test::saveArtefact (f.editor->createComponentSnapshot (f.editor->getLocalBounds()), name));
    }

    test::EditorFixture f;
    // Stands in for the folder dialogue: a test queues an answer before it clicks, and each
    // opening is recorded in requests.
    test::ChooserStub chooser;
};

TEST_F (MissingSamplesNoticeTest, LocateSearchesTheChosenFolderAndTheStripSaysWhatWasFound)
{
    loadKitWithMissingSamples (2);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return stripText() == "2 samples are missing."; })) << stripText();
    ASSERT_NE (notice().getLocateButton(), nullptr);
    EXPECT_EQ (notice().getLocateButton()->getButtonText(), "Locate...");
    snapshot ("missing-samples-before");

    chooser.answers.push_back (f.folders["moved"]);
    notice().getLocateButton()->triggerClick();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return stripText() == "All 2 missing samples were found."; }, 60000))
        << stripText();
    ASSERT_EQ (chooser.requests.size(), 1u);
    EXPECT_TRUE (chooser.requests[0].forFolders);
    snapshot ("missing-samples-after");

    const auto sounds = f.processor->getStateTree().getChildWithName (Keys::sounds);
    // The snare lies one level below the chosen folder, so the search has to go into subfolders.
    EXPECT_EQ (sounds.getChildWithProperty (Keys::slot, 1)[Keys::location].toString(),
               juce::URL (f.folders["moved/Drums/Snare.wav"]).toString (false));
    EXPECT_EQ (f.processor->getEditHistory().getUndoName(), "Relink Samples");

    // A chooser answered with nothing searches nothing.
    f.processor->getEditHistory().undo();
    // One undo takes back the whole relinking: both samples are missing again, not just the last
    // one.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return stripText() == "2 samples are missing."; })) << stripText();
    notice().getLocateButton()->triggerClick();
    test::runMessageLoopUntil ([&] { return chooser.requests.size() == 2; });
    EXPECT_EQ (phase(), SampleRelinker::Phase::missing);
    // The folder chosen before is where the chooser starts.
    EXPECT_EQ (chooser.requests[1].start, f.folders["moved"]);
}

TEST_F (MissingSamplesNoticeTest, StillMissingSamplesAreListedAndAnOfferedFileIsTakenFromTheList)
{
    loadKitWithMissingSamples (1);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return stripText() == "1 sample is missing."; })) << stripText();
    // Only a kick of other content is there.
    ASSERT_TRUE (f.folders["moved/Drums/Kick.wav"].deleteFile());
    // Same name as the lost kick but 500 frames instead of 2000, so the checksum differs and the
    // file may be offered but not taken by itself.
    write ("moved/Other/Kick.wav", 500);

    chooser.answers.push_back (f.folders["moved"]);
    notice().getLocateButton()->triggerClick();
    ASSERT_TRUE (test::runMessageLoopUntil (
        [&] { return stripText() == "No missing sample was found; 1 is still missing."; }, 60000))
        << stripText();
    ASSERT_NE (notice().getListButton(), nullptr);
    EXPECT_EQ (notice().getListButton()->getButtonText(), "Show Missing");

    auto list = notice().createMissingList();
    std::vector<test::MenuRow> rows;
    test::collectRows (*list, {}, rows);
    // The missing sample, a separator and the offered file.
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (rows[0].text, "pad 1 (Kick): Kick.wav");
    // The row naming the sample is information and cannot be chosen.
    EXPECT_FALSE (rows[0].enabled);
    EXPECT_EQ (rows[1].text, "---");
    EXPECT_TRUE (rows[2].text.startsWith ("Use \"" + f.folders["moved/Other/Kick.wav"].getFullPathName() + "\""))
        << rows[2].text;
    EXPECT_TRUE (rows[2].enabled);

    // Does what picking the row would do, without opening a menu.
    list->handleResult (rows[2].id);
    const auto kick = f.processor->getStateTree().getChildWithName (Keys::sounds).getChildWithProperty (Keys::slot, 0);
    EXPECT_EQ (kick[Keys::location].toString(), juce::URL (f.folders["moved/Other/Kick.wav"]).toString (false));
    // Checked without running the message loop: taking the file ends the missing state and hides
    // the strip at once.
    EXPECT_EQ (phase(), SampleRelinker::Phase::none);
    EXPECT_EQ (stripText(), "(none)");
}

TEST_F (MissingSamplesNoticeTest, CancelStopsTheSearchAndTheStripCountsTheMissingSamplesAgain)
{
    loadKitWithMissingSamples (1);
    // Enough files that the search is still walking when Cancel is clicked.
    for (int d = 0; d < 40; ++d)
    {
        auto sub = f.folders["moved/many/d" + juce::String (d)];
        ASSERT_TRUE (sub.createDirectory());
        // Opening the stream creates an empty file and the temporary closes it straight away; 40
        // folders of 500 give 20,000 files.
        for (int i = 0; i < 500; ++i)
            juce::FileOutputStream (sub.getChildFile ("n" + juce::String (i) + ".wav"));
    }
    // A deep copy, as a shared handle would follow any change and the last check could not fail.
    const auto before = f.processor->getStateTree().getChildWithName (Keys::sounds).createCopy();

    f.processor->getSampleRelinker().search (f.folders["moved"]);
    // The text must change within search() itself, since no message has been handled yet.
    EXPECT_EQ (stripText(), "Looking for the missing samples...");
    ASSERT_NE (notice().getCancelButton(), nullptr);
    ASSERT_NE (notice().getProgressBar(), nullptr);
    snapshot ("missing-samples-searching");
    notice().getCancelButton()->triggerClick();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return stripText() == "1 sample is missing."; })) << stripText();
    // Keeps handling messages after the cancel, so that a late result of the search would still
    // arrive and show up in the checks below.
    test::runMessageLoopFor (300);
    EXPECT_EQ (phase(), SampleRelinker::Phase::missing);
    EXPECT_TRUE (f.processor->getStateTree().getChildWithName (Keys::sounds).isEquivalentTo (before));
}

TEST (MissingSamplesTexts, CountsAreWrittenAsSentences)
{
    struct Case
    {
        int found, stillMissing;
        const char* text;
    };
    EXPECT_EQ (MissingSamples::countText (1), "1 sample is missing.");
    EXPECT_EQ (MissingSamples::countText (3), "3 samples are missing.");
    // Both numbers pick the wording: one found and none missing drops the count, several found and
    // none missing say "All", and nothing found says "No". "is" or "are" follows the number still
    // missing.
    for (const auto& c : {Case{1, 0, "The missing sample was found."}, Case{4, 0, "All 4 missing samples were found."},
                          Case{1, 1, "1 sample was found; 1 is still missing."},
                          Case{2, 3, "2 samples were found; 3 are still missing."},
                          Case{0, 2, "No missing sample was found; 2 are still missing."}})
        EXPECT_EQ (MissingSamplesNotice::resultText (c.found, c.stillMissing), c.text);
}

} // namespace
