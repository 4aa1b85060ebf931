/*
 * Drives the editor's row of sixteen pads as a user or host would, with clicks, drags, file drops,
 * menu choices and audio blocks, and checks what follows in the state tree, the pads, the notices
 * and rendered pixels. A shared fixture supplies the processor, the editor and a throwaway folder
 * of samples. Sounds enter as nodes of the processor's tree, and the matching pads pick them up
 * later, so a test runs the message loop until the pad shows its sound before acting on it. Tests
 * that replace process-wide state, such as the current modifier keys or the file chooser, put it
 * back for the tests after them.
 */
#include "analysis/DrumLoopFixture.h"
#include "editor/EditorFixture.h"
#include "editor/Palette.h"
#include "editor/PopupMenu.h"
#include "editor/SampledSoundEditor.h"
#include "engine/NoteNameForHost.h"
#include "engine/SampledSound.h"
#include "kit/GeneralMidiDrumNames.h"
#include "kit/Keys.h"
#include "kit/Kit.h"
#include "kit/KitManager.h"
#include "kit/ParameterIds.h"
#include "overview/OverviewDisplay.h"
#include "overview/OverviewSampleViewer.h"
#include "support/AudioFixtures.h"
#include "support/ComponentEvents.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <sys/stat.h>

namespace korvel
{
namespace
{

/** An editor with a folder of sample files and helpers to put them on pads. */
struct PadRowFixture : test::EditorFixture
{
    // The fixed size gives the pads a real layout, which the tests on bounds, pixels and mouse
    // positions depend on.
    PadRowFixture ()
    {
        folder.createDirectory ();
        editor->setBounds (0, 0, 920, 350);
    }

    // The modifier keys are a static shared by the whole process. Clearing them here covers a drag
    // test that an ASSERT ends between its mouse-down and its own reset; otherwise the next test
    // would start with a button or key held.
    ~PadRowFixture ()
    {
        juce::ModifierKeys::currentModifiers = {};
        folder.deleteRecursively ();
    }

    PadRow& row () { return editor->getPadRow (); }
    // Dereferences the row's pointer without a check, so the index must name an existing pad, 0 to
    // 15.
    PadComponent& pad (int index) { return *row ().getPad (index); }
    // Looked up afresh on each call. A ValueTree is a handle to shared data, so a change made
    // through the result lands in the processor's own state.
    juce::ValueTree sounds () { return processor->getStateTree ().getChildWithName (Keys::sounds); }

    // Reuses a file written earlier under the same name, so a test can ask again for the sample
    // behind a pad and get the same path, as the context menu test does with "kick". 4410 samples
    // at 44100 Hz last a tenth of a second.
    juce::File shortSample (const juce::String& name)
    {
        auto file = folder.getChildFile (name + ".wav");
        if (!file.existsAsFile ())
            test::writeAudioFile (file, test::makeDecayingSine (1, 4410, 44100.0), 44100.0, 16);
        return file;
    }

    // A two-second loop with hits from 0.1 s at steps of 0.5 s: 0.1, 0.6, 1.1 and 1.6 s. The
    // slicing tests count on exactly these four.
    juce::File drumLoop (const juce::String& name)
    {
        auto file = folder.getChildFile (name + ".wav");
        test::writeAudioFile (file, test::makeDrumTrain (2.0, 44100.0, test::evenHits (0.1, 0.5, 2.0)), 44100.0, 16);
        return file;
    }

    /** Puts a short sample named `name` on the pad through the tree, as a loaded kit would. */
    void addSound (int slot, const juce::String& name, bool triggered = false)
    {
        // Passing nullptr for the undo manager keeps the set-up out of the undo history.
        juce::ValueTree node (Keys::sound);
        node.setProperty (Keys::slot, slot, nullptr);
        node.setProperty (Keys::name, name, nullptr);
        node.setProperty (Keys::location, juce::URL (shortSample (name)).toString (false), nullptr);
        // The property is left off rather than set to false, so an unplayed pad's node carries no
        // trace of playing. The notice about moved pads depends on this mark.
        if (triggered)
            node.setProperty (Keys::wasTriggered, true, nullptr);
        // Appended last, so whoever listens to the tree sees a node that already has its slot,
        // name and location.
        sounds ().appendChild (node, nullptr);
    }

    // Waits only until each pad holds a sound object; the sample data may still be loading, so
    // tests that need audio wait for isLoaded as well. A failed ASSERT returns from this helper
    // alone, and the calling test carries on.
    void waitForPads (std::initializer_list<int> indices)
    {
        ASSERT_TRUE (test::runMessageLoopUntil (
            [&]
            {
                for (auto i : indices)
                    if (pad (i).getSound () == nullptr)
                        return false;
                return true;
            }));
    }

    /** Slot → name of every sound in the tree. */
    std::map<int, juce::String> slotNames ()
    {
        // Keyed by slot, so two nodes with the same slot would show as one entry, the later one
        // winning. Tests that care about the number of nodes count the tree's children instead.
        std::map<int, juce::String> names;
        for (const auto& node : sounds ())
            names[(int)node[Keys::slot]] = node[Keys::name].toString ();
        return names;
    }

