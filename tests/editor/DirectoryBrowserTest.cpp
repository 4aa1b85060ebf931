/*
 * Tests the sample browser on real folders, links, audio files and saved kits made in a temporary
 * folder. Browsing supplies the editor, the kit manager and that folder, and texts() turns a list
 * into one string, so that content and order are compared together. Listing is tested through the
 * static DirectoryList::listFolder(), navigation by choosing rows in a DirectoryBrowser. Entering
 * a folder changes the header and history at once but moves the list by animation, so tests wait
 * until isSliding() is false before they check its position or go on to the next level.
 */
#include "editor/DirectoryBrowser.h"
#include "editor/KitFlowFixture.h"
#include "editor/PopupMenu.h"
#include "kit/RecentlyUsedList.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace korvel;

namespace
{
// Joins the rows with "|", so one comparison covers number, order and kind of rows, and a failure
// prints the whole list. Headers get "# " in front and rows with the separator flag "_", as in
// "Drums|/|# RECENTLY USED|recent0".
juce::String texts (const DirectoryList& list)
{
    juce::StringArray rows;
    for (const auto& row : list.getRows ())
        rows.add ((row.separator ? "_" : "") + (row.isHeader () ? "# " : juce::String ()) +
                  DirectoryList::rowText (row));
    return rows.joinIntoString ("|");
}

// The folder is declared after the editor fixture and is therefore destroyed before it, while the
// processor still exists.
struct Browsing
{
    test::EditorFixture f;
    test::TemporaryFolder work;

    KitManager* kits () { return f.processor->getKitManager (); }
    juce::String wildcard () { return kits ()->getFormatManager ().getWildcardForAllFormats (); }

    // Writes a mono 24 bit file at a path relative to the temporary folder, creating the folders
    // in between. The path's length goes into the generated sound, 8 for "Kick.wav" and 9 for
    // "Snare.wav", so these two are not made from the same numbers.
    juce::File sample (const juce::String& path, int frames = 1500)
    {
        const auto file = work[path];
        file.getParentDirectory ().createDirectory ();
        // An EXPECT, since ASSERT macros return without a value and cannot be used in a function
        // that returns a file.
        EXPECT_TRUE (
            test::writeAudioFile (file, test::makeDecayingSine (1, frames, 44100.0, path.length ()), 44100.0, 24));
        return file;
    }
};
} // namespace

TEST (DirectoryBrowser, StartsFromThePadsFolderOrHome)
{
    Browsing b;
    juce::Array<juce::File> roots;
    juce::File::findFileSystemRoots (roots);
    // The expected lists below contain a single "/" row, which holds only with one root.
    ASSERT_EQ (roots.size (), 1) << "a Linux machine has one root";

    {
        // An empty start path selects the fallback: the home folder and the root, with a general
        // title in place of a folder name.
        DirectoryBrowser browser ({}, b.kits ());
        EXPECT_EQ (texts (*browser.getCurrentList ()),
                   juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFileName () + "|/");
        EXPECT_EQ (browser.getHeaderLabel ().getText (), "Browse Sample");
        EXPECT_FALSE (browser.getHeaderButton ().isEnabled ());
        EXPECT_EQ (browser.getHeaderIcon (), "Folder.svg");
    }

    // The pad's folder and its parents, nearest first, then the root and the recent folders.
    const auto drums = b.work["Samples/Drums"];
    drums.createDirectory ();
    RecentlyUsedList recent (KitManager::recentlyUsedSampleFoldersFile ());
    // Counts down from 6 to 0, so "recent0" is added last and is the most recent. The browser is
    // expected to show the newest five, "recent0" to "recent4", and to drop 5 and 6.
    for (int i = 7; --i >= 0;)
        recent.addFile (b.work["recent" + juce::String (i)]);
    // The browser below is not given this list object, so the folders have to reach it through the
    // saved file.
    ASSERT_TRUE (recent.save ());

    DirectoryBrowser browser (drums.getFullPathName (), b.kits ());
    juce::StringArray expected{"Drums", "Samples"};
    // Climbs from the temporary folder towards the root, which is its own parent in JUCE and so
    // ends the loop. The root itself is not added here; "/" follows below.
    for (auto f = b.work.get (); f != f.getParentDirectory (); f = f.getParentDirectory ())
        expected.add (f.getFileName ());
    expected.addArray ({"/", "# RECENTLY USED", "recent0", "recent1", "recent2", "recent3", "recent4"});
    EXPECT_EQ (texts (*browser.getCurrentList ()), expected.joinIntoString ("|"));
    EXPECT_EQ (browser.getHeaderLabel ().getText (), "Drums");
    EXPECT_EQ (browser.getHeaderIcon (), "Location.svg");
    int w = 0, h = 0;
    browser.getIdealSize (w, h);
    EXPECT_EQ (juce::Point<int> (w, h), juce::Point<int> (200, 200));
    EXPECT_EQ (browser.getCurrentListBox ()->getRowHeight (), 16);
}

