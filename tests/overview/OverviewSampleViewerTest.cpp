// The sample viewer: its pixel mapping, trims by dragging (snapped or not), slice
// selection, the context menu's reverse and "Slice to Pads", and paging through real folders.

#include "overview/OverviewSampleViewer.h"
#include "OverviewFixture.h"
#include "analysis/SliceHints.h"
#include "editor/AudioProcessorEditor.h"
#include "editor/EditorFixture.h"
#include "editor/LookAndFeel.h"
#include "editor/PopupMenu.h"
#include "overview/DirectoryTraversingSampleSearchJob.h"
#include "overview/OSDLookAndFeel.h"
#include "overview/SampledSoundThumbnail.h"
#include "support/ComponentEvents.h"

#include <cmath>

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;

/** A 100 Hz sine: zero crossings every 240 frames. */
juce::AudioBuffer<float> sine (int frames)
{
    juce::AudioBuffer<float> buffer (1, frames);
    for (int i = 0; i < frames; ++i)
        buffer.setSample (0, i, 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * i / rate));
    return buffer;
}

class OverviewSampleViewerTest : public test::OverviewFixture
{
protected:
    std::unique_ptr<OverviewSampleViewer> makeViewer (const std::shared_ptr<SampledSound>& sound, int width = 408)
    {
        auto viewer = std::make_unique<OverviewSampleViewer> (*processor);
        viewer->setSize (width, 100);
        viewer->setSound (sound);
        return viewer;
    }

    void press (juce::Component& c, int x, juce::ModifierKeys mods = {})
    {
        c.mouseDown (
            test::mouseEventOn (c, {(float)x, 50.0f}, mods.withFlags (juce::ModifierKeys::leftButtonModifier)));
    }
    void drag (juce::Component& c, int x, juce::ModifierKeys mods = {})
    {
        c.mouseDrag (
            test::mouseEventOn (c, {(float)x, 50.0f}, mods.withFlags (juce::ModifierKeys::leftButtonModifier)));
    }
    void release (juce::Component& c, int x) { c.mouseUp (test::mouseEventOn (c, {(float)x, 50.0f})); }

    static std::pair<int, int> trims (const SampledSound& s)
    {
        return {s.getTrimRange ().start, s.getTrimRange ().end};
    }

    static void runMenuItem (PopupMenu& menu, const juce::String& text)
    {
        for (auto& item : menu.getItems ())
            if (item->getItem ().text == text)
            {
                ASSERT_TRUE (item->getItem ().isEnabled) << text;
                item->action ();
                return;
            }
        FAIL () << "no item " << text;
    }

    void TearDown () override { test::runMessageLoopFor (50); }
};
} // namespace

TEST_F (OverviewSampleViewerTest, PixelsAndSamplesMapThroughTheInsetWaveformArea)
{
    auto sound = addPad (0, sine (40000), rate);
    auto viewer = makeViewer (sound); // W = 400
    const struct
    {
        int x, sample;
    } cases[] = {{3, -1}, {4, 0}, {5, 100}, {204, 20000}, {403, 39900}, {404, -1}};
    for (const auto& c : cases)
        EXPECT_EQ (viewer->sampleForPixel (c.x), c.sample) << c.x;
    for (int s : {0, 100, 20000, 40000})
        EXPECT_DOUBLE_EQ (viewer->pixelForSample (s), 4.0 + s / 100.0) << s;
}

TEST_F (OverviewSampleViewerTest, DraggingTheWaveformTrimsToZeroCrossingsUnlessShiftIsHeld)
{
    auto sound = addPad (0, sine (48000), rate);
    auto viewer = makeViewer (sound, 308); // 160 frames per pixel, crossings every 240
    int changes = 0, auditions = 0;
    viewer->trimsChanged.connect (viewer.get (), [&] { ++changes; });
    viewer->auditionRequested.connect (viewer.get (), [&] { ++auditions; });

    // Pixel 80 is frame 12160, between the crossings at 12000 and 12240: the nearer one
    // is ahead, and the trim lands on the last frame before it. Pixel 30 is frame 4160,
    // nearer the crossing at 4080 behind it.
    press (*viewer, 80);
    drag (*viewer, 30);
    EXPECT_EQ (trims (*sound), std::make_pair (4080, 12239));
    EXPECT_EQ (changes, 0);
    release (*viewer, 30);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (auditions, 1);
    EXPECT_FALSE (sound->isSliced ());

    press (*viewer, 80, juce::ModifierKeys::shiftModifier);
    drag (*viewer, 130, juce::ModifierKeys::shiftModifier);
    release (*viewer, 130);
    EXPECT_EQ (trims (*sound), std::make_pair (12160, 20160));
}

