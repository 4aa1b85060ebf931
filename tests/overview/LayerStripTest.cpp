// The selected pad's layer strip on a real editor: its bands and what a click, an edge drag
// and the band's menu do; the layers that "Add Layer...", drops and Alt-drops bring; the
// flash of the band that played; and every layer edit as one step of the edit history.

#include "overview/LayerStrip.h"
#include "editor/EditorFixture.h"
#include "editor/Palette.h"
#include "editor/PopupMenu.h"
#include "editor/SampledSoundEditor.h"
#include "engine/LayerTable.h"
#include "engine/SampledSound.h"
#include "kit/EditHistory.h"
#include "kit/Keys.h"
#include "kit/LayerEdits.h"
#include "support/AudioFixtures.h"
#include "support/ComponentEvents.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

namespace korvel
{
// GoogleTest's printing hook: a Range of 32 to 63 reads "32-63" in a failure message.
void PrintTo (const LayerEdits::Range& r, std::ostream* os) { *os << r.low << "-" << r.high; }

namespace
{
using Ranges = std::vector<LayerEdits::Range>;

/** An editor whose pad 1 holds four layers of decaying sines at rising levels, put there as
    a kit load would, with pad 1 selected. */
struct LayerFixture : test::EditorFixture
{
    // The pad's own sample is layer 0 and the added ones follow, so layer i plays the file "snare"
    // plus i + 1: layer 2 is snare3.wav. With numLayers at 1 the node gets no layer list at all.
    LayerFixture (int numLayers = 4)
    {
        // The temporary file gives only a name, so the folder has to be made before samples are
        // written into it.
        folder.createDirectory();
        // Band widths, click points and drag distances are all worked out from this size.
        editor->setBounds (0, 0, 920, 350);
        juce::ValueTree node (Keys::sound);
        node.setProperty (Keys::slot, pad, nullptr);
        node.setProperty (Keys::name, "snare", nullptr);
        node.setProperty (Keys::location, url (sample ("snare1", 0.1f)), nullptr);
        std::vector<juce::ValueTree> layers;
        for (int i = 2; i <= numLayers; ++i)
            layers.push_back (LayerEdits::makeLayer (url (sample ("snare" + juce::String (i), 0.1f * (float)i)),
                                                     "snare" + juce::String (i)));
        if (numLayers > 1)
            LayerEdits::addLayers (node, layers, nullptr);
        // The node is complete before it joins the tree, and it goes in with a null undo manager.
        // The history therefore starts empty, which the later checks that one undo leaves nothing
        // to undo depend on.
        sounds().appendChild (node, nullptr);
        settle();
        editor->getPadRow().selectPad (pad);
    }

    // currentModifiers is a JUCE global that outlives the fixture; clearing it keeps held buttons
    // or keys from reaching the next test.
    ~LayerFixture() { juce::ModifierKeys::currentModifiers = {}; }

    juce::ValueTree sounds() { return processor->getStateTree().getChildWithName (Keys::sounds); }
    // Looked up afresh on each call, so it follows a node that an edit or an undo has put in place
    // of the old one. It is an invalid tree when the pad has none.
    juce::ValueTree node() { return sounds().getChildWithProperty (Keys::slot, pad); }
    EditHistory& history() { return processor->getEditHistory(); }
    PadRow& row() { return editor->getPadRow(); }
    std::shared_ptr<SampledSound> sound() { return processor->getVoiceDispatcher().soundAt (pad); }
    OverviewDisplay& overview() { return editor->getParameterPanel()->getOverviewDisplay(); }
    LayerStrip& strip() { return overview().getLayerStrip(); }
    Ranges ranges() { return LayerEdits::ranges (node()); }

    static juce::String url (const juce::File& file) { return juce::URL (file).toString (false); }

    /** A decaying sine whose peak is `level`, 0.1 s at 44.1 kHz. */
    juce::File sample (const juce::String& name, float level)
    {
        auto file = folder.getChildFile (name + ".wav");
        auto buffer = test::makeDecayingSine (1, 4410, 44100.0);
        // Scales by the measured peak, so the file peaks at the level asked for: a peak of 0.8 and
        // a level of 0.2 give a gain of 0.25. The lower bound keeps silence from dividing by zero.
        buffer.applyGain (level / juce::jmax (1.0e-6f, buffer.getMagnitude (0, buffer.getNumSamples())));
        EXPECT_TRUE (test::writeAudioFile (file, buffer, 44100.0, 24));
        return file;
    }