TEST (DirectoryBrowser, ListsFoldersOnDisk)
{
    Browsing b;
    const auto folder = b.work["Library"];
    // The names differ in case and hold numbers, and are created out of order. By character code
    // "Sub 10" would come before "sub 2", and "b sub" after both "A sub" and "Sub 10".
    for (const auto* name : {"b sub", "A sub", "Sub 10", "sub 2"})
        folder.getChildFile (name).createDirectory ();
    for (const auto* name : {"kick 10.wav", "Kick 2.wav", "snare.flac", ".hidden.wav"})
        b.sample (juce::String ("Library/") + name);
    folder.getChildFile ("notes.txt").replaceWithText ("not audio");
    // The content is plain text, yet the file is expected in the list: listing a folder does not
    // depend on its kits being readable.
    folder.getChildFile ("Set.korvel").replaceWithText ("a kit file");

    EXPECT_EQ (texts (DirectoryList (DirectoryList::listFolder (folder.getFullPathName (), b.kits (), b.wildcard ()))),
               "A sub|b sub|sub 2|Sub 10|Kick 2.wav|kick 10.wav|Set.korvel|snare.flac")
        << "folders first, natural order ignoring case; hidden and non-audio files left out";

    // A link to its own parent: listed as a folder, and entering it only lists that folder again.
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("sub 2/loop"), true));
    const auto loop = folder.getChildFile ("sub 2/loop").getFullPathName ();
    EXPECT_EQ (texts (DirectoryList (DirectoryList::listFolder (folder.getChildFile ("sub 2").getFullPathName (),
                                                                b.kits (), b.wildcard ()))),
               "loop");
    // The link leads back to Library, so this longer path ends there too and gives the same eight
    // rows as above: four folders and four files.
    EXPECT_EQ (DirectoryList::listFolder (loop + "/sub 2/loop", b.kits (), b.wildcard ()).size (), 8u);

    // Gone or unreadable folders give empty lists.
    EXPECT_TRUE (DirectoryList::listFolder (b.work["gone"].getFullPathName (), b.kits (), b.wildcard ()).empty ());
    if (geteuid () != 0) // modes do not stop root
    {
        const auto closed = folder.getChildFile ("A sub");
        // With an audio file inside, an empty result can only come from the closed folder and not
        // from there being nothing to list.
        b.sample ("Library/A sub/hit.wav");
        chmod (closed.getFullPathName ().toRawUTF8 (), 0);
        EXPECT_TRUE (DirectoryList::listFolder (closed.getFullPathName (), b.kits (), b.wildcard ()).empty ());
        // Opened again so that the temporary folder can be cleaned up.
        chmod (closed.getFullPathName ().toRawUTF8 (), 0755);
    }

    // A large folder.
    const auto large = b.work["Large"];
    large.createDirectory ();
    // One short file is written and linked 10000 times, which is far cheaper than writing as many
    // files.
    const auto hit = b.sample ("hit.wav", 200);
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE (hit.createSymbolicLink (large.getChildFile ("hit " + juce::String (i) + ".wav"), true));
    const auto rows = DirectoryList::listFolder (large.getFullPathName (), b.kits (), b.wildcard ());
    ASSERT_EQ (rows.size (), 10000u);
    // In natural order index 2 is "hit 2.wav"; in plain text order it would be "hit 10.wav", right
    // after "hit 1.wav".
    EXPECT_EQ (DirectoryList::lastComponent (rows[2].path), "hit 2.wav");
    EXPECT_EQ (DirectoryList::lastComponent (rows[9999].path), "hit 9999.wav");
}