    // Must stay declared before the folder, which is initialised from it; members are built in
    // declaration order. It only supplies a unique path, and the constructor makes a directory
    // there.
    juce::TemporaryFile temp;
    juce::File folder = temp.getFile ();
};

// In the component's own coordinates, which is what a mouse event on that component expects.
juce::Point<float> centreOf (const juce::Component& c) { return c.getLocalBounds ().getCentre ().toFloat (); }

//==============================================================================
TEST (PadRow, LaysOutSixteenEqualPadsOverTheirKeyLabels)
{
    PadRowFixture f;
    auto& row = f.row ();
    // An unlaid-out row of width 0 would satisfy several of the checks below without meaning
    // anything.
    ASSERT_GT (row.getWidth (), 0);
    const auto first = f.pad (0).getBounds ();
    const auto last = f.pad (15).getBounds ();
    // First and last pad must touch the row's two ends exactly, while single widths may be off by
    // a pixel, because a row width that sixteen does not divide has to be shared out in whole
    // pixels.
    EXPECT_EQ (first.getX (), 0);
    EXPECT_EQ (last.getRight (), row.getWidth ());
    EXPECT_NEAR (first.getWidth (), row.getWidth () / 16.0, 1.0);
    const auto label = row.getKeyLabel (0)->getBounds ();
    EXPECT_EQ (label.getHeight (), 13);
    EXPECT_EQ (label.getY (), first.getBottom () + 3) << "a 3 px gap between pads and labels";
    // With the 3 px gap and 13 px label above, this pins the pads' height to the row's height less
    // 16.
    EXPECT_EQ (label.getBottom (), row.getHeight ());
}

TEST (PadRow, KeyLabelsNameNotesForTheHost)
{
    // The octave is the number the host prints for middle C, MIDI note 60: with 3 the note reads
    // "C3", with 5 it reads "C5".
    struct Case
    {
        juce::PluginHostType::HostType host;
        juce::String executable;
        int octave;
    };
    // For an unknown host the executable's name decides, and its case counts: "MuLab" gives 4 but
    // "mulab" gives 3. Folding the case in the lookup would break one of the two.
    const Case cases[] = {
        {juce::PluginHostType::SteinbergCubase10, "Cubase", 3}, {juce::PluginHostType::Reaper, "reaper", 4},
        {juce::PluginHostType::FruityLoops, "FL64", 5},         {juce::PluginHostType::UnknownHost, "mixcraft9", 4},
        {juce::PluginHostType::UnknownHost, "MuLab", 4},        {juce::PluginHostType::UnknownHost, "mulab", 3}};
    for (const auto& c : cases)
    {
        EXPECT_EQ (hostMiddleCOctave (c.host, c.executable, false), c.octave) << c.executable;
        EXPECT_EQ (noteNameForHost (60, c.octave), "C" + juce::String (c.octave)) << c.executable;
    }

    PadRowFixture f;
    const auto map = f.processor->getEventMapper ().latestNoteMap ();
    ASSERT_NE (map, nullptr);
    // Labels are compared with the note map the processor holds now, not with fixed names, so the
    // check holds whichever host the test program is taken for.
    for (int i = 0; i < 16; ++i)
    {
        // A negative note means that nothing triggers the pad, and its label then shows a dash.
        const auto note = map->getNote (i);
        EXPECT_EQ (f.row ().getKeyLabel (i)->getNoteText (), note >= 0 ? noteNameForHost (note) : juce::String ("-"));
    }
}

TEST (PadRow, ClicksPlaySelectOrIgnore)
{
    PadRowFixture f;
    f.addSound (2, "kick");
    f.waitForPads ({2});
    // The pad has its sound by now, but a click can be heard only once the sample has loaded.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return f.pad (2).getSound ()->isLoaded (); }));
    // Selects a pad that is not clicked below, so that both a wrong selection and a missing one
    // show up.
    f.row ().selectPad (0);

    test::clickOn (f.pad (5), centreOf (f.pad (5)));
    EXPECT_EQ (f.row ().getSelectedPad (), &f.pad (0)) << "an empty pad ignores left clicks";

    test::clickOn (f.pad (2), centreOf (f.pad (2)), juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (f.row ().getSelectedPad (), &f.pad (2)) << "Shift-click selects";
    // No audio device runs here. The test renders blocks by hand, and a click becomes audible only
    // in a block processed after it.
    f.processor->prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    buffer.clear ();
    f.processor->processBlock (buffer, midi);
    // Gives a wrongly started note time to reach the pad through the message loop; checking at
    // once could miss it.
    test::runMessageLoopFor (50);
    // A negative time means the pad has not been triggered yet.
    EXPECT_LT (f.pad (2).getLastTriggerTime (), 0.0) << "Shift-click does not play";

    // Moves the selection away again, otherwise the pad would still be selected from the
    // Shift-click and the next check would prove nothing.
    f.row ().selectPad (0);
    test::clickOn (f.pad (2), centreOf (f.pad (2)));
    EXPECT_EQ (f.row ().getSelectedPad (), &f.pad (2));
    f.processor->processBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (0, 256), 0.0f) << "a plain click plays the pad";
    // The steps are awaited in the order they happen: the trigger time arrives, the flash lights,
    // the flash goes out. Waiting for the end alone would succeed before the flash had begun.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return f.pad (2).getLastTriggerTime () >= 0.0; }));
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return f.pad (2).isFlashOn (); }, 1000));
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return !f.pad (2).isFlashOn (); }, 2000)) << "the flash ends";
}

TEST (PadRow, EmptyPadFillAndFlashPixels)
{
    PadRowFixture f;
    auto& pad = f.pad (7);
    // The centre lies well inside the pad's body, clear of the inset edge that is checked at the
    // end.
    const auto centre = pad.getLocalBounds ().getCentre ();
    const auto background = pad.findColour (juce::ResizableWindow::backgroundColourId);
    const auto still = pad.createComponentSnapshot (pad.getLocalBounds (), false).getPixelAt (centre.x, centre.y);
    // The empty pad is painted at 80 % opacity over the window background, so the expected colour
    // is the blend of both. Two steps of tolerance per channel absorb rounding in the renderer.
    const auto expected = background.overlaidWith (Palette::emptyPadColour.withAlpha (0.8f));
    EXPECT_NEAR (still.getRed (), expected.getRed (), 2);
    EXPECT_NEAR (still.getGreen (), expected.getGreen (), 2);
    EXPECT_NEAR (still.getBlue (), expected.getBlue (), 2);

    // The flash is worked out from the time since the last trigger, so setting that time is enough
    // to light it; no audio is needed.
    pad.setLastTriggerTime (juce::Time::getMillisecondCounterHiRes ());
    const auto flash = pad.createComponentSnapshot (pad.getLocalBounds (), false).getPixelAt (centre.x, centre.y);
    EXPECT_GT (flash.getRed (), 200) << "just triggered: nearly the flash colour";
    EXPECT_GT (flash.getGreen (), 150);
    EXPECT_LT (flash.getBlue (), 60);

    // Back-dating the trigger by 400 ms goes past the 350 ms flash without waiting for it. The
    // pixel must then equal the untouched pad's exactly, with no trace of the flash colour.
    pad.setLastTriggerTime (juce::Time::getMillisecondCounterHiRes () - 400.0);
    EXPECT_EQ (pad.createComponentSnapshot (pad.getLocalBounds (), false).getPixelAt (centre.x, centre.y), still)
        << "after 350 ms no flash is left";

    // The highlight covers the body opaquely: the pixel equals the highlight colour itself, not a
    // blend as on the empty pad.
    pad.setInsertHighlight (true);
    EXPECT_EQ (pad.createComponentSnapshot (pad.getLocalBounds (), false).getPixelAt (centre.x, centre.y),
               Palette::highlightColour);
    const auto corner = pad.createComponentSnapshot (pad.getLocalBounds (), false).getPixelAt (0, 0);
    EXPECT_EQ (corner, background) << "the body is inset from the pad's edge";
}

/** The least and the greatest perceived brightness inside an area of a picture. */
std::pair<float, float> brightnessRange (const juce::Image& image, juce::Rectangle<int> area)
{
    // Each bound starts at the opposite extreme, so the first pixel replaces both. An empty area
    // returns 1 and 0, a difference of -1, which fails the caller's contrast check instead of
    // passing it unseen.
    auto least = 1.0f, greatest = 0.0f;
    for (int y = area.getY (); y < area.getBottom (); ++y)
        for (int x = area.getX (); x < area.getRight (); ++x)
        {
            const auto b = image.getPixelAt (x, y).getPerceivedBrightness ();
            least = juce::jmin (least, b);
            greatest = juce::jmax (greatest, b);
        }
    return {least, greatest};
}