    /** Until no load runs and the pad plays a sound of its present node whose layers have
        all completed their loads or failed. */
    void settle()
    {
        // Edits return before their loads finish, so tests call this before they compare nodes or
        // look at the sound's layers.
        ASSERT_TRUE (test::runMessageLoopUntil (
            [&]
            {
                if (processor->getPadSampleLoader().isLoading (pad))
                    return false;
                auto s = sound();
                // An emptied pad counts as settled; there is no sound to wait for.
                if (!node().isValid())
                    return true;
                // ValueTree equality means the same underlying node, so a sound still playing a
                // replaced node does not pass, even if its contents match.
                if (s == nullptr || s->getTree() != node())
                    return false;
                // Completed: what each layer's load found is written into its node.
                for (int i = 0; i < s->getNumLayers(); ++i)
                    if (!s->getLayer (i).isLoadCompleted() && !s->getLayer (i).hasLoadError())
                        return false;
                return true;
            }));
        // Runs the loop once more, for messages that the last step of the load may have queued.
        test::runMessageLoopFor (1);
    }

    /** The pad's node and the history's step names, to compare before and after. */
    juce::String snapshot()
    {
        // Kept as text because a ValueTree is a handle to shared data: one held from before an
        // edit would show the edit too.
        auto copy = node().createCopy();
        // What the loads find (md5, trims) is the same however often they run.
        return copy.toXmlString();
    }

    // Picks a row by its text and passes its id to the menu's result handler, so no menu has to
    // open on screen.
    void choose (PopupMenu& menu, const juce::String& text)
    {
        const auto rows = test::menuRows (menu);
        const auto* found = test::findRow (rows, text);
        // The ASSERT leaves only this helper. The calling test goes on and fails at its own
        // checks.
        ASSERT_NE (found, nullptr) << text << " in " << test::rowTexts (rows);
        menu.handleResult (found->id);
    }

    /** A real drag of the edge after `layer`, in ~5 px steps, to the pixel x. */
    void dragEdge (int layer, int toX)
    {
        auto& s = strip();
        // The right side of a band is the edge it shares with the next one, and the pointer stays
        // at half height throughout.
        const juce::Point<float> from ((float)s.bandBounds (layer).getRight(), (float)s.getHeight() / 2.0f);
        const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        s.mouseDown (test::mouseEventOn (s, from, down));
        // At least one step, so a very short drag still sends a move. From 200 to 187 the distance
        // 13 gives 2 steps of 6.5 px.
        const auto steps = juce::jmax (1, std::abs (toX - (int)from.x) / 5);
        for (int i = 1; i <= steps; ++i)
        {
            const auto x = from.x + (float)(toX - from.x) * (float)i / (float)steps;
            s.mouseDrag (test::dragEventOn (s, {x, from.y}, from, down));
        }
        // Let go at the exact target and without the button modifier, as the button is up by then.
        s.mouseUp (test::dragEventOn (s, {(float)toX, from.y}, from));
    }