TEST_F (OverviewSampleViewerTest, HandlesDraggedPastEachOtherPushTheOtherAlong)
{
    auto sound = addPad (0, sine (48000), rate, {{Keys::sampleStart, 12000}, {Keys::sampleEnd, 24000}});
    auto viewer = makeViewer (sound);
    auto& start = viewer->getStartHandle ();
    auto& end = viewer->getEndHandle ();
    int changes = 0;
    viewer->trimsChanged.connect (viewer.get (), [&] { ++changes; });

    // The start handle dragged to pixel 304 (frame 36000, a crossing) pushes the end along.
    const auto toHandle = [&] (TrimHandle& h, int x) { return x - h.getX (); };
    start.mouseDown (test::mouseEventOn (start, {1.0f, 10.0f}));
    start.mouseDrag (test::mouseEventOn (start, {(float)toHandle (start, 304), 10.0f}));
    EXPECT_EQ (start.getPosition (), 36000);
    EXPECT_EQ (end.getPosition (), 36000);
    start.mouseUp (test::mouseEventOn (start, {(float)toHandle (start, 304), 10.0f}));
    EXPECT_EQ (trims (*sound), std::make_pair (36000, 36000));
    EXPECT_EQ (changes, 1);

    // On one spot, the handle whose flag is under the mouse comes to the front.
    for (const auto& [x, front] : {std::pair{300, &end}, std::pair{309, &start}})
    {
        viewer->mouseMove (test::mouseEventOn (*viewer, {(float)x, 10.0f}));
        auto* back = front == &end ? &start : &end;
        EXPECT_GT (viewer->getIndexOfChildComponent (front), viewer->getIndexOfChildComponent (back)) << x;
    }

    // The end handle dragged before it pushes the start back; Shift takes the exact frame.
    end.mouseDown (test::mouseEventOn (end, {7.0f, 10.0f}));
    end.mouseDrag (test::mouseEventOn (end, {(float)toHandle (end, 105), 10.0f}, juce::ModifierKeys::shiftModifier));
    end.mouseUp (test::mouseEventOn (end, {(float)toHandle (end, 105), 10.0f}));
    EXPECT_EQ (trims (*sound), std::make_pair (12120, 12120));
}

TEST_F (OverviewSampleViewerTest, ADraggedHandleStaysShownWithItsLineAndPosition)
{
    // Two seconds at 48 kHz over 400 pixels: 240 frames a pixel; Shift drags to exact frames.
    auto sound = addPad (0, sine (96000), rate);
    auto viewer = makeViewer (sound);
    LookAndFeel looks; // the editor's, which colours the handles
    viewer->setLookAndFeel (&looks);
    viewer->setThumbnail (std::make_shared<SampledSoundThumbnail> (sound, 400, false));
    viewer->mouseEnter (test::mouseEventOn (*viewer, {200.0f, 50.0f}));
    auto& start = viewer->getStartHandle ();
    auto& end = viewer->getEndHandle ();
    ASSERT_TRUE (start.isVisible ());
    const auto shift = juce::ModifierKeys::shiftModifier;

    const struct
    {
        TrimHandle* handle;
        int x;
        const char* readout;
    } cases[] = {{&start, 54, "250 ms"}, {&start, 4, "0 ms"}, {&end, 304, "1.500 s"}, {&end, 399, "1.975 s"}};
    for (const auto& c : cases)
    {
        auto& handle = *c.handle;
        const auto line = (float)TrimHandle::lineOffset (handle.getKind ());
        handle.mouseDown (test::mouseEventOn (handle, {line, 10.0f}));
        handle.mouseDrag (test::mouseEventOn (handle, {(float)(c.x - handle.getX ()), 10.0f}, shift));
        EXPECT_TRUE (start.isVisible () && end.isVisible ()) << c.readout << ": both handles stay while one is dragged";
        EXPECT_EQ (handle.getX () + TrimHandle::lineOffset (handle.getKind ()), c.x) << c.readout;
        EXPECT_EQ (viewer->getDragReadout (), c.readout);
        const auto box = viewer->dragReadoutBounds ();
        EXPECT_TRUE (viewer->getLocalBounds ().contains (box)) << c.readout << ": " << box.toString ();
        EXPECT_FALSE (box.intersects (handle.getBounds ())) << c.readout << ": the readout leaves the line free";

        const auto picture = viewer->createComponentSnapshot (viewer->getLocalBounds ());
        EXPECT_EQ (picture.getPixelAt (c.x, 60).withAlpha (1.0f), OverviewColours::accent) << c.readout << ": the line";
        if (c.x == 304)
        {
            EXPECT_TRUE (test::saveArtefact (picture, "trim-handle-dragged"));
        }
        handle.mouseUp (test::mouseEventOn (handle, {(float)(c.x - handle.getX ()), 10.0f}));
        EXPECT_EQ (viewer->getDragReadout (), "") << c.readout;
    }
    EXPECT_EQ (trims (*sound), std::make_pair (0, 94800));
    viewer->setLookAndFeel (nullptr);
}