TEST (DirectoryBrowser, WalksIntoFoldersAndKitsAndBack)
{
    Browsing b;
    const auto folder = b.work["Library"];
    b.sample ("Library/Kits/Groove/Kick.wav");
    const auto start = b.work["Library/Kits"];

    DirectoryBrowser browser (start.getFullPathName (), b.kits ());
    browser.setSize (200, 200);
    // Kept for the comparison after the slide. The header takes the top 23 of 200, which leaves
    // 177.
    const auto listBounds = browser.getCurrentListBox ()->getBounds ();
    EXPECT_EQ (listBounds, juce::Rectangle<int> (0, 23, 200, 177));

    browser.goBack ();
    EXPECT_TRUE (browser.getHistory ().empty ()) << "at the top going back does nothing";
    EXPECT_FALSE (browser.isSliding ());

    // The top list starts with the starting folder itself, so row 0 enters it and adds the first
    // history entry.
    browser.getCurrentList ()->choose (0); // "Kits"
    EXPECT_EQ (browser.getHistory ().size (), 1u);
    EXPECT_EQ (browser.getHeaderLabel ().getText (), "Kits");
    EXPECT_TRUE (browser.getHeaderButton ().isEnabled ());
    EXPECT_EQ (browser.getHeaderIcon (), "BrowseParent.svg");
    EXPECT_FALSE (browser.getHeaderLabel ().getFont ().isBold ());
    ASSERT_TRUE (browser.isSliding ());
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return !browser.isSliding (); }, 3000));
    EXPECT_EQ (browser.getCurrentListBox ()->getBounds (), listBounds) << "the new list has slid into place";
    EXPECT_EQ (texts (*browser.getCurrentList ()), "Groove");

    browser.getCurrentList ()->choose (0);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return !browser.isSliding (); }, 3000));
    EXPECT_EQ (texts (*browser.getCurrentList ()), "Kick.wav");
    // Choosing a file emits sourceChosen instead of entering a level. Collecting into a vector
    // also shows a signal that is sent twice.
    std::vector<SampleSource> chosen;
    browser.sourceChosen.connect (b.f.editor.get (), [&] (SampleSource s) { chosen.push_back (s); });
    browser.getCurrentList ()->choose (0);
    ASSERT_EQ (chosen.size (), 1u);
    EXPECT_EQ (chosen[0].getFile (), b.work["Library/Kits/Groove/Kick.wav"]);

    // The browser is two levels deep here. The label goes back one level and the button the other,
    // so both ways back are covered.
    browser.getHeaderLabel ().clicked.emit ();
    EXPECT_EQ (browser.getHeaderLabel ().getText (), "Kits");
    browser.getHeaderButton ().clickedSignal.emit ();
    EXPECT_TRUE (browser.getHistory ().empty ());
    EXPECT_EQ (browser.getHeaderLabel ().getText (), "Kits") << "back at the top: the starting folder's name";
    EXPECT_EQ (browser.getHeaderIcon (), "Location.svg");
    EXPECT_TRUE (browser.getHeaderLabel ().getFont ().isBold ());
    EXPECT_FALSE (browser.getHeaderButton ().isEnabled ());
    juce::ignoreUnused (folder);
}