    // Counted from zero, so this is the pad that messages call "pad 2" and that note 37 plays.
    const int pad = 1;
    // Must stay above folder, which is initialised from it.
    juce::TemporaryFile temp;
    juce::File folder = temp.getFile();
};

/** Replaces the sample chooser while it lives, answering with `file`. */
struct ChooserAnswer
{
    // The lambda holds this object's address, so the object has to stay where it is until the
    // destructor puts the saved chooser back.
    explicit ChooserAnswer (juce::File file)
        : saved (PadRow::sampleChooser())
    {
        PadRow::sampleChooser() = [this, file] (const juce::String& t, const juce::File&, const juce::String&,
                                                std::function<void (juce::File)> done)
        {
            title = t;
            // Answers at once, inside the call that asked for a file, so no dialog appears and
            // nothing waits for a user.
            done (file);
        };
    }
    // Restoring in the destructor also covers a test that leaves early through an ASSERT.
    ~ChooserAnswer() { PadRow::sampleChooser() = saved; }
    PadRow::SampleChooser saved;
    juce::String title;
};

/** Alt held (or not) as files are dropped, while it lives. */
struct AltHeld
{
    // Must exist before the files are dropped. The lambda copies the flag and so does not depend
    // on this object.
    explicit AltHeld (bool held)
        : saved (PadRow::altHeld())
    {
        PadRow::altHeld() = [held] { return held; };
    }
    ~AltHeld() { PadRow::altHeld() = saved; }
    std::function<bool()> saved;
};

// Lists each band as its left pixel and its range, such as "40:32-63", so a failed drag shows
// where the bands ended up.
juce::String bandTexts (LayerStrip& strip)
{
    juce::StringArray texts;
    for (int i = 0; i < strip.getNumBands(); ++i)
    {
        const auto band = strip.bandBounds (i);
        texts.add (juce::String (band.getX()) + ":" +
                   LayerStrip::rangeText (LayerEdits::ranges (strip.padNode())[(size_t)i]));
    }
    return texts.joinIntoString (" ");
}
} // namespace

//==============================================================================
TEST (LayerEdits, RangesStayTiledThroughEdgeMovesAndRemovals)
{
    struct Case
    {
        const char* what;
        // Counts the pad's own sample, so one fewer is added.
        int layers;
        std::function<void (juce::ValueTree&)> edit;
        Ranges expected;
    };
    // An even split ends band i at the whole part of i * 127 / n: for four layers 31.75, 63.5 and
    // 95.25 give 31, 63 and 95. moveEdge takes the last velocity of the band on the left. Asked
    // for 3 on edge 1, it stops at 32, the start of band 1, which leaves that band one velocity
    // wide. Asked for 127 on edge 0, it stops at 62, because band 1 ends at 63.
    const Case cases[] = {
        {"an even split of four", 4, [] (juce::ValueTree&) {}, {{1, 31}, {32, 63}, {64, 95}, {96, 127}}},
        {"an edge moved down takes the neighbour's start with it",
         4,
         [] (juce::ValueTree& n) { LayerEdits::moveEdge (n, 1, 50, nullptr); },
         {{1, 31}, {32, 50}, {51, 95}, {96, 127}}},
        {"an edge keeps one velocity on its left",
         4,
         [] (juce::ValueTree& n) { LayerEdits::moveEdge (n, 1, 3, nullptr); },
         {{1, 31}, {32, 32}, {33, 95}, {96, 127}}},
        {"and one on its right",
         4,
         [] (juce::ValueTree& n) { LayerEdits::moveEdge (n, 0, 127, nullptr); },
         {{1, 62}, {63, 63}, {64, 95}, {96, 127}}},
        {"a removed band goes to the one below",
         4,
         [] (juce::ValueTree& n) { LayerEdits::removeLayer (n, 2, nullptr); },
         {{1, 31}, {32, 95}, {96, 127}}},
        {"the first band goes to the one above: its sample becomes the pad's",
         3,
         [] (juce::ValueTree& n)
         {
             LayerEdits::removeLayer (n, 0, nullptr);
             EXPECT_EQ (n[Keys::location].toString(), "file:///layer1.wav");
             // Layer 0 takes its sample from the pad's node, so the location must move there and
             // not stay behind in the layer's node as a second copy.
             EXPECT_FALSE (LayerEdits::layerNode (n, 0).hasProperty (Keys::location));
         },
         {{1, 84}, {85, 127}}},
    };
    for (const auto& c : cases)
    {
        // This node belongs to no processor, so the edits run on plain data and no file is loaded.
        juce::ValueTree node (Keys::sound);
        node.setProperty (Keys::location, "file:///own.wav", nullptr);
        std::vector<juce::ValueTree> layers;
        for (int i = 1; i < c.layers; ++i)
            layers.push_back (LayerEdits::makeLayer ("file:///layer" + juce::String (i) + ".wav", "l"));
        // addLayers returns how many it took, which can be fewer than it was given.
        ASSERT_EQ (LayerEdits::addLayers (node, layers, nullptr), c.layers - 1) << c.what;
        c.edit (node);
        EXPECT_EQ (LayerEdits::ranges (node), c.expected) << c.what;
        EXPECT_TRUE (LayerEdits::isTiled (LayerEdits::ranges (node))) << c.what;
    }

    // A pad left with one layer is a pad without layers again.
    juce::ValueTree node (Keys::sound);
    LayerEdits::addLayers (node, {LayerEdits::makeLayer ("file:///b.wav", "b")}, nullptr);
    ASSERT_TRUE (LayerEdits::removeLayer (node, 1, nullptr));
    // The whole list goes, not just its last entry, so the node looks like one that never had
    // layers.
    EXPECT_FALSE (node.getChildWithName (Keys::layers).isValid());
    // The only sample of a pad cannot be removed as a layer: the call refuses and returns false.
    EXPECT_FALSE (LayerEdits::removeLayer (node, 0, nullptr));
}

TEST (LayerEdits, AddingStopsAtTheLayerLimit)
{
    juce::ValueTree node (Keys::sound);
    std::vector<juce::ValueTree> layers;
    // Offers three more than the limit, on a node that already counts as one layer.
    for (int i = 0; i < LayerTable::maximumLayers + 3; ++i)
        layers.push_back (LayerEdits::makeLayer ("file:///" + juce::String (i) + ".wav", "l"));
    // One less than the limit, because layer 0 takes a place. With a limit of 32, 35 are offered
    // and 31 taken.
    EXPECT_EQ (LayerEdits::addLayers (node, layers, nullptr), LayerTable::maximumLayers - 1);
    EXPECT_EQ (LayerEdits::numLayers (node), LayerTable::maximumLayers);
    EXPECT_TRUE (LayerEdits::isTiled (LayerEdits::ranges (node)));
    // A full pad takes none and reports 0.
    EXPECT_EQ (LayerEdits::addLayers (node, layers, nullptr), 0);
}

//==============================================================================
TEST (LayerStrip, ShowsTheBandsAndAClickShowsThatLayersWaveformAndTrims)
{
    LayerFixture f;
    auto& strip = f.strip();
    ASSERT_TRUE (strip.isVisible());
    EXPECT_GT (strip.getWidth(), 100);
    // The strip ends at or above the top of the waveform, so the two do not overlap.
    EXPECT_LT (strip.getBottom(), f.overview().getSampleViewer().getY() + 1);
    EXPECT_EQ (strip.getNumBands(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (LayerStrip::rangeText (f.ranges()[(size_t)i]),
                   (juce::StringArray{"1-31", "32-63", "64-95", "96-127"})[i]);
    // Left to right, each as wide as its share of the velocities.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ (strip.bandBounds (i).getX(), strip.bandBounds (i - 1).getRight()) << i;
    // Band edges are whole pixels, so the last one may miss the strip's width by one.
    EXPECT_NEAR (strip.bandBounds (3).getRight(), strip.getWidth(), 1);

    EXPECT_EQ (f.overview().getShownLayer(), 0);
    test::clickOn (strip, strip.bandBounds (2).getCentre().toFloat());
    EXPECT_EQ (strip.getSelectedLayer(), 2);
    EXPECT_EQ (f.overview().getShownLayer(), 2);
    auto shown = f.overview().getShownSound();
    // Compares addresses: the display shows the very layer that the pad plays, not another sound
    // made from the same file.
    ASSERT_EQ (shown.get(), &f.sound()->getLayer (2));
    EXPECT_TRUE (shown->getSource().getFile().getFileName() == "snare3.wav");
    // The thumbnail arrives through the message loop, so the trims are set only once it is there.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return f.overview().getSampleViewer().getThumbnail() != nullptr; }));

    // The handles now trim that layer: its node, not the pad's, and the layer plays it.
    const auto padStart = f.node()[Keys::sampleStart];
    // Both ends lie inside the sample, which is 4410 frames long.
    f.overview().getSampleViewer().setTrims ({400, 3000}, false);
    const auto layer = LayerEdits::layerNode (f.node(), 2);
    EXPECT_EQ ((int)layer[Keys::sampleStart], 400);
    EXPECT_EQ ((int)layer[Keys::sampleEnd], 3000);
    EXPECT_EQ (f.node()[Keys::sampleStart], padStart);
    // No settle() before this: the trim has to reach the layer being played without a new load.
    EXPECT_EQ (f.sound()->getLayer (2).getTrimRange().start, 400);
    EXPECT_EQ (f.history().getUndoName(), "Trim Sample");

    // Saves a picture for people to look at; nothing is compared with it.
    test::saveArtefact (f.editor->createComponentSnapshot (f.editor->getLocalBounds()), "LayerStripFourLayers");

    // The reverse flag is the pad's: not offered for one layer alone.
    const auto reverseOffered = [&]
    {
        // The rows are kept in a local because findRow returns a pointer into them.
        const auto rows = test::menuRows (*f.overview().getSampleViewer().createContextMenu());
        return test::findRow (rows, "Reverse Sample")->enabled;
    };
    EXPECT_FALSE (reverseOffered());
    // Paging to the next sample of the folder changes the shown layer's sample, not the pad's.
    const auto padLocation = f.node()[Keys::location].toString();
    // Sends the signal that the viewer's browsing gives, with a new file as the sample to load.
    f.overview().getSampleViewer().browseLoadRequested.emit (SampleSource (f.sample ("next", 0.3f)));
    ASSERT_TRUE (test::runMessageLoopUntil (
        [&] { return LayerEdits::layerNode (f.node(), 2)[Keys::location].toString().endsWith ("next.wav"); }));
    f.settle();
    EXPECT_EQ (f.node()[Keys::location].toString(), padLocation);
    // Only the sample is replaced; the band keeps its place among the velocities.
    EXPECT_EQ (LayerEdits::ranges (f.node())[2], (LayerEdits::Range{64, 95}));
    EXPECT_EQ (f.history().getUndoName(), "Replace Layer");

    test::clickOn (strip, strip.bandBounds (0).getCentre().toFloat());
    // With layer 0 selected the display shows the pad's whole sound again, not its first layer, so
    // the reverse flag is offered once more.
    EXPECT_EQ (f.overview().getShownSound(), f.sound());
    EXPECT_TRUE (reverseOffered());
}

TEST (LayerStrip, APadWithOneSampleShowsNoStrip)
{
    LayerFixture f (1);
    EXPECT_FALSE (f.strip().isVisible());
    // The waveform starts at the very top, so the hidden strip leaves no gap.
    EXPECT_EQ (f.overview().getSampleViewer().getY(), 0);
}

TEST (LayerStrip, DraggingAnEdgeMovesBothEndsAsOneStep)
{
    struct Case
    {
        const char* what;
        int edge;
        // The velocity under the pointer becomes the first of the upper band, so letting go at 50
        // ends the lower band at 49. 200 lies beyond the strip on purpose.
        int toVelocity; // where the pointer is let go
        Ranges expected;
    };
    const Case cases[] = {
        {"down into the lower band", 1, 50, {{1, 31}, {32, 49}, {50, 95}, {96, 127}}},
        {"up into the upper band", 0, 80, {{1, 79}, {80, 84}, {85, 127}}},
        {"beyond the next edge: the band keeps one velocity", 2, 200, {{1, 31}, {32, 63}, {64, 126}, {127, 127}}},
    };
    for (const auto& c : cases)
    {
        // The number of expected bands also picks how many layers the pad starts with.
        LayerFixture f (c.expected.size() == 3 ? 3 : 4);
        const auto before = f.ranges();
        auto& strip = f.strip();
        // The left side of a velocity's column. On a strip 508 px wide each velocity takes 4 px,
        // so 50 gives 49 * 4 = 196.
        const auto x = juce::roundToInt ((c.toVelocity - 1) * strip.getWidth() / 127.0);
        f.dragEdge (c.edge, x);
        EXPECT_EQ (f.ranges(), c.expected) << c.what << ": " << bandTexts (strip);
        EXPECT_TRUE (LayerEdits::isTiled (f.ranges())) << c.what;
        // The drag sends many moves, yet they must join under one name.
        EXPECT_EQ (f.history().getUndoName(), "Layer Range") << c.what;

        ASSERT_TRUE (f.history().undo()) << c.what;
        EXPECT_EQ (f.ranges(), before) << c.what;
        // Nothing is left after one undo, which shows that the moves in between made no steps of
        // their own.
        EXPECT_FALSE (f.history().canUndo()) << c.what << ": one step";
        ASSERT_TRUE (f.history().redo()) << c.what;
        EXPECT_EQ (f.ranges(), c.expected) << c.what;
    }
}

TEST (LayerStrip, BandMenuSetsTheSelectionAndRemovesLayers)
{
    LayerFixture f;
    auto& strip = f.strip();
    auto menu = strip.createBandMenu (1);
    EXPECT_EQ (test::rowTexts (test::menuRows (*menu)),
               "Replace Layer...|Remove Layer|---|Velocity|Round Robin|Random");
    // Velocity is ticked although the fixture never stored a selection, so it is the default.
    EXPECT_TRUE (test::findRow (test::menuRows (*menu), "Velocity")->ticked);

    // Taking turns makes the bands takes over every velocity, side by side; back to
    // velocity they split the velocities again.
    struct Choice
    {
        const char* label;
        const char* stored;
        Ranges ranges;
    };
    const Ranges takes (4, LayerEdits::Range{});
    // Velocity comes last on purpose: it brings back the even split that the removal below starts
    // from.
    for (const auto& c : {Choice{"Round Robin", "roundRobin", takes}, Choice{"Random", "random", takes},
                          Choice{"Velocity", "velocity", LayerEdits::evenSplit (4)}})
    {
        f.choose (*strip.createBandMenu (0), c.label);
        EXPECT_EQ (f.node()[Keys::layerSelection].toString(), c.stored);
        EXPECT_EQ (f.ranges(), c.ranges) << c.label;
        EXPECT_EQ (f.history().getUndoName(), "Layer Selection");
        EXPECT_TRUE (test::findRow (test::menuRows (*strip.createBandMenu (0)), c.label)->ticked) << c.label;
        // Takes share the width equally. The check holds for velocities as well, since 32-63 and
        // 96-127 both span 32 of them.
        EXPECT_NEAR (strip.bandBounds (1).getWidth(), strip.bandBounds (3).getWidth(), 1) << bandTexts (strip);
        // Only velocity bands have edges to drag. For takes the same pixel gives -1, for no edge.
        EXPECT_EQ (strip.edgeAt (strip.bandBounds (0).getRight()), c.ranges == takes ? -1 : 0) << c.label;
    }

    // Removing the pad's own sample: the next layer's sample becomes the pad's, and the
    // pad plays the three that are left.
    const auto secondLocation = LayerEdits::layerNode (f.node(), 1)[Keys::location].toString();
    f.choose (*strip.createBandMenu (0), "Remove Layer");
    // The pad now has another sample as its own, so the sound has to follow before its layers are
    // counted.
    f.settle();
    EXPECT_EQ (f.node()[Keys::location].toString(), secondLocation);
    // Band 0 was 1-31 and goes to the band above, which grows from 32-63 to 1-63.
    EXPECT_EQ (f.ranges(), (Ranges{{1, 63}, {64, 95}, {96, 127}}));
    EXPECT_EQ (f.sound()->getNumLayers(), 3);
    EXPECT_EQ (f.strip().getNumBands(), 3);
    EXPECT_EQ (f.history().getUndoName(), "Remove Layer");
    EXPECT_FALSE (
        test::findRow (test::menuRows (*LayerStrip (*f.processor).createBandMenu (0)), "Remove Layer")->enabled)
        << "a strip without a pad has nothing to remove";
}

TEST (LayerStrip, FlashesTheBandOfTheLayerThatPlayed)
{
    LayerFixture f;
    auto& strip = f.strip();
    f.processor->prepareToPlay (44100.0, 256);
    // -1 stands for no band flashing.
    EXPECT_EQ (strip.getFlashingLayer(), -1);
    // Velocity 100 lies in 96-127, band 3, and 40 in 32-63, band 1. The repeated 40 checks a
    // second hit on the same band.
    for (auto [velocity, layer] : {std::pair{100, 3}, std::pair{40, 1}, std::pair{40, 1}})
    {
        // Read before the note, so the check below holds whatever the count was.
        const auto hitsBefore = f.sound()->getLastPlayedLayer().hits;
        juce::AudioBuffer<float> buffer (32, 256);
        juce::MidiBuffer midi;
        // Note 37 plays pad 2 in the default map.
        const auto seen =
            test::renderOnAudioThread (*f.processor, buffer, midi,
                                       [velocity = velocity] (juce::MidiBuffer& m)
                                       { m.addEvent (juce::MidiMessage::noteOn (1, 37, (juce::uint8)velocity), 0); });
        // Playing a layer and noting it for the strip must neither use the heap nor take a lock on
        // the audio thread, as either could hold up the sound.
        EXPECT_EQ (seen.heapCalls, 0);
        EXPECT_EQ (seen.lockCalls, 0);
        EXPECT_EQ (f.sound()->getLastPlayedLayer().layer, layer);
        EXPECT_EQ (f.sound()->getLastPlayedLayer().hits, hitsBefore + 1);

        // The same layer twice flashes twice: the strip tells hits apart, not layers.
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return strip.getFlashingLayer() == layer; })) << velocity;
        const auto flash = strip.createComponentSnapshot (strip.getLocalBounds(), false);
        const auto centre = strip.bandBounds (layer).getCentre();
        // Samples the middle column just below the top of the band, which must show the accent
        // colour while it flashes.
        EXPECT_EQ (flash.getPixelAt (centre.x, strip.bandBounds (layer).getY() + 2),
                   strip.findColour (viewerAccentColourId));
        // Waits for the flash to end. Otherwise the next round with the same layer would find the
        // old flash and pass without a new one.
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return strip.getFlashingLayer() == -1; })) << velocity;
    }
}