TEST_F (OverviewSampleViewerTest, EndHandleOnADetectedHitMarksTheSoundSliced)
{
    auto sound = addPad (0, sine (48000), rate, {{Keys::sampleEnd, 24000}});
    // The sound refers to its hints weakly; their owner here is the test.
    const auto hints = std::make_shared<SliceHints> (std::vector<int>{6000, 30000}, 48000);
    sound->attachSliceHints (hints);
    auto viewer = makeViewer (sound); // 120 frames per pixel: the hit at 30000 is pixel 254
    auto& end = viewer->getEndHandle ();
    const struct
    {
        int pixel;
        juce::ModifierKeys mods;
        int position;
        bool sliced;
    } cases[] = {
        {257, {}, 30000, true},                                 // caught by the hit 3 px away
        {266, {}, 31440, false},                                // 12 px away: the zero crossing there
        {257, juce::ModifierKeys::shiftModifier, 30360, false}, // Shift: exactly under the mouse
    };
    for (const auto& c : cases)
    {
        const auto at = [&] { return juce::Point<float> ((float)(c.pixel - end.getX ()), 10.0f); };
        end.mouseDown (test::mouseEventOn (end, at ()));
        end.mouseDrag (test::mouseEventOn (end, at (), c.mods));
        end.mouseUp (test::mouseEventOn (end, at ()));
        EXPECT_EQ (sound->getTrimRange ().end, c.position) << c.pixel;
        EXPECT_EQ (sound->isSliced (), c.sliced) << c.pixel;
    }
}

TEST_F (OverviewSampleViewerTest, SlicesAreSelectedByPressAndDragAndPlayedFromInside)
{
    auto sound = addPad (0, sine (40000), rate);
    // The sound refers to its hints weakly; their owner here is the test.
    const auto hints = std::make_shared<SliceHints> (std::vector<int>{10000, 20000, 30000}, 40000);
    sound->attachSliceHints (hints);
    auto viewer = makeViewer (sound);
    int selections = 0, auditions = 0;
    viewer->sliceSelected.connect (viewer.get (), [&] { ++selections; });
    viewer->auditionRequested.connect (viewer.get (), [&] { ++auditions; });

    press (*viewer, 154); // frame 15000: the slice [10000, 20000)
    EXPECT_EQ (trims (*sound), std::make_pair (10000, 20000));
    EXPECT_TRUE (sound->isSliced ());
    drag (*viewer, 354); // to frame 35000: slices 1 to 3
    release (*viewer, 354);
    EXPECT_EQ (trims (*sound), std::make_pair (10000, 40000));
    EXPECT_EQ (selections, 2);
    EXPECT_EQ (auditions, 0);

    press (*viewer, 254); // inside the partial selection: plays instead
    release (*viewer, 254);
    EXPECT_EQ (trims (*sound), std::make_pair (10000, 40000));
    EXPECT_EQ (auditions, 1);

    viewer->setTrims ({20000, 30000}, true);
    press (*viewer, 154, juce::ModifierKeys::shiftModifier); // Shift widens to the union
    EXPECT_EQ (trims (*sound), std::make_pair (10000, 30000));
    press (*viewer, 54); // before the first hit there is no slice to take
    EXPECT_EQ (trims (*sound), std::make_pair (10000, 30000));
    EXPECT_EQ (selections, 3);
}