TEST (PadRow, NamesAndMuteSoloIconsStandOutFromTheirPads)
{
    PadRowFixture f;
    f.addSound (0, "Kick");
    f.addSound (1, "Snare_Rimshot_Tight_Room_Compressed_Take_07_Processed_Final_Version");
    f.waitForPads ({0, 1});
    // Parameters are numbered from zero like the pads, so this turns on solo for the second pad.
    // Its icon is then drawn in the "on" state while the first pad's stays off, and one picture
    // shows both.
    f.processor->getParameterState ().getParameter (parameterId (1, Keys::solo))->setValueNotifyingHost (1.0f);
    // The button follows the parameter by way of the message loop, so a picture taken at once
    // could still show it off.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return f.pad (1).getSoloButton ().getToggleState (); }));

    auto& row = f.row ();
    const auto image = row.createComponentSnapshot (row.getLocalBounds (), false);
    // Maps a nested component's bounds into the row's coordinates, which are also the pixel
    // coordinates of the row's picture.
    const auto inRow = [&] (juce::Component& c) { return row.getLocalArea (&c, c.getLocalBounds ()); };

    struct Case
    {
        const char* what;
        juce::Component* area;
        bool lightMarks; // light marks on a dark ground, or dark marks on a light ground
    };
    for (const auto& c : {Case{"name on its pad", &f.pad (0).getNameLabel (), true},
                          Case{"long name on its pad", &f.pad (1).getNameLabel (), true},
                          Case{"mute icon, off", &f.pad (0).getMuteButton (), true},
                          Case{"solo icon, off", &f.pad (0).getSoloButton (), true},
                          Case{"solo icon, on", &f.pad (1).getSoloButton (), false}})
    {
        // The names and icons are found by brightness alone, so the check does not depend on fonts
        // or on the exact shape of the icons.
        const auto [least, greatest] = brightnessRange (image, inRow (*c.area));
        // Contrast alone would also accept marks of the wrong polarity. The second check therefore
        // asks for pixels brighter than 0.75 where the marks are light, or darker than 0.25 where
        // they are dark.
        EXPECT_GT (greatest - least, 0.5f) << c.what << ": the marks hardly differ from their ground";
        if (c.lightMarks)
            EXPECT_GT (greatest, 0.75f) << c.what;
        else
            EXPECT_LT (least, 0.25f) << c.what;
    }

    // The long name keeps to its label, inside its own pad.
    const auto label = inRow (f.pad (1).getNameLabel ());
    // The label must stay 2 px clear of the pad's edge on each side, however long the name is.
    EXPECT_TRUE (f.pad (1).getBounds ().reduced (2).contains (label)) << label.toString ();

    // One and a half times the normal size in both directions: 920 by 350 becomes 1380 by 525.
    // These pictures are for looking at; the test only requires that they could be saved.
    f.editor->setSize (1380, 525);
    EXPECT_TRUE (test::saveArtefact (f.editor->createComponentSnapshot (f.editor->getLocalBounds (), true),
                                     "editor-pads-1380x525"));
    f.editor->setSize (920, 350);
    EXPECT_TRUE (test::saveArtefact (f.editor->createComponentSnapshot (f.editor->getLocalBounds (), true),
                                     "editor-pads-920x350"));
}

TEST (PadRow, FlashRepaintsOnlyThePadWhoseFlashChanged)
{
    PadRowFixture f;
    auto& row = f.row ();
    test::runMessageLoopFor (100); // the editor's own start-up work first
    // The row takes ownership of the recorder once it is set as its cached image, so the test
    // keeps a plain pointer and does not delete it.
    auto* recorder = new test::RepaintRecorder ();
    row.setCachedComponentImage (recorder);
    const auto padFive = f.pad (5).getBoundsInParent ();
    // Areas pile up over time, so one rectangle equal to the pad's bounds means that no repaint
    // since the recorder was installed reached outside the pad. The bounds are taken in the row's
    // coordinates, as the recorded areas are.
    const auto repaintedOnlyPadFive = [&]
    { return recorder->areas.getNumRectangles () == 1 && recorder->areas.getBounds () == padFive; };

    // Goes straight to the row, without audio, so that the trigger's own repaint is the only one
    // expected.
    row.recordTrigger (5);
    EXPECT_TRUE (f.pad (5).isFlashOn ()) << "the trigger shows at once";
    EXPECT_TRUE (repaintedOnlyPadFive ()) << recorder->areas.getBounds ().toString ();

    // The flash runs its course on the row's timer, repainting that pad alone.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return !f.pad (5).isFlashOn (); }, 2000));
    // By now the recorder holds the areas of the entire flash, its last repaint included.
    EXPECT_TRUE (repaintedOnlyPadFive ()) << recorder->areas.getBounds ().toString ();

    // Starts from an empty record, so that anything found after the quiet 400 ms was painted with
    // no flash running.
    recorder->areas.clear ();
    test::runMessageLoopFor (400);
    EXPECT_TRUE (recorder->areas.isEmpty ()) << "nothing flashes, nothing repaints: "
                                             << recorder->areas.getBounds ().toString ();

    // Removes and destroys the recorder while the row still exists; its pointer must not be used
    // after this.
    row.setCachedComponentImage (nullptr);
}

//==============================================================================
TEST (PadRow, FileDropsFillPadsFromTheDropOnward)
{
    PadRowFixture f;
    // Twenty files are more than the sixteen pads can take, even from the first pad on.
    juce::StringArray twenty;
    for (int i = 0; i < 20; ++i)
        twenty.add (f.shortSample ("f" + juce::String (i)).getFullPathName ());

    // Named like audio but holding text, so the extension alone would let it through and only the
    // content gives it away.
    auto text = f.folder.getChildFile ("notes.wav");
    text.replaceWithText ("not audio at all");
    auto directory = f.folder.getChildFile ("sub.wav");
    directory.createDirectory ();
    auto dangling = f.folder.getChildFile ("gone.wav");
    // The file the call is made on is the link's target and the argument is the link to create.
    // "gone.wav" thus points to "missing.wav", which does not exist.
    f.folder.getChildFile ("missing.wav").createSymbolicLink (dangling, true);
    auto readme = f.folder.getChildFile ("readme.txt");
    readme.replaceWithText ("text");

    struct Case
    {
        const char* name;
        juce::StringArray files;
        int pad;
        std::map<int, juce::String> expected;
    };
    // Files take consecutive pads from the drop onward and the rest is discarded: twenty on pad 12
    // fill 12 to 15 with f0 to f3. A file that can't be used takes up no pad, so f7, after four
    // bad ones, still lands on pad 3 itself.
    const Case cases[] = {
        {"20 files on pad 12", twenty, 12, {{12, "f0"}, {13, "f1"}, {14, "f2"}, {15, "f3"}}},
        {"2 files on pad 0", {twenty[5], twenty[6]}, 0, {{0, "f5"}, {1, "f6"}}},
        {"bad files skipped",
         {text.getFullPathName (), directory.getFullPathName (), dangling.getFullPathName (), readme.getFullPathName (),
          twenty[7]},
         3,
         {{3, "f7"}}},
        {"nothing usable", {text.getFullPathName (), readme.getFullPathName ()}, 9, {}},
    };
    for (const auto& c : cases)
    {
        // The cases share one fixture, so tree and selection are reset before each.
        f.sounds ().removeAllChildren (nullptr);
        f.row ().selectPad (0);
        auto& target = f.pad (c.pad);
        target.filesDropped (c.files, 10, 10);
        // Each pad changes once its sample has loaded.
        EXPECT_TRUE (test::runMessageLoopUntil ([&] { return f.slotNames() == c.expected; })) << c.name;
        // Repeats the awaited condition so that a failure prints both maps.
        EXPECT_EQ (f.slotNames (), c.expected) << c.name;
        // The pad dropped on gets selected, but only if something was loaded; otherwise the
        // selection stays on pad 0.
        EXPECT_EQ (f.row ().getSelectedPad (), c.expected.empty () ? &f.pad (0) : &target) << c.name;
    }

    EXPECT_TRUE (f.pad (0).isInterestedInFileDrag (twenty));
    // A text file and a folder named like a sample are turned down while still being dragged,
    // before any drop.
    EXPECT_FALSE (f.pad (0).isInterestedInFileDrag ({ readme.getFullPathName (), directory.getFullPathName () }));

    // Hovering previews the drop: the highlight covers the pads that would be filled, here 12 to
    // 15, and stops at the end of the row.
    f.pad (12).fileDragEnter (twenty, 5, 5);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (f.pad (i).hasInsertHighlight (), i >= 12) << "pad " << i;
    f.pad (12).fileDragExit (twenty);
    for (int i = 0; i < 16; ++i)
        EXPECT_FALSE (f.pad (i).hasInsertHighlight ());
}