//==============================================================================
TEST (LayerStrip, LayersComeFromTheMenuDropsAndAltDrops)
{
    {
        // "Add Layer..." through the chooser: a fifth layer, the velocities split evenly.
        LayerFixture f;
        // Has to be in place before the menu row is chosen, since the chooser is called from
        // there.
        const ChooserAnswer answer (f.sample ("rim", 0.5f));
        f.choose (*f.row().getPad (f.pad)->createContextMenu(), "Add Layer...");
        EXPECT_EQ (answer.title, "Add Layer");
        // The layer joins the node only once its file has loaded, so the count is waited for.
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return LayerEdits::numLayers (f.node()) == 5; }));
        f.settle();
        EXPECT_EQ (f.ranges(), LayerEdits::evenSplit (5));
        EXPECT_EQ (f.sound()->getNumLayers(), 5);
        // The new layer goes in at the top, above the four that were there.
        EXPECT_EQ (f.sound()->getLayer (4).getSource().getFile().getFileName(), "rim.wav");
        EXPECT_EQ (f.history().getUndoName(), "Add Layer");
        EXPECT_EQ (f.strip().getNumBands(), 5);
    }
    {
        // Files dropped on the strip of a pad with one sample: it gets layers.
        LayerFixture f (1);
        // The strip is hidden while the pad has one sample, so the drop is handed to it directly.
        // Two files and the pad's own sample make three layers, and the step's name is in the
        // plural.
        f.strip().filesDropped ({f.sample ("a", 0.3f).getFullPathName(), f.sample ("b", 0.2f).getFullPathName()}, 5, 5);
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return LayerEdits::numLayers (f.node()) == 3; }));
        f.settle();
        EXPECT_EQ (f.ranges(), (Ranges{{1, 42}, {43, 84}, {85, 127}}));
        EXPECT_EQ (f.history().getUndoName(), "Add Layers");
        EXPECT_TRUE (f.strip().isVisible());
    }
    {
        // Alt held: the files become the pad's layers, softest first.
        LayerFixture f (1);
        const AltHeld alt (true);
        // Dropped as loud, soft, mid with peaks of 0.9, 0.1 and 0.4, so neither the order of the
        // list nor that of the names gives the expected result.
        f.row().getPad (5)->filesDropped ({f.sample ("loud", 0.9f).getFullPathName(),
                                           f.sample ("soft", 0.1f).getFullPathName(),
                                           f.sample ("mid", 0.4f).getFullPathName()},
                                          5, 5);
        const auto node5 = [&] { return f.sounds().getChildWithProperty (Keys::slot, 5); };
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return LayerEdits::numLayers (node5()) == 3; }));
        // settle() watches only the fixture's pad, so pad 5 needs a wait of its own. It also
        // checks that the sound belongs to the present node.
        ASSERT_TRUE (test::runMessageLoopUntil (
            [&]
            {
                auto s = f.processor->getVoiceDispatcher().soundAt (5);
                return s != nullptr && s->getTree() == node5() && s->hasSettledLoading();
            }));
        auto s = f.processor->getVoiceDispatcher().soundAt (5);
        juce::StringArray order;
        for (int i = 0; i < s->getNumLayers(); ++i)
            order.add (s->getLayer (i).getSource().getFile().getFileNameWithoutExtension());
        EXPECT_EQ (order.joinIntoString (" "), "soft mid loud");
        EXPECT_EQ (LayerEdits::ranges (node5()), (Ranges{{1, 42}, {43, 84}, {85, 127}}));
        EXPECT_EQ (f.history().getUndoName(), "Load Layers");
        // One pad took them all: nothing landed on the pads after it.
        EXPECT_FALSE (f.sounds().getChildWithProperty (Keys::slot, 6).isValid());
    }
}