TEST_F (OverviewSampleViewerTest, MenuReversesTrimsAndSlicesToPads)
{
    auto sound = addPad (0, sine (1000), rate, {{Keys::sampleStart, 100}, {Keys::sampleEnd, 400}});
    auto viewer = makeViewer (sound);
    auto menu = viewer->createContextMenu ();
    ASSERT_NE (menu, nullptr);
    runMenuItem (*menu, "Reverse Sample");
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return sound->isReversed (); }));
    EXPECT_EQ (trims (*sound), std::make_pair (600, 900));

    // A loop with three known hits fills pads 1 to 3 with its slices.
    auto loop = addPad (1, sine (30000), rate);
    // The sound refers to its hints weakly; their owner here is the test.
    const auto hints = std::make_shared<SliceHints> (std::vector<int>{0, 10000, 20000}, 30000);
    loop->attachSliceHints (hints);
    // The viewer slices through the pad row of the editor it is in.
    AudioProcessorEditor editor (*processor);
    auto loopViewer = makeViewer (loop);
    editor.addAndMakeVisible (*loopViewer);
    auto loopMenu = loopViewer->createContextMenu();
    runMenuItem (*loopMenu, "Slice to Pads");
    for (int pad = 1; pad <= 3; ++pad)
    {
        const auto node = sounds ().getChildWithProperty (Keys::slot, pad);
        ASSERT_TRUE (node.isValid ()) << pad;
        EXPECT_TRUE ((bool)node[Keys::sliced]) << pad;
        EXPECT_EQ ((int)node[Keys::sampleStart], (pad - 1) * 10000) << pad;
        EXPECT_EQ ((int)node[Keys::sampleEnd], pad * 10000) << pad;
    }
}

TEST_F (OverviewSampleViewerTest, PagingFollowsNaturalOrderAndCyclesOrMovesOn)
{
    // root/Kits/{Kick 1, Kick 2, Kick 10}.wav and root/Kits/More/Deep/Tom.wav, root/Zed.wav
    const auto root = folder.get ().getChildFile ("Library");
    const auto kits = root.getChildFile ("Kits");
    for (auto dir : {kits, root.getChildFile ("More/Deep")})
        ASSERT_TRUE (dir.createDirectory ());
    for (auto name : {"Kick 10.wav", "Kick 2.wav", "Kick 1.wav"})
        ASSERT_TRUE (test::writeAudioFile (kits.getChildFile (name), sine (480), rate, 16));
    ASSERT_TRUE (test::writeAudioFile (root.getChildFile ("More/Deep/Tom.wav"), sine (480), rate, 16));
    ASSERT_TRUE (test::writeAudioFile (root.getChildFile ("Zed.wav"), sine (480), rate, 16));
    ASSERT_TRUE (kits.getChildFile ("readme.txt").replaceWithText ("-"));

    auto node = juce::ValueTree (Keys::sound);
    node.setProperty (Keys::slot, 0, nullptr);
    node.setProperty (Keys::location, juce::URL (kits.getChildFile ("Kick 10.wav")).toString (false), nullptr);
    sounds ().appendChild (node, nullptr);
    ASSERT_TRUE (test::runMessageLoopUntil (
        [&] { return dispatcher ().soundAt (0) && dispatcher ().soundAt (0)->isLoaded (); }));
    auto sound = dispatcher ().soundAt (0);

    std::vector<juce::File> requested;
    const auto collect = [&] (OverviewSampleViewer& v)
    { v.browseLoadRequested.connect (&v, [&] (SampleSource s) { requested.push_back (s.getFile ()); }); };

    processor->getSettings ()->setValue ("PagingCyclesDir", true);
    {
        auto viewer = makeViewer (sound);
        collect (*viewer);
        EXPECT_EQ (viewer->getFolderCount (), 3);
        EXPECT_FLOAT_EQ (viewer->getFolderPosition (), 1.0f);
        viewer->browsePrevious ();
        viewer->browseNext ();
        ASSERT_EQ (requested.size (), 2u);
        EXPECT_EQ (requested[0].getFileName (), "Kick 2.wav");
        EXPECT_EQ (requested[1].getFileName (), "Kick 1.wav"); // wraps within the folder
        EXPECT_FALSE (viewer->isSearching (1));
        EXPECT_TRUE (viewer->getPagingButton (1).isEnabled ());
    }
    {
        // Zed.wav is the only sample in its folder: nowhere to page to.
        node = node.createCopy ();
        node.setProperty (Keys::slot, 1, nullptr);
        node.setProperty (Keys::location, juce::URL (root.getChildFile ("Zed.wav")).toString (false), nullptr);
        sounds ().appendChild (node, nullptr);
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return dispatcher ().soundAt (1) != nullptr; }));
        auto viewer = makeViewer (dispatcher ().soundAt (1));
        EXPECT_EQ (viewer->getFolderCount (), 1);
        EXPECT_FALSE (viewer->getPagingButton (0).isEnabled ());
        EXPECT_FALSE (viewer->getPagingButton (1).isEnabled ());
    }

    requested.clear ();
    processor->getSettings ()->setValue ("PagingCyclesDir", false);
    // The settings outlive the test: searches from other tests' samples would climb the disk.
    const juce::ScopeGuard restore{[this] { processor->getSettings ()->removeValue ("PagingCyclesDir"); }};
    {
        auto viewer = makeViewer (sound);
        collect (*viewer);
        // Asked for while the search may still run: the answer pages as soon as it comes.
        viewer->browseNext ();
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return !requested.empty (); }));
        EXPECT_EQ (requested[0], root.getChildFile ("More/Deep/Tom.wav"));
    }
}