TEST (PadRow, OneDroppedLoopIsOfferedForSlicingAndSliceFillsTheRemainingPads)
{
    PadRowFixture f;
    // Two loops at once: never an offer.
    f.pad (0).filesDropped ({f.drumLoop ("a").getFullPathName (), f.drumLoop ("b").getFullPathName ()}, 1, 1);
    f.waitForPads ({0, 1});
    // Waits for the load first, so that the pause below is spent on whatever might follow it.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return f.pad (0).getSound ()->isLoaded (); }));
    // That no offer comes can only be shown by giving one time to appear.
    test::runMessageLoopFor (1500);
    EXPECT_EQ (f.row ().getSliceAlert (), nullptr);

    // One loop of four hits on pad 14: two slices fit.
    f.pad (14).filesDropped ({f.drumLoop ("loop").getFullPathName ()}, 1, 1);
    // The offer comes some time after the drop, so the limit is generous; the wait ends as soon as
    // the alert exists.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return f.row ().getSliceAlert () != nullptr; }, 20000));
    auto* alert = f.row ().getSliceAlert ();
    EXPECT_EQ (alert->getMessage ().getText (), "There seem to be several distinct sounds in the sample you selected. "
                                                "Do you want to slice them to separate pads?");
    EXPECT_EQ (alert->getDismissButton ().getButtonText (), "Later");
    auto* slice = f.row ().getAlertButton (alert);
    ASSERT_NE (slice, nullptr);
    EXPECT_EQ (slice->getButtonText (), "Slice");
    // Calls the button's hover handler directly, in place of a real pointer. The pads the slices
    // would go to light up: 14 and 15, not their neighbour 13.
    slice->onMouseEnter ();
    EXPECT_TRUE (f.pad (14).hasInsertHighlight ());
    EXPECT_TRUE (f.pad (15).hasInsertHighlight ());
    EXPECT_FALSE (f.pad (13).hasInsertHighlight ());

    slice->triggerClick ();
    // triggerClick works through the message loop, so the alert goes away, and the slices exist,
    // only after the loop has run.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return f.row ().getSliceAlert () == nullptr; }));
    int slicedCount = 0;
    for (const auto& node : f.sounds ())
        if ((bool)node.getProperty (Keys::sliced, false))
        {
            ++slicedCount;
            EXPECT_GE ((int)node[Keys::slot], 14);
            // Slicing takes away the mark that a freshly loaded sample carries.
            EXPECT_FALSE (node.hasProperty (Keys::newSample));
            // An empty or reversed region would leave a pad with nothing to play.
            EXPECT_LT ((int)node[Keys::sampleStart], (int)node[Keys::sampleEnd]);
        }
    EXPECT_EQ (slicedCount, 2) << "regions past pad 16 are dropped";
    // Loops "a" and "b" on pads 0 and 1, and the two slices.
    EXPECT_EQ (f.slotNames ().size (), 4u);
    // The hover highlight must not outlive the button that caused it.
    for (int i = 0; i < 16; ++i)
        EXPECT_FALSE (f.pad (i).hasInsertHighlight ());
}