TEST (LayerStrip, ALayerThatFailsLeavesThePadAndSaysWhy)
{
    LayerFixture f;
    // Taken before the drop, to show that a failed load leaves no trace in the node.
    const auto before = f.snapshot();
    auto broken = f.folder.getChildFile ("broken.wav");
    // Has the name and the first letters of a WAV file but no audio, so the failure comes from
    // reading it, not from a missing file.
    ASSERT_TRUE (broken.replaceWithText ("RIFF....WAVEnot audio at all"));
    f.strip().filesDropped ({broken.getFullPathName()}, 5, 5);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return f.row().getLoadFailureAlert() != nullptr; }));
    const auto text = f.row().getLoadFailureAlert()->getMessage().getText();
    // Only the start is compared, because the reason after the colon comes from the loader.
    EXPECT_TRUE (text.startsWith ("The sample \"broken\" could not be loaded on pad 2: ")) << text;
    f.settle();
    EXPECT_EQ (f.snapshot(), before);
    // A load that brought nothing must not leave an empty step in the history.
    EXPECT_FALSE (f.history().canUndo());
    EXPECT_EQ (f.sound()->getNumLayers(), 4);

    // Of several, the good ones come in and the failed one is named.
    f.row().getLoadFailureAlert()->getDismissButton().triggerClick();
    f.strip().filesDropped ({f.sample ("good", 0.2f).getFullPathName(), broken.getFullPathName()}, 5, 5);
    // Four layers and the good file make five; the broken one takes no place.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return LayerEdits::numLayers (f.node()) == 5; }));
    f.settle();
    EXPECT_NE (f.row().getLoadFailureAlert(), nullptr);
    EXPECT_EQ (f.ranges(), LayerEdits::evenSplit (5));
    EXPECT_EQ (f.sound()->getLayer (4).getSource().getFile().getFileName(), "good.wav");
}