TEST (DirectoryBrowser, AStoredSamplePickedFromAKitPlays)
{
    Browsing b;
    auto& processor = *b.f.processor;
    const auto kick = b.sample ("Kick.wav", 3000);
    const auto snare = b.sample ("Snare.wav", 2000);
    auto sounds = processor.getStateTree ().getChildWithName (Keys::sounds);
    // The snare on pad 3 is added before the kick on pad 1, yet the rows below start with the
    // kick: the order of adding does not decide the order of the listing.
    sounds.appendChild (test::soundNode (3, snare), nullptr);
    sounds.appendChild (test::soundNode (1, kick), nullptr);
    ASSERT_TRUE (test::padsSettled (processor, {1, 3}));
    const auto kitFile = b.work["Set.korvel"];
    ASSERT_TRUE (processor.saveKit (std::make_shared<Kit> (kitFile), {true, false}));
    // The kit is browsed under a copied name, a path the processor itself has not saved to.
    const auto bytes = test::fileBytes (kitFile);
    b.work["Set Copy.korvel"].replaceWithData (bytes.getData (), bytes.getSize ());

    // One row per pad with a sample, in the order of the kit's sound nodes.
    const auto rows =
        DirectoryList::listFolder (b.work["Set Copy.korvel"].getFullPathName (), b.kits (), b.wildcard ());
    EXPECT_EQ (texts (DirectoryList (rows)), "Kick.wav|Snare.wav");
    ASSERT_EQ (rows.size (), 2u);
    EXPECT_FALSE (rows[0].source.isFile ()) << "a sample stored in the kit";
    // An audio file is neither a folder nor a kit, so it has nothing to list.
    EXPECT_TRUE (DirectoryList::listFolder (b.work["Kick.wav"].getFullPathName (), b.kits (), b.wildcard ()).empty ());

    // Picked through the pad menu's browser, the stored sample loads on the pad and plays.
    DirectoryBrowser browser ({}, b.kits ());
    // Only pads 1 and 3 hold samples, so whatever pad 5 plays later came from the browser.
    auto* pad = b.f.editor->getPadRow ().getPad (5);
    ASSERT_NE (pad, nullptr);
    browser.sourceChosen.connect (pad, [pad] (SampleSource s) { pad->sampleSourceChosen.emit (pad, s); });
    // A kit's path is entered like a folder's, and its stored samples become the rows.
    browser.enterFolder (b.work["Set Copy.korvel"].getFullPathName ());
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return !browser.isSliding (); }, 3000));
    browser.getCurrentList ()->choose (0);
    ASSERT_TRUE (test::padsSettled (processor, {5}));
    const auto sound = processor.getVoiceDispatcher ().soundAt (5);
    ASSERT_TRUE (sound->isLoaded ());
    const auto original = test::readAudioFile (kick);
    // The lengths are compared first, so the loop below stays inside both buffers. Samples are
    // compared without tolerance, as storing one in a kit must not alter it.
    ASSERT_EQ (sound->getSampleBuffer ().getNumSamples (), original.getNumSamples ());
    for (int i = 0; i < original.getNumSamples (); ++i)
        ASSERT_EQ (sound->getSampleBuffer ().getSample (0, i), original.getSample (0, i)) << i;

    processor.prepareToPlay (44100, 512);
    juce::AudioBuffer<float> buffer (32, 512);
    juce::MidiBuffer midi;
    // Note 41 is 36 plus the pad index, at the first sample of the block, so sound is already due
    // within these 512 samples.
    midi.addEvent (juce::MidiMessage::noteOn (1, 36 + 5, (juce::uint8)100), 0);
    processor.processBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.01f) << "the pad plays";
    // Background work on the new pad ends before the processor goes.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return sound->hasAllAnalysisResults (); }));
    test::runMessageLoopFor (300);
}

TEST (DirectoryBrowser, PadMenuOffersTheBrowserAtTheSamplesFolder)
{
    Browsing b;
    const auto kick = b.sample ("Drums/Kick.wav");
    b.f.processor->getStateTree ().getChildWithName (Keys::sounds).appendChild (test::soundNode (0, kick), nullptr);
    ASSERT_TRUE (test::padsSettled (*b.f.processor, {0}));
    // The browser found below belongs to an item of this menu, so the menu has to stay alive as
    // long as the raw pointer is used.
    auto menu = b.f.editor->getPadRow ().getPad (0)->createContextMenu ();
    DirectoryBrowser* browser = nullptr;
    // The second argument makes the iterator go into sub-menus as well, so the browser is found at
    // whatever depth it sits.
    for (juce::PopupMenu::MenuItemIterator it (*menu, true); it.next ();)
        if (auto* found = dynamic_cast<DirectoryBrowser*> (it.getItem ().customComponent.get ()))
            browser = found;
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getHeaderLabel ().getText (), "Drums");
    // Only the start is compared, as the remaining parents depend on where the temporary folder
    // lies.
    EXPECT_TRUE (texts (*browser->getCurrentList ()).startsWith ("Drums|"));
}