TEST (PadRow, SlicingOntoTheFactoryKitPlacesWhatFitsNamesEachSliceAndSaysWhatWasLeftOut)
{
    struct Case
    {
        // Counted from zero, while the notices count pads from one: 15 here is "pad 16" in the
        // text.
        int pad;
        std::vector<int> slicedPads;
        // UTF-8 bytes, because of the dash between the pad numbers. The literal below is split
        // right after the dash's last byte; joined, the hex escape would swallow the digits of
        // "16". An empty string means that no notice may appear.
        const char* notice;
    };
    // The loop has four hits; the factory kit fills all sixteen pads.
    const Case cases[] = {
        {15,
         {15},
         "1 of 4 slices was placed on pad 16. The other 3 need free pads: load the sample on an earlier "
         "pad to place every slice."},
        {13,
         {13, 14, 15},
         "3 of 4 slices were placed on pads 14\xe2\x80\x93"
         "16. The other 1 needs a free pad: load "
         "the sample on an earlier pad to place every slice."},
        {4, {4, 5, 6, 7}, ""},
    };
    // Both ways of slicing: the pad row's offer after the load, and the sample viewer's
    // "Slice to Pads" in the parameter panel.
    struct EntryPoint
    {
        const char* name;
        // Receives the fixture instead of capturing it, since each case builds its own.
        std::function<void (PadRowFixture&)> slice;
    };
    const EntryPoint entryPoints[] = {
        {"offer", [] (PadRowFixture& f) { f.row().getAlertButton (f.row().getSliceAlert())->triggerClick(); }},
        {"viewer",
         [] (PadRowFixture& f)
         {
             ASSERT_NE (f.editor->getParameterPanel(), nullptr);
             auto& viewer = f.editor->getParameterPanel()->getOverviewDisplay().getSampleViewer();
             // Points into the vector declared next, so both have to be refreshed together and
             // must outlive the wait below.
             const test::MenuRow* row = nullptr;
             std::vector<test::MenuRow> rows;
             std::unique_ptr<PopupMenu> menu;
             // The entry may be missing or disabled until the viewer is ready for slicing. A
             // menu's rows describe the moment it was built, so each attempt builds a new one.
             ASSERT_TRUE (test::runMessageLoopUntil (
                 [&]
                 {
                     menu = viewer.createContextMenu();
                     rows = menu != nullptr ? test::menuRows (*menu) : std::vector<test::MenuRow>();
                     row = test::findRow (rows, "Slice to Pads");
                     return row != nullptr && row->enabled;
                 },
                 20000));
             // The id belongs to the menu built last, which is why menu and rows are kept after
             // the loop ends.
             menu->handleResult (row->id);
         }},
    };
    for (const auto& entry : entryPoints)
        for (const auto& c : cases)
        {
            const auto where = juce::String (entry.name) + " on pad " + juce::String (c.pad + 1);
            // A new processor and editor for each combination, so neither slices nor notices nor
            // undo steps carry over.
            PadRowFixture f;
            // The fixture's kit folders put the variable back when it ends.
            ::setenv ("KORVEL_INSTALL_DIR", KORVEL_FACTORY_INSTALL_DIR, 1);
            // Created only after the install folder has been set above, so that the factory kit is
            // looked for there.
            KitManager library;
            auto kit = library.defaultKit();
            ASSERT_NE (kit, nullptr);
            ASSERT_TRUE (kit->load());
            auto manifest = kit->createStateStream();
            // The null check comes first and guards the dereference behind it.
            ASSERT_TRUE (manifest != nullptr && f.processor->loadKitState (*manifest, kit));
            f.waitForPads ({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
            // Taken before the loop is dropped: the names the kit's own sounds must keep wherever
            // no slice lands.
            const auto kitNames = f.slotNames();

            f.pad (c.pad).filesDropped ({f.drumLoop ("Loop").getFullPathName()}, 1, 1);
            ASSERT_TRUE (test::runMessageLoopUntil ([&] { return f.row().getSliceAlert() != nullptr; }, 20000))
                << where;
            entry.slice (f);
            // Slicing by either way ends the offer.
            ASSERT_TRUE (test::runMessageLoopUntil ([&] { return f.row().getSliceAlert() == nullptr; })) << where;

            // Starts from the full kit, so the comparison also catches a sound that was lost or
            // renamed on a pad that should be left alone.
            auto expected = kitNames;
            // Slices are numbered from one, whichever pad they start on. For pad 13 the map gets
            // "Loop 1", "Loop 2" and "Loop 3" on 13, 14 and 15, replacing three kit sounds; the
            // fourth hit has no pad left.
            for (size_t k = 0; k < c.slicedPads.size(); ++k)
                expected[c.slicedPads[k]] = "Loop " + juce::String ((int)k + 1);
            EXPECT_EQ (f.slotNames(), expected) << where;
            // The newest undo step is the slicing itself, not one of the changes it consists of.
            EXPECT_EQ (f.processor->getEditHistory().getUndoName(), "Slice Sample") << where;
            // The pads show their slices once the engine has built their sounds.
            EXPECT_TRUE (test::runMessageLoopUntil (
                [&]
                {
                    // The tree was checked above, but the pads show sounds the engine builds
                    // afterwards. The name is compared too, since a pad still holding its kit
                    // sound is not null either.
                    for (auto pad : c.slicedPads)
                        if (auto sound = f.pad (pad).getSound();
                            sound == nullptr || sound->getTree()[Keys::name] != juce::var (expected[pad]))
                            return false;
                    return true;
                }))
                << where;

            auto* notice = f.row().getSliceNotice();
            // No notice counts as empty text, so one comparison covers both outcomes.
            EXPECT_EQ (notice != nullptr ? notice->getMessage().getText() : juce::String(),
                       juce::String (juce::CharPointer_UTF8 (c.notice)))
                << where;
            if (notice != nullptr)
            {
                EXPECT_EQ (notice->getDismissButton().getButtonText(), "OK");
                f.editor->setBounds (0, 0, 920, 350);
                test::saveArtefact (f.editor->createComponentSnapshot (f.editor->getLocalBounds()),
                                    "slice-notice-" + juce::String (entry.name) + "-pad-" + juce::String (c.pad + 1));
                notice->getDismissButton().triggerClick();
                EXPECT_TRUE (test::runMessageLoopUntil ([&] { return f.row().getSliceNotice() == nullptr; })) << where;
            }
        }
}

TEST (PadRow, ChooserLoadsTheChosenFileAndRemembersItsFolder)
{
    PadRowFixture f;
    const auto file = f.shortSample ("snare");
    juce::String title, patterns;
    auto saved = PadRow::sampleChooser ();
    PadRow::sampleChooser () =
        [&] (const juce::String& t, const juce::File&, const juce::String& p, std::function<void (juce::File)> done)
    {
        // Answers at once, before the call returns, as if the user had picked the file
        // immediately.
        title = t;
        patterns = p;
        done (file);
    };
    // Moves the volume off its default first; otherwise the later check would pass even if loading
    // reset nothing.
    f.processor->getParameterState ().getParameter ("4:volume")->setValueNotifyingHost (0.1f);
    f.row ().choosePadSample (f.pad (4));
    PadRow::sampleChooser () = saved;

    EXPECT_EQ (title, "Select sample");
    // Exactly the formats the program decodes.
    auto offered = juce::StringArray::fromTokens (patterns, ";", {});
    // Sorted, so the order in which the formats are offered doesn't matter, only the set.
    offered.sort (true);
    EXPECT_EQ (offered.joinIntoString (";"), "*.aif;*.aiff;*.bwf;*.flac;*.mp3;*.ogg;*.wav");
    // The choice was answered at once, but the node appears in the tree only after the file has
    // loaded.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return f.sounds().getNumChildren() > 0; }));
    EXPECT_EQ (f.slotNames (), (std::map<int, juce::String>{{4, "snare"}}));
    EXPECT_TRUE ((bool)f.sounds ().getChild (0)[Keys::newSample]);
    auto* volume = f.processor->getParameterState ().getParameter ("4:volume");
    EXPECT_EQ (volume->getValue (), volume->getDefaultValue ()) << "a new sample starts from defaults";
    // The folder is remembered, not the file.
    EXPECT_EQ (f.processor->getSettings ()->getValue ("LastSampleDir"), f.folder.getFullPathName ());
    EXPECT_EQ (f.row ().getSelectedPad (), &f.pad (4));
}

//==============================================================================
TEST (PadRow, DragsCopySwapAndMovePadsInTheTree)
{
    // Where in the target cell the pad is let go. The middle drops onto that pad, while either
    // edge inserts before or after it.
    enum Where
    {
        middle,
        leftEdge,
        rightEdge
    };
    struct Case
    {
        const char* name;
        int from;
        int onto;
        Where where;
        bool ctrl;
        std::map<int, juce::String> expected;
        // The pad expected to be selected afterwards; -1 leaves the selection unchecked, for the
        // drags that change nothing.
        int selected;
    };
    const std::map<int, juce::String> start{{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}, {4, "e"}, {5, "f"}};
    // An insert closes the gap it leaves. Moving 1 before 5 takes "b" out, shifts c, d and e down
    // from 2, 3 and 4 to 1, 2 and 3, and puts "b" at 4, just in front of "f". Dropping 2 after 1
    // aims at the place it already has, so nothing moves.
    const Case cases[] = {
        {"ctrl copies 1 onto 4", 1, 4, middle, true, {{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}, {4, "b"}, {5, "f"}}, 4},
        {"ctrl copies onto an empty pad",
         0,
         9,
         middle,
         true,
         {{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}, {4, "e"}, {5, "f"}, {9, "a"}},
         9},
        {"ctrl onto itself does nothing", 0, 0, middle, true, start, -1},
        {"swap 0 and 3", 0, 3, middle, false, {{0, "d"}, {1, "b"}, {2, "c"}, {3, "a"}, {4, "e"}, {5, "f"}}, 3},
        {"onto an empty pad moves it there",
         2,
         10,
         middle,
         false,
         {{0, "a"}, {1, "b"}, {3, "d"}, {4, "e"}, {5, "f"}, {10, "c"}},
         10},
        {"1 before 5 shifts 2 to 4 down",
         1,
         5,
         leftEdge,
         false,
         {{0, "a"}, {1, "c"}, {2, "d"}, {3, "e"}, {4, "b"}, {5, "f"}},
         4},
        {"4 before 1 shifts 1 to 3 up",
         4,
         1,
         leftEdge,
         false,
         {{0, "a"}, {1, "e"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "f"}},
         1},
        {"5 after 5 stays", 5, 5, rightEdge, false, start, -1},
        {"2 after 1 stays", 2, 1, rightEdge, false, start, -1},
    };
    for (const auto& c : cases)
    {
        PadRowFixture f;
        for (const auto& [slot, name] : start)
            f.addSound (slot, name);
        f.waitForPads ({0, 1, 2, 3, 4, 5});
        auto& row = f.row ();
        auto& dragged = f.pad (c.from);
        const auto cell = row.getPad (c.onto)->getBounds ();
        // Two pixels inside the cell is near enough to count as its edge and still belongs to this
        // pad, not to its neighbour.
        const auto x = c.where == middle     ? cell.getCentreX ()
                       : c.where == leftEdge ? cell.getX () + 2
                                             : cell.getRight () - 2;
        const auto inRow = juce::Point<float> ((float)x, (float)cell.getCentreY () + 6.0f);
        // JUCE's command modifier is Ctrl on Windows and Linux and Cmd on macOS.
        const auto mods = c.ctrl ? juce::ModifierKeys::commandModifier : 0;
        // The global modifier state is set to match the events below, so code gets the same answer
        // whether it asks the event or the static.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (mods | juce::ModifierKeys::leftButtonModifier);

        dragged.mouseDown (test::mouseEventOn (dragged, centreOf (dragged),
                                               juce::ModifierKeys (mods | juce::ModifierKeys::leftButtonModifier)));
        // An event carries its position relative to the component that receives it. The dragged
        // pad gets the whole gesture, so the drop point is converted from the row's coordinates to
        // the pad's, and may lie far outside it.
        auto drag = test::mouseEventOn (dragged, dragged.getLocalPoint (&row, inRow),
                                        juce::ModifierKeys (mods | juce::ModifierKeys::leftButtonModifier));
        // Rebuilt so that the mouse-down position stays at the pad's centre while the current
        // position is over the target; the drag distance is the difference between the two.
        dragged.mouseDrag (juce::MouseEvent (drag.source, drag.position, drag.mods, drag.pressure, 0, 0, 0, 0, &dragged,
                                             &dragged, drag.eventTime, centreOf (dragged), drag.mouseDownTime, 1,
                                             false));
        // The two markers exclude each other: an edge shows the insert line, and a plain drag onto
        // the middle shows the placeholder. The line shows even where the drop will change
        // nothing, and a copy with Ctrl shows no placeholder.
        EXPECT_EQ (row.getInsertIndicator ().isVisible (), c.where != middle) << c.name;
        EXPECT_EQ (row.getPlaceholder ().isVisible (), c.where == middle && !c.ctrl) << c.name;
        // The left button is gone from the modifiers at this point, as it is when a real button is
        // released.
        dragged.mouseUp (test::mouseEventOn (dragged, dragged.getLocalPoint (&row, inRow), juce::ModifierKeys (mods)));
        juce::ModifierKeys::currentModifiers = {};

        // Read without running the message loop: the tree has to be rearranged by the time the
        // mouse-up returns.
        EXPECT_EQ (f.slotNames (), c.expected) << c.name;
        if (c.selected >= 0)
        {
            EXPECT_EQ (row.getSelectedPad (), row.getPad (c.selected)) << c.name;
        }
        EXPECT_EQ (row.getReorderAlert (), nullptr) << c.name << ": pads that never played need no notice";
        EXPECT_FALSE (row.getPlaceholder ().isVisible ());
        EXPECT_FALSE (row.getInsertIndicator ().isVisible ());
    }
}

TEST (PadRow, SwappingAPlayedPadShowsTheNoticeWithItsBadgeAndUndoRestores)
{
    PadRowFixture f;
    // Marked as played. Only this makes the swap worth a notice; the same move between unplayed
    // pads shows none, as the drag cases above check.
    f.addSound (0, "a", true);
    f.addSound (3, "d");
    f.waitForPads ({0, 3});
    auto& row = f.row ();
    auto& dragged = f.pad (0);
    const auto target = row.getPad (3)->getBounds ().getCentre ().toFloat ();
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::leftButtonModifier;
    dragged.mouseDown (test::mouseEventOn (dragged, centreOf (dragged), juce::ModifierKeys::leftButtonModifier));
    const auto at = dragged.getLocalPoint (&row, target);
    // Built in full to give the mouse-down position separately, as a drag needs it.
    dragged.mouseDrag (juce::MouseEvent (juce::Desktop::getInstance ().getMainMouseSource (), at,
                                         juce::ModifierKeys::leftButtonModifier, 0, 0, 0, 0, 0, &dragged, &dragged,
                                         juce::Time::getCurrentTime (), centreOf (dragged),
                                         juce::Time::getCurrentTime (), 1, false));
    dragged.mouseUp (test::mouseEventOn (dragged, at));
    juce::ModifierKeys::currentModifiers = {};

    EXPECT_EQ (f.slotNames (), (std::map<int, juce::String>{{0, "d"}, {3, "a"}}));
    auto* alert = row.getReorderAlert ();
    ASSERT_NE (alert, nullptr);
    EXPECT_TRUE (alert->getMessage ().getText ().startsWith ("Moving pads changes their notes / outputs."));
    ASSERT_EQ (row.getBadges ().size (), 1u) << "only the played pad gets a badge";
    const auto& badge = *row.getBadges ().front ();
    // The badge sits on pad 3, where the sound is now, and remembers slot 0, where it came from.
    EXPECT_EQ (badge.getOldIndex (), 0);
    const auto cell = row.getPad (3)->getBounds ();
    // The badge is inset by 3 px at the left, the right and the bottom: it is 6 px narrower than
    // the pad, and starts 20 px above its lower edge with a height of 17.
    EXPECT_EQ (badge.getBounds (),
               juce::Rectangle<int> (cell.getX () + 3, cell.getBottom () - 20, cell.getWidth () - 6, 17));
    EXPECT_FALSE (f.pad (3).getMuteButton ().isVisible ()) << "the badge covers mute and solo";
    EXPECT_TRUE (
        f.processor->getStateTree ().getChildWithName (Keys::viewState).hasProperty (Keys::indexChangedOverlayObject));

    // A reopened editor shows the notice again.
    f.editor.reset ();
    // The old editor was destroyed just before. The references to its row, pads, alert and badge
    // are dangling from here on, so the rest goes through the new editor each time.
    f.editor = std::make_unique<AudioProcessorEditor> (*f.processor);
    EXPECT_NE (f.editor->getPadRow ().getReorderAlert (), nullptr);
    // The new editor can only have this from the processor's state, since the old one's components
    // are gone.
    EXPECT_EQ (f.editor->getPadRow ().getBadges ().size (), 1u);

    auto* undo = f.editor->getPadRow ().getAlertButton (f.editor->getPadRow ().getReorderAlert ());
    ASSERT_NE (undo, nullptr);
    EXPECT_EQ (undo->getButtonText (), "Undo");
    undo->triggerClick ();
    // The click is handled in the message loop, and the notice's disappearance tells that undo has
    // run.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return f.editor->getPadRow ().getReorderAlert () == nullptr; }));
    EXPECT_EQ (f.slotNames (), (std::map<int, juce::String>{{0, "a"}, {3, "d"}}));
    EXPECT_TRUE (f.editor->getPadRow ().getBadges ().empty ());
    // The stored mark must go as well, or the next editor to open would show the notice again.
    EXPECT_FALSE (
        f.processor->getStateTree ().getChildWithName (Keys::viewState).hasProperty (Keys::indexChangedOverlayObject));
}

//==============================================================================
TEST (PadRow, GroupMenusListTickAndToggle)
{
    PadRowFixture f;
    for (int slot : {0, 2, 5})
        f.addSound (slot, "p" + juce::String (slot));
    f.waitForPads ({0, 2, 5});
    // A handle to the pad's node in the tree, so the groups created below belong to the real state
    // and later menu choices show up in them.
    auto node = f.pad (2).getSoundNode ();
    auto trigger = node.getOrCreateChildWithName (Keys::triggerGroup, nullptr);
    auto choke = node.getOrCreateChildWithName (Keys::chokeGroup, nullptr);

    // The flag tells whether the pad's own entry is listed: left out for the trigger group,
    // present for the choke group.
    auto rowsOf = [&] (juce::ValueTree group, bool self)
    {
        PopupMenu menu;
        f.pad (2).populateGroupMenu (menu, group, self);
        return test::menuRows (menu);
    };
    // Builds a menu of its own for each choice, because the ids and ticks have to match the group
    // as it is now. The found row points into the local vector, which therefore has to live until
    // the choice is handled.
    auto choose = [&] (juce::ValueTree group, bool self, const juce::String& text)
    {
        PopupMenu menu;
        f.pad (2).populateGroupMenu (menu, group, self);
        const auto rows = test::menuRows (menu);
        const auto* row = test::findRow (rows, text);
        ASSERT_NE (row, nullptr) << text;
        menu.handleResult (row->id);
    };
    auto members = [] (const juce::ValueTree& group)
    {
        std::vector<int> slots;
        for (const auto& item : group)
            slots.push_back (item[Keys::index]);
        // Sorted, so the expected lists don't depend on the order in which members were added.
        std::sort (slots.begin (), slots.end ());
        return slots;
    };

    // Entries show pads counted from one, whereas the groups store them from zero: "6: p5" stands
    // for member 5. Only pads that hold a sound are listed.
    EXPECT_EQ (test::rowTexts (rowsOf (trigger, false)), "All|---|1: p0|6: p5");
    EXPECT_EQ (test::rowTexts (rowsOf (choke, true)), "All|---|1: p0|3: p2|6: p5");

    struct Step
    {
        const char* choice;
        std::vector<int> after;
        bool allTicked;
    };
    // "All" is a state and not a member: its tick follows from every listed pad being in the
    // group. Adding 5 back to {0} ticks it without "All" being chosen, and choosing it while
    // ticked empties the group.
    const Step steps[] = {{"1: p0", {0}, false},
                          {"All", {0, 5}, true},
                          {"6: p5", {0}, false},
                          {"6: p5", {0, 5}, true},
                          {"All", {}, false}};
    for (const auto& step : steps)
    {
        choose (trigger, false, step.choice);
        EXPECT_EQ (members (trigger), step.after) << step.choice;
        EXPECT_EQ (test::findRow (rowsOf (trigger, false), "All")->ticked, step.allTicked) << step.choice;
    }

    // In the choke menu "All" keeps the pad itself.
    choose (choke, true, "All");
    EXPECT_EQ (members (choke), (std::vector<int>{0, 2, 5}));
    // A second "All" empties the group except for pad 2, whose own membership survives.
    choose (choke, true, "All");
    EXPECT_EQ (members (choke), (std::vector<int>{2}));
}

TEST (PadRow, ContextMenusOfEmptyAndOccupiedPads)
{
    PadRowFixture f;
    f.addSound (1, "kick");
    f.waitForPads ({1});

    const auto empty = test::menuRows (*f.pad (0).createContextMenu ());
    EXPECT_EQ (test::rowTexts (empty),
               "Load Sample...|Browse Sample|---|Map General MIDI");
    const auto* browserRow = test::findRow (empty, "Browse Sample > ");
    ASSERT_NE (browserRow, nullptr) << "the directory browser fills the submenu";
    EXPECT_TRUE (browserRow->enabled);

    // Kept as text, so that even an empty group node added while the menu is being built would
    // show up as a difference.
    const auto treeBefore = f.pad (1).getSoundNode ().toXmlString ();
    auto menu = f.pad (1).createContextMenu ();
    const auto full = test::menuRows (*menu);
    EXPECT_EQ (test::rowTexts (full),
               "Load Sample...|Browse Sample|Add Layer...|Clear|Rename...|Show File...|---|Trigger|Choke|---|Map General MIDI");
    EXPECT_TRUE (test::findRow (full, "Show File...")->enabled);
    EXPECT_EQ (f.pad (1).getSoundNode ().toXmlString (), treeBefore) << "building the menu leaves the tree alone";
    // Each choice below starts from a new menu, since the one before may have changed what the
    // menu shows.
    menu = f.pad (1).createContextMenu ();
    menu->handleResult (test::findRow (test::menuRows (*menu), "Trigger > All")->id);
    EXPECT_EQ (f.pad (1).getSoundNode ().getChildWithName (Keys::triggerGroup).getNumChildren (), 0)
        << "no other pads to add";
    menu = f.pad (1).createContextMenu ();
    // The label counts from one, so "2: kick" is this very pad: the choke menu lists the pad
    // itself.
    menu->handleResult (test::findRow (test::menuRows (*menu), "Choke > 2: kick")->id);
    EXPECT_EQ (f.pad (1).getSoundNode ().getChildWithName (Keys::chokeGroup).getNumChildren (), 1)
        << "the first choice adds the group to the pad";

    juce::File revealed;
    auto saved = PadComponent::revealFile ();
    // Replaces the call that would open the system's file manager, and records the file instead.
    // It is restored below, before the local it writes to goes away.
    PadComponent::revealFile () = [&] (const juce::File& file) { revealed = file; };
    menu = f.pad (1).createContextMenu ();
    menu->handleResult (test::findRow (test::menuRows (*menu), "Show File...")->id);
    PadComponent::revealFile () = saved;
    EXPECT_EQ (revealed, f.shortSample ("kick"));

    // Set away from the default, so that the check after "Clear" shows a real reset.
    f.processor->getParameterState ().getParameter ("1:volume")->setValueNotifyingHost (0.2f);
    menu = f.pad (1).createContextMenu ();
    menu->handleResult (test::findRow (test::menuRows (*menu), "Clear")->id);
    EXPECT_TRUE (f.slotNames ().empty ());
    auto* volume = f.processor->getParameterState ().getParameter ("1:volume");
    EXPECT_EQ (volume->getValue (), volume->getDefaultValue ());
}

// Choices act on the processor's mapping in the state tree, so the effect of one pad's choice is
// visible in another pad's menu.
TEST (PadRow, GeneralMidiMenuMapsOneNotePerPad)
{
    PadRowFixture f;
    f.addSound (0, "kick");
    f.addSound (1, "snare");
    f.waitForPads ({0, 1});
    auto gmRows = [&] (int pad)
    {
        PopupMenu menu;
        f.pad (pad).populateGMMenu (menu);
        return test::menuRows (menu);
    };
    auto choose = [&] (int pad, int note)
    {
        PopupMenu menu;
        f.pad (pad).populateGMMenu (menu);
        const auto rows = test::menuRows (menu);
        // The rows run upward from note 35 without gaps, so a note's row is the note less 35: 36
        // is row 1 and 38 is row 3. Only notes 35 to 83 are valid here.
        menu.handleResult (rows[(size_t)(note - 35)].id);
    };
    // Gathers every entry for the pad, so a second note left behind by an earlier choice would be
    // seen.
    auto notesOf = [&] (int pad)
    {
        std::vector<int> notes;
        const auto map = f.processor->getStateTree ()
                             .getChildWithName (Keys::generalMidiMapping)
                             .getChildWithName (Keys::triggerMap);
        for (const auto& item : map)
            if ((int)item[Keys::slot] == pad)
                notes.push_back (item[Keys::midiNote]);
        return notes;
    };

    const auto rows = gmRows (0);
    // Notes 35 to 83 inclusive: 83 - 35 + 1 = 49 rows, which puts 82 and 83 at indices 47 and 48.
    ASSERT_EQ (rows.size (), 49u);
    EXPECT_EQ (rows.front ().text, "35: " + generalMidiDrumName (35) + " (" + noteNameForHost (35) + ")");
    EXPECT_TRUE (rows[47].text.startsWith ("82: Shaker"));
    EXPECT_TRUE (rows[48].text.startsWith ("83: Bell"));

    choose (0, 36);
    EXPECT_EQ (notesOf (0), std::vector<int>{36});
    EXPECT_TRUE (gmRows (0)[1].ticked);
    // Row 1 is note 36 in both menus. Pad 0 holds it now, so pad 1 is not allowed to take it.
    EXPECT_FALSE (gmRows (1)[1].enabled) << "a note of another pad is disabled";
    choose (0, 38);
    EXPECT_EQ (notesOf (0), std::vector<int>{38}) << "one note per pad";
    choose (0, 38);
    EXPECT_TRUE (notesOf (0).empty ()) << "choosing the ticked note removes it";
}

TEST (PadRow, RenameEditsTheNameInTheTree)
{
    PadRowFixture f;
    f.addSound (3, "kick");
    f.waitForPads ({3});
    f.pad (3).showNameEditor ();
    auto* editor = f.pad (3).getNameEditor ();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText (), "kick");
    EXPECT_EQ (editor->getHighlightedRegion ().getLength (), 4) << "all text selected";
    // With true, the text editor reports the change as if it had been typed. The tree follows each
    // edit directly, before Return is pressed.
    editor->setText ("Deep Kick", true);
    EXPECT_EQ (f.slotNames ()[3], "Deep Kick");
    // The label catches up through the message loop, hence the wait here but not for the tree.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return f.pad (3).getNameLabel ().getText () == "Deep Kick"; }, 1000));
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return f.pad (3).getNameEditor () == nullptr; }, 1000))
        << "Return closes the editor";

    // No sound means no node whose name could be changed, so asking for the editor does nothing.
    f.pad (9).showNameEditor ();
    EXPECT_EQ (f.pad (9).getNameEditor (), nullptr) << "an empty pad has no name to edit";
}

} // namespace
namespace
{
/** MPEG-1 layer III frames of silence (mono, 44.1 kHz, 128 kbit/s): headers over zero side
    information and no main data. No encoder writes MP3 here; this is enough to decode. */
void writeSilentMp3 (const juce::File& file, int numFrames)
{
    // Integer division drops the fraction: 18432000 / 44100 is 417.96, so each frame takes 417
    // bytes and the next header must start exactly there.
    constexpr int frameBytes = 144 * 128000 / 44100;
    // Zero-filled, so everything but the headers written below is already the silence that is
    // wanted.
    juce::MemoryBlock bytes ((size_t)(frameBytes * numFrames), true);
    for (int i = 0; i < numFrames; ++i)
    {
        const juce::uint8 header[] = {0xff, 0xfb, 0x90, 0xc0};
        bytes.copyFrom (header, i * frameBytes, 4);
    }
    file.replaceWithData (bytes.getData(), bytes.getSize());
}
} // namespace