TEST (LayerStrip, FilesBeyondTheLayerLimitAreNamedAsLeftOut)
{
    LayerFixture f (1);
    const AltHeld alt (true);
    juce::StringArray files;
    // 34 files for a limit of 32. The levels rise with the numbers, so the order of the list and
    // the order by loudness agree, and take32 and take33 are last in both.
    for (int i = 0; i < LayerTable::maximumLayers + 2; ++i)
        files.add (f.sample ("take" + juce::String (i), 0.1f + 0.01f * (float)i).getFullPathName());
    f.row().getPad (f.pad)->filesDropped (files, 5, 5);
    // Checked without running the message loop: the files left out are reported during the drop,
    // before the loads are waited for.
    ASSERT_NE (f.row().getLoadFailureAlert(), nullptr);
    EXPECT_EQ (f.row().getLoadFailureAlert()->getMessage().getText(),
               "Pad 2 holds at most 32 layers; left out: take32.wav, take33.wav.");
    // Allows a longer time, as 32 files have to load. The pad's former sample is not among the
    // layers, since the dropped files alone fill the limit.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return LayerEdits::numLayers (f.node()) == 32; }, 30000));
    f.settle();
    EXPECT_EQ (f.sound()->getNumLayers(), LayerTable::maximumLayers);
    EXPECT_TRUE (LayerEdits::isTiled (f.ranges()));
}