TEST_F (OverviewSampleViewerTest, FolderSearchEndsInLinkLoopsLargeAndEmptyFolders)
{
    const auto root = folder.get ().getChildFile ("Tree");
    const auto wildcard = processor->getFormatManager ().getWildcardForAllFormats ();
    const auto never = [] { return false; };
    const auto a = root.getChildFile ("A"), b = root.getChildFile ("B");
    for (auto f : {a.getChildFile ("a1.wav"), a.getChildFile ("a2.wav"), b.getChildFile ("sub/s1.wav"),
                   b.getChildFile ("b1.wav"), root.getChildFile ("r1.wav")})
        ASSERT_TRUE (f.create ());
    ASSERT_TRUE (root.getChildFile ("Empty").createDirectory ());
    // A link back up the tree: entering it again must not go round for ever.
    ASSERT_TRUE (root.createSymbolicLink (b.getChildFile ("sub/loop"), true));

    const struct
    {
        const char* from;
        int direction;
        const char* found;
    } cases[] = {
        {"A/a2.wav", 1, "B/sub/s1.wav"}, // into the next folder, past the link to the tree's top
        {"B/sub/s1.wav", 0, "A/a2.wav"}, // up twice, then into the previous folder from its end
        {"B/b1.wav", 1, "r1.wav"},       // past a folder without audio
        {"r1.wav", 0, "B/b1.wav"},       // back past it
        {"B/b1.wav", 0, "B/sub/s1.wav"}, // into a subfolder from its end
    };
    // (A search that finds nothing climbs to the file system's root, beyond what a test
    // controls; the viewer then pages within the folder.)
    for (const auto& c : cases)
    {
        const auto found =
            DirectoryTraversingSampleSearchJob::search (root.getChildFile (c.from), c.direction, wildcard, never);
        EXPECT_EQ (found, root.getChildFile (c.found)) << c.from << " " << c.direction;
    }

    // A search asked to exit returns nothing.
    EXPECT_EQ (DirectoryTraversingSampleSearchJob::search (a.getChildFile ("a2.wav"), 1, wildcard, [] { return true; }),
               juce::File ());

    // Ten thousand files list in natural order.
    const auto big = folder.get ().getChildFile ("Big");
    ASSERT_TRUE (big.createDirectory ());
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE (big.getChildFile ("Hit " + juce::String (i) + ".wav").create ());
    const auto listing = DirectoryTraversingSampleSearchJob::listSamples (big, wildcard);
    ASSERT_EQ (listing.size (), 10000);
    EXPECT_EQ (listing[9].getFileName (), "Hit 9.wav");
    EXPECT_EQ (listing[10].getFileName (), "Hit 10.wav");
    EXPECT_TRUE (DirectoryTraversingSampleSearchJob::listSamples (root.getChildFile ("Empty"), wildcard).isEmpty ());
    EXPECT_TRUE (DirectoryTraversingSampleSearchJob::listSamples (root.getChildFile ("Missing"), wildcard).isEmpty ());
}