TEST (PadRow, AFailedLoadLeavesThePadAsItWasAndSaysWhy)
{
    PadRowFixture f;
    f.addSound (2, "kick");
    f.waitForPads ({2});
    // Waits for the load to finish, so that nothing from it can still change the node after the
    // copy below is taken.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return f.pad (2).getSound()->isLoadCompleted(); }));
    auto node = f.sounds().getChildWithProperty (Keys::slot, 2);
    // Trims that a fresh load would not leave, both within the sample's 4410 frames. If a failed
    // load reset the pad, they would be lost and the comparison would show it.
    node.setProperty (Keys::sampleStart, 100, nullptr);
    node.setProperty (Keys::sampleEnd, 3000, nullptr);
    auto* volume = f.processor->getParameterState().getParameter ("2:volume");
    volume->setValueNotifyingHost (0.25f);
    // A deep copy. The node itself is a handle to the live data and would change along with it.
    const auto before = node.createCopy();
    // Kept to compare identity later: the pad must hold the very same sound, not an equal one
    // loaded again.
    const auto sound = f.pad (2).getSound();

    f.folder.getChildFile ("text.wav").replaceWithText ("Not audio, just a text file with a .wav name.");
    f.folder.getChildFile ("empty.wav").create();
    f.folder.getChildFile ("folder.wav").createDirectory();
    const auto locked = f.folder.getChildFile ("locked.wav");
    test::writeAudioFile (locked, test::makeDecayingSine (1, 4410, 44100.0), 44100.0, 16);
    ::chmod (locked.getFullPathName().toRawUTF8(), 0);
    // A fixed seed gives the same bytes on each run.
    juce::Random random (3);
    juce::MemoryBlock noise (4000);
    // The mask clears the top bit, so no byte exceeds 0x7f, while an MPEG frame starts with a byte
    // of 0xff.
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char)(random.nextInt (255) & 0x7f); // no MPEG frame sync in it
    f.folder.getChildFile ("noise.mp3").replaceWithData (noise.getData(), noise.getSize());

    struct Case
    {
        const char* file;
        const char* reason;
    };
    std::vector<Case> cases{{"text.wav", "not an audio file"},
                            {"empty.wav", "the file is empty"},
                            {"folder.wav", "it is a folder, not a file"},
                            {"noise.mp3", "not an audio file"}};
    // If the file opens in spite of its permissions, loading it would succeed, so the case is
    // added only where opening fails.
    if (locked.createInputStream() == nullptr) // root reads anything
        cases.push_back ({"locked.wav", "the file could not be read"});

    for (const auto& c : cases)
    {
        const auto file = f.folder.getChildFile (c.file);
        f.row().loadSample (f.pad (2), SampleSource (file), file.getFileNameWithoutExtension(), true);
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return f.row().getLoadFailureAlert() != nullptr; })) << c.file;
        const auto text = f.row().getLoadFailureAlert()->getMessage().getText();
        // The message names the sample by its file name without the extension, in quotes.
        EXPECT_TRUE (text.contains ("\"" + file.getFileNameWithoutExtension() + "\"")) << text;
        EXPECT_TRUE (text.contains (c.reason)) << c.file << ": " << text;
        // Compares pointers, not text. That works because each case comes from this same vector,
        // and it saves the picture for the first case alone.
        if (c.file == cases.front ().file)
            test::saveArtefact (f.editor->createComponentSnapshot (f.editor->getLocalBounds ()), "PadRowLoadFailure");

        // Name, sample, trims and parameters as they were; the sound is the same object.
        const auto now = f.sounds().getChildWithProperty (Keys::slot, 2);
        EXPECT_TRUE (now.isEquivalentTo (before)) << c.file << "\n" << now.toXmlString();
        // The failed sample must not leave a second node behind for the same pad or another one.
        EXPECT_EQ (f.sounds().getNumChildren(), 1) << c.file;
        EXPECT_EQ (f.pad (2).getSound(), sound) << c.file;
        EXPECT_FLOAT_EQ (volume->getValue(), 0.25f) << c.file;

        // Dismissed in each round; otherwise the next case's wait would find this alert and read
        // the old reason.
        f.row().getLoadFailureAlert()->getDismissButton().triggerClick();
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return f.row().getLoadFailureAlert() == nullptr; })) << c.file;
    }
    ::chmod (locked.getFullPathName().toRawUTF8(), 0600);

    // An MP3 decodes, and replaces the pad once it has.
    const auto mp3 = f.folder.getChildFile ("tone.mp3");
    writeSilentMp3 (mp3, 40);
    f.row().loadSample (f.pad (2), SampleSource (mp3), "tone", false);
    // The tree and the pad change at different moments, so both are awaited. The old sound stays
    // on the pad until the new file has proved readable.
    ASSERT_TRUE (test::runMessageLoopUntil (
        [&] {
            return f.slotNames() == std::map<int, juce::String>{{2, "tone"}} && f.pad (2).getSound() != sound;
        }));
    EXPECT_EQ (f.row().getLoadFailureAlert(), nullptr);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return f.pad (2).getSound()->isLoaded(); }));
    // A frame of this format decodes to 1152 samples, so 40 frames make 46080. The bound of 39
    // frames, 44928, leaves room for a decoder that gives up one of them.
    EXPECT_GE (f.pad (2).getSound()->getLengthInSamples(), 39 * 1152);
    // The volume was 0.25 through all the failed loads; only a load that succeeds resets it.
    EXPECT_EQ (volume->getValue(), volume->getDefaultValue()) << "a new sample starts from defaults";
}

} // namespace korvel