TEST (LayerStrip, EveryLayerEditIsTakenBackAndDoneAgainAsOneStep)
{
    struct Case
    {
        // Doubles as the name that the history must show for the edit.
        const char* step;
        std::function<void (LayerFixture&)> edit;
    };
    // Each edit starts from the four layers of a fresh fixture. Those that load files wait inside
    // their lambda, because the chooser's answer or the held Alt key ends with it.
    const Case cases[] = {
        {"Add Layer",
         [] (LayerFixture& f)
         {
             const ChooserAnswer answer (f.sample ("rim", 0.5f));
             // Without a layer number the chosen file is added; with one, as in the next case, it
             // replaces that layer.
             f.row().chooseLayerSample (*f.row().getPad (f.pad));
             ASSERT_TRUE (test::runMessageLoopUntil ([&] { return LayerEdits::numLayers (f.node()) == 5; }));
         }},
        {"Replace Layer",
         [] (LayerFixture& f)
         {
             const ChooserAnswer answer (f.sample ("rim", 0.5f));
             f.row().chooseLayerSample (*f.row().getPad (f.pad), 2);
             // The number of layers does not change here, so the wait looks at the layer's
             // location.
             ASSERT_TRUE (test::runMessageLoopUntil (
                 [&] { return LayerEdits::layerNode (f.node(), 2)[Keys::location].toString().endsWith ("rim.wav"); }));
         }},
        {"Load Layers",
         [] (LayerFixture& f)
         {
             const AltHeld alt (true);
             f.row().getPad (f.pad)->filesDropped (
                 {f.sample ("x", 0.5f).getFullPathName(), f.sample ("y", 0.2f).getFullPathName()}, 5, 5);
             // Two layers, not six: an Alt-drop replaces what the pad held.
             ASSERT_TRUE (test::runMessageLoopUntil ([&] { return LayerEdits::numLayers (f.node()) == 2; }));
         }},
        {"Remove Layer", [] (LayerFixture& f) { f.choose (*f.strip().createBandMenu (3), "Remove Layer"); }},
        {"Layer Range", [] (LayerFixture& f) { f.dragEdge (0, f.strip().getWidth() / 2); }},
        {"Layer Selection", [] (LayerFixture& f) { f.choose (*f.strip().createBandMenu (0), "Round Robin"); }},
    };
    for (const auto& c : cases)
    {
        LayerFixture f;
        const auto before = f.snapshot();
        c.edit (f);
        // Loads write what they find into the node, so a snapshot taken earlier could differ from
        // the later ones for that reason alone.
        f.settle();
        const auto after = f.snapshot();
        // An edit that changed nothing would pass the undo and redo comparisons below, so it is
        // ruled out first.
        ASSERT_NE (after, before) << c.step;
        EXPECT_EQ (f.history().getUndoName(), c.step);

        ASSERT_TRUE (f.history().undo()) << c.step;
        // Undo puts the tree back at once, but the sound may have to load its samples again.
        f.settle();
        EXPECT_EQ (f.snapshot(), before) << c.step << ": undo";
        // The tree alone could be right while the pad still played the edited layers, so the
        // engine is checked as well.
        EXPECT_EQ (f.sound()->getNumLayers(), 4) << c.step << ": the engine follows the tree";
        EXPECT_FALSE (f.history().canUndo()) << c.step << ": one step";

        ASSERT_TRUE (f.history().redo()) << c.step;
        f.settle();
        EXPECT_EQ (f.snapshot(), after) << c.step << ": redo";
        // The count depends on the edit: five after adding, two after the Alt-drop, three after
        // the removal. It is therefore taken from the node.
        EXPECT_EQ (f.sound()->getNumLayers(), LayerEdits::numLayers (f.node())) << c.step;
    }
}

} // namespace korvel
