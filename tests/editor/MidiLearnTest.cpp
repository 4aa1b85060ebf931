/*
 * Drives MIDI learn and the computer keyboard shortcuts and checks what they leave behind. Events
 * are rendered on a separate thread, the message thread handles what was posted, and the checks
 * then read the mapping tree, the controls' texts and pixels, and the pads triggered. A learn case
 * depends on its order: prepare the mapping, toggle learning, pick a control, play, check, toggle
 * off. The keyboard tests give a KeyTrigger a scripted keyboard and compare its signals and return
 * values. Pad names count from 1 but slots from 0, so pad 3 is slot 2.
 */
#include "editor/EditorFixture.h"
#include "editor/KeyTrigger.h"
#include "engine/NoteNameForHost.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"
#include "kit/Kit.h"
#include "support/AudioFixtures.h"
#include "support/ComponentEvents.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

using namespace korvel;

namespace
{
using Wrapper = juce::AudioProcessor::WrapperType;
constexpr auto standalone = juce::AudioProcessor::wrapperType_Standalone;
constexpr auto plugIn = juce::AudioProcessor::wrapperType_VST3;

/** Pad 3: it holds the fixture's sample and is selected when learning starts. */
constexpr int padThree = 2;
/** Pad 3's note in the fresh chromatic mapping (36 + pad index). */
constexpr int padThreeNote = 38;
/** Pad 5's note there. */
constexpr int padFiveNote = 40;
// The number before the colon is the zero-based pad index, so this must change together with
// padThree.
const juce::String padThreeVolume ("2:volume");

// The velocity must not be 0, because MIDI reads a note-on with velocity 0 as a note-off.
juce::MidiMessage noteOn (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8)100); }
// The learning cases leave the value at its default since they check channel and number alone; the
// checks that move a parameter or select a pad pass it.
juce::MidiMessage controller (int channel, int number, int value = 64)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

// Builds a mapping entry complete before it joins a list, so whoever listens to the tree sees one
// added child with its properties already set.
juce::ValueTree item (std::initializer_list<std::pair<juce::Identifier, juce::var>> properties)
{
    juce::ValueTree node (Keys::item);
    for (const auto& [key, value] : properties)
        node.setProperty (key, value, nullptr);
    return node;
}

/** An editor on a processor whose pad 3 holds a short sample, with pad 3 selected so that
    its parameter panel shows. MIDI reaches the processor only through processBlock, on a
    thread of its own as from a host. */
struct LearnFixture
{
    // The order matters: the sample is loaded before playing is prepared, and pad 3 is selected
    // before a test asks for the volume slider, which belongs to that pad's panel. The observers
    // are connected last, so the set-up itself is not recorded.
    explicit LearnFixture (Wrapper type)
        : f (type)
    {
        auto& p = *f.processor;
        const auto sample = samples["Tom.wav"];
        // 4800 frames at 48 kHz make a tenth of a second of sound.
        EXPECT_TRUE (test::writeAudioFile (sample, test::makeDecayingSine (1, 4800, 48000.0), 48000.0, 24));
        juce::ValueTree sound (Keys::sound);
        sound.setProperty (Keys::slot, padThree, nullptr)
            .setProperty (Keys::location, juce::URL (sample).toString (false), nullptr)
            .setProperty (Keys::name, "Tom", nullptr);
        // Appended after its properties are set, so the load starts from a sound that already has
        // its slot and location.
        p.getStateTree().getChildWithName (Keys::sounds).appendChild (sound, nullptr);
        EXPECT_TRUE (test::runMessageLoopUntil (
            [&p]
            {
                // The completed load, not just playable samples: the pads learn of the new
                // sound from a message posted before the completion's.
                const auto loaded = p.getVoiceDispatcher().soundAt (padThree);
                // The null check covers the polls made before any sound has reached the slot.
                return loaded != nullptr && loaded->isLoadCompleted();
            }));

        p.prepareToPlay (48000, 512);
        // Room is reserved up front, so that adding a block's few events need not grow the buffer;
        // play() fails on heap use on the audio thread.
        midi.ensureSize (3072);
        editor().getPadRow().selectPad (padThree);
        p.getVoiceDispatcher().padTriggered.connect (&observer, [this] (int pad) { triggered.push_back (pad); });
        dispatcher().assignmentsChanged.connect (&observer, [this] { ++changes; });
    }

    AudioProcessorEditor& editor() { return *f.editor; }
    AssignmentDispatcher& dispatcher() { return *f.editor->getDispatcher(); }
    juce::ValueTree mapping() { return f.processor->getStateTree().getChildWithName (Keys::mapping); }
    // Finds the entry in one list of the mapping whose key has the given value. A missing list or
    // entry gives an invalid tree, and reading a property from that gives a void value, so a
    // comparison with a number fails without a crash.
    juce::ValueTree entry (const juce::Identifier& list, const juce::Identifier& key, const juce::var& value)
    {
        return mapping().getChildWithName (list).getChildWithProperty (key, value);
    }
    // Looks the slider up afresh on each call, because selecting another pad replaces the panel
    // and destroys the slider that an older reference points to.
    ParameterSlider& volumeSlider()
    {
        return editor().getParameterPanel()->getSlider (SampledSoundEditor::volumeSlider);
    }
    PadRow::KeyLabel& keyLabel (int pad) { return *editor().getPadRow().getKeyLabel (pad); }

    /** One block holding the events, on the audio thread, which must stay off the heap and
        locks; then the message thread handles whatever the block posted. */
    void play (const std::vector<juce::MidiMessage>& events)
    {
        const auto seen = test::renderOnAudioThread (*f.processor, buffer, midi,
                                                     [&events] (juce::MidiBuffer& m)
                                                     {
                                                         int position = 0;
                                                         // Successive sample positions keep the events in
                                                         // list order within the block: a controller followed
                                                         // by a note lands at samples 0 and 1.
                                                         for (const auto& event : events)
                                                             m.addEvent (event, position++);
                                                     });
        EXPECT_EQ (seen.heapCalls, 0) << "heap use on the audio thread";
        EXPECT_EQ (seen.lockCalls, 0) << "locks on the audio thread";
        // Nothing is learned until the message thread has taken the events, so checks made before
        // this queue is empty would read the old mapping.
        EXPECT_TRUE (test::runMessageLoopUntil ([this] { return dispatcher().getNumPendingEvents() == 0; }));
        // The other channels (pad notices, controllers) are drained by the same timer.
        test::runMessageLoopFor (40);
    }

    // Declared before f, so it is destroyed after the processor that loads its sample from this
    // folder.
    test::TemporaryFolder samples;
    test::EditorFixture f;
    // The 512 frames match the block size given to prepareToPlay.
    juce::AudioBuffer<float> buffer{32, 512};
    juce::MidiBuffer midi;
    Object observer;
    // Zero-based pad indices in the order they were triggered. Nothing clears the list, so a check
    // that a note is silent has to come before one that expects a pad.
    std::vector<int> triggered;
    // Counts emissions since construction; a test compares it with a value taken just before its
    // events.
    int changes = 0;
};

// The control that is current when a case's events arrive. Pad 3 is current from the start, so
// selectedPad needs no click; the other two are clicked.
enum class Pick
{
    selectedPad, // the selected pad is current as learning starts
    volumeSlider,
    keyLabelFive
};

// One row of the learn table. The three functions run at different times: setUp before learning
// starts, check while it is still on, and playsAfterwards once it is off. A null setUp or
// playsAfterwards is skipped, but check is called unconditionally and must be set.
struct LearnCase
{
    const char* name;
    Wrapper wrapper;
    // Taking the tree by value is enough to edit the processor's mapping, as copies of a ValueTree
    // share the same data.
    std::function<void (juce::ValueTree mapping)> setUp;
    Pick pick;
    // All of them go into a single block, in this order.
    std::vector<juce::MidiMessage> events;
    // Tells of the signal, not of an edit to the tree: the key label without its list is expected
    // to emit it although no list appears.
    bool changes; // whether the events emit assignmentsChanged
    std::function<void (LearnFixture&)> check;
    std::function<void (LearnFixture&)> playsAfterwards;
};
} // namespace

TEST (MidiLearn, EventsPlayedWhileLearningBecomeTheCurrentControlsEntry)
{
    const LearnCase cases[] = {
        {"a note that pad 5 had moves to pad 3 and the preset name goes",
         plugIn,
         nullptr,
         Pick::selectedPad,
         {noteOn (padFiveNote)},
         true,
         [] (LearnFixture& t)
         {
             // Pad 3 goes from note 38 to 40, and pad 5 loses its 40 in exchange for nothing, so
             // one note never triggers two pads here.
             EXPECT_EQ (t.entry (Keys::triggerMap, Keys::slot, padThree)[Keys::midiNote], juce::var (padFiveNote));
             const auto padFive = t.entry (Keys::triggerMap, Keys::slot, 4);
             // A failed ASSERT leaves just this lambda; the loop over the cases goes on.
             ASSERT_TRUE (padFive.isValid()) << "pad 5 keeps its entry";
             EXPECT_FALSE (padFive.hasProperty (Keys::midiNote));
             // The mapping no longer matches the named preset, so keeping the name would mislabel
             // it.
             EXPECT_FALSE (t.mapping().hasProperty (Keys::preset));
         },
         [] (LearnFixture& t)
         {
             t.play ({noteOn (padThreeNote)});
             // Must come before the next play, because both checks read the same list.
             EXPECT_TRUE (t.triggered.empty()) << "pad 3's old note is nobody's now";
             t.play ({noteOn (padFiveNote)});
             EXPECT_TRUE (test::runMessageLoopUntil ([&t] { return !t.triggered.empty(); }));
             EXPECT_EQ (t.triggered, std::vector<int> ({padThree}));
         }},
        {"the note pad 3 already has changes nothing",
         plugIn,
         nullptr,
         Pick::selectedPad,
         {noteOn (padThreeNote)},
         false,
         [] (LearnFixture& t)
         {
             EXPECT_EQ (t.entry (Keys::triggerMap, Keys::slot, padThree)[Keys::midiNote], juce::var (padThreeNote));
             // Learning the same note again is not an edit: the preset name stays and no signal is
             // emitted.
             EXPECT_EQ (t.mapping()[Keys::preset], juce::var ("chromatic"));
         },
         nullptr},
        {"a controller while a pad is current is ignored",
         standalone,
         nullptr,
         Pick::selectedPad,
         {controller (1, 74)},
         false,
         [] (LearnFixture& t)
         {
             // This runs standalone, where sliders do learn controllers, so it is the pad being
             // current that keeps the controller out.
             EXPECT_EQ (t.mapping().getChildWithName (Keys::parameterMap).getNumChildren(), 0);
             EXPECT_EQ (t.entry (Keys::triggerMap, Keys::slot, padThree)[Keys::midiNote], juce::var (padThreeNote));
         },
         nullptr},
        {"a pad without an entry gets a new item",
         plugIn,
         [] (juce::ValueTree mapping)
         {
             auto triggers = mapping.getChildWithName (Keys::triggerMap);
             // With its entry gone the pad has nothing to update, so learning has to add an item
             // to the list.
             triggers.removeChild (triggers.getChildWithProperty (Keys::slot, padThree), nullptr);
         },
         Pick::selectedPad,
         {noteOn (90)},
         true,
         [] (LearnFixture& t)
         {
             const auto own = t.entry (Keys::triggerMap, Keys::slot, padThree);
             ASSERT_TRUE (own.isValid());
             EXPECT_TRUE (own.hasType (Keys::item));
             // The slot and the note, and nothing more.
             EXPECT_EQ (own.getNumProperties(), 2);
             EXPECT_EQ (own[Keys::midiNote], juce::var (90));
         },
         [] (LearnFixture& t)
         {
             t.play ({noteOn (90)});
             EXPECT_TRUE (test::runMessageLoopUntil ([&t] { return !t.triggered.empty(); }));
             EXPECT_EQ (t.triggered, std::vector<int> ({padThree}));
         }},
        {"a slider takes channel 1 controller 74 from another parameter",
         standalone,
         [] (juce::ValueTree mapping)
         {
             // Pad 1's volume holds the controller at first, so learning it for pad 3 has to take
             // it away there.
             mapping.getChildWithName (Keys::parameterMap)
                 .appendChild (item ({{Keys::channel, 1}, {Keys::midiCC, 74}, {Keys::id, "0:volume"}}), nullptr);
         },
         Pick::volumeSlider,
         {controller (1, 74)},
         true,
         [] (LearnFixture& t)
         {
             const auto own = t.entry (Keys::parameterMap, Keys::id, padThreeVolume);
             EXPECT_EQ (own[Keys::channel], juce::var (1));
             EXPECT_EQ (own[Keys::midiCC], juce::var (74));
             const auto previous = t.entry (Keys::parameterMap, Keys::id, "0:volume");
             ASSERT_TRUE (previous.isValid());
             // The former owner keeps its entry but loses channel and number together; one left
             // without the other would be half an assignment.
             EXPECT_FALSE (previous.hasProperty (Keys::channel) || previous.hasProperty (Keys::midiCC));
             // The text is the channel, a slash and the controller number.
             EXPECT_EQ (t.volumeSlider().assignmentText(), "1/74");
         },
         [] (LearnFixture& t)
         {
             auto* volume = t.f.processor->getParameterState().getParameter (padThreeVolume);
             // The two ends of the controller range: 0 gives a normalised value of 0 and 127 gives
             // 1.
             for (const int value : {0, 127})
             {
                 t.play ({controller (1, 74, value)});
                 EXPECT_NEAR (volume->getValue(), (float)value / 127.0f, 1e-6f);
             }
         }},
        {"a note learned on a slider replaces its controller",
         standalone,
         [] (juce::ValueTree mapping)
         {
             // The slider starts with a controller, so the note has something to replace in the
             // same entry.
             mapping.getChildWithName (Keys::parameterMap)
                 .appendChild (item ({{Keys::channel, 1}, {Keys::midiCC, 74}, {Keys::id, padThreeVolume}}), nullptr);
         },
         Pick::volumeSlider,
         {noteOn (45)},
         true,
         [] (LearnFixture& t)
         {
             const auto own = t.entry (Keys::parameterMap, Keys::id, padThreeVolume);
             EXPECT_EQ (own[Keys::midiNote], juce::var (45));
             EXPECT_FALSE (own.hasProperty (Keys::channel) || own.hasProperty (Keys::midiCC));
             // The text shows the controller assignment, so it is empty for a slider that has a
             // note alone.
             EXPECT_EQ (t.volumeSlider().assignmentText(), "");
             // The note went to the clicked slider; pad 3 is still selected but keeps its 38.
             EXPECT_EQ (t.entry (Keys::triggerMap, Keys::slot, padThree)[Keys::midiNote], juce::var (padThreeNote));
         },
         nullptr},
        {"a key label learns the controller that selects its pad",
         standalone,
         [] (juce::ValueTree mapping) { mapping.appendChild (juce::ValueTree (Keys::padSelectMap), nullptr); },
         Pick::keyLabelFive,
         {controller (2, 20)},
         true,
         [] (LearnFixture& t)
         {
             // The set-up had to add this list, since the fresh mapping has none; the next case
             // shows what happens without it. Slot 4 is pad 5.
             const auto own = t.entry (Keys::padSelectMap, Keys::slot, 4);
             EXPECT_EQ (own[Keys::channel], juce::var (2));
             EXPECT_EQ (own[Keys::midiCC], juce::var (20));
             EXPECT_EQ (t.keyLabel (4).assignmentText(), "2/20");
         },
         [] (LearnFixture& t)
         {
             // Once learning is off, the same controller selects the pad instead of being
             // assigned.
             t.play ({controller (2, 20, 127)});
             ASSERT_NE (t.editor().getPadRow().getSelectedPad(), nullptr);
             EXPECT_EQ (t.editor().getPadRow().getSelectedPad()->getIndex(), 4);
         }},
        {"without its list a key label learns nothing",
         standalone,
         nullptr,
         Pick::keyLabelFive,
         {controller (2, 20)},
         true,
         [] (LearnFixture& t) { EXPECT_FALSE (t.mapping().getChildWithName (Keys::padSelectMap).isValid()); },
         nullptr},
        {"a plug-in neither learns controllers nor lets sliders be picked",
         plugIn,
         [] (juce::ValueTree mapping)
         {
             // The slider already has a controller, so the check can tell that neither the click
             // nor the event touched it.
             mapping.getChildWithName (Keys::parameterMap)
                 .appendChild (item ({{Keys::channel, 1}, {Keys::midiCC, 74}, {Keys::id, padThreeVolume}}), nullptr);
         },
         Pick::volumeSlider,
         {controller (1, 74), noteOn (50)},
         true,
         [] (LearnFixture& t)
         {
             // The click on the slider changed nothing, so the pad that was current at the start
             // still is.
             EXPECT_EQ (t.dispatcher().getCurrentConsumer(), t.editor().getPadRow().getPad (padThree));
             EXPECT_EQ (t.entry (Keys::parameterMap, Keys::id, padThreeVolume)[Keys::midiCC], juce::var (74));
             // The controller that came first in the block was passed over without ending the
             // learning, and the note after it went to the pad.
             EXPECT_EQ (t.entry (Keys::triggerMap, Keys::slot, padThree)[Keys::midiNote], juce::var (50));
         },
         nullptr},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor and editor for each case, so nothing learned in one row leaks into the
        // next.
        LearnFixture t (c.wrapper);
        if (c.setUp)
            c.setUp (t.mapping());

        t.editor().toggleMidiLearn();
        ASSERT_TRUE (t.editor().isMidiLearnActive());
        // Starting to learn makes the selected pad current by itself, which the selectedPad cases
        // rely on.
        EXPECT_EQ (t.dispatcher().getCurrentConsumer(), t.editor().getPadRow().getPad (padThree));
        if (c.pick == Pick::volumeSlider)
            test::clickOn (t.volumeSlider(), t.volumeSlider().getLocalBounds().getCentre().toFloat());
        else if (c.pick == Pick::keyLabelFive)
            test::clickOn (t.keyLabel (4), {5.0f, 5.0f});

        // Taken after the pick, so that a signal caused by toggling or clicking does not count as
        // caused by the events.
        const auto changesBefore = t.changes;
        t.play (c.events);
        // Asks whether there was a signal, not how many; a false entry demands that the count
        // stays the same.
        EXPECT_EQ (t.changes > changesBefore, c.changes);
        EXPECT_TRUE (t.triggered.empty()) << "nothing plays while learning";
        c.check (t);

        t.editor().toggleMidiLearn();
        EXPECT_FALSE (t.editor().isMidiLearnActive());
        // Leaving learn mode also drops the current control, so notes played afterwards trigger
        // pads again.
        EXPECT_EQ (t.dispatcher().getCurrentConsumer(), nullptr);
        if (c.playsAfterwards)
            c.playsAfterwards (t);
    }
}

// Learns one note and one controller, then sends the mapping through both ways of storing it: the
// host's state block into a second processor, and a saved kit back into the same one.
TEST (MidiLearn, LearnedMapSurvivesAStateRestoreAndAKitSaveAndReopen)
{
    LearnFixture t (standalone);
    t.editor().toggleMidiLearn();
    // Learned by pad 3, which is current until the slider is clicked; swapping these steps would
    // give the note to the slider.
    t.play ({noteOn (padFiveNote)});
    test::clickOn (t.volumeSlider(), t.volumeSlider().getLocalBounds().getCentre().toFloat());
    t.play ({controller (1, 74)});
    t.editor().toggleMidiLearn();

    // Checks the stored entries and also the note map built from them, since a restored tree alone
    // would not show that note 40 reaches pad 3.
    const auto learned = [] (AudioProcessor& p)
    {
        const auto mapping = p.getStateTree().getChildWithName (Keys::mapping);
        SCOPED_TRACE (mapping.toXmlString());
        EXPECT_FALSE (mapping.hasProperty (Keys::preset));
        EXPECT_EQ (
            mapping.getChildWithName (Keys::triggerMap).getChildWithProperty (Keys::slot, padThree)[Keys::midiNote],
            juce::var (padFiveNote));
        const auto volume =
            mapping.getChildWithName (Keys::parameterMap).getChildWithProperty (Keys::id, padThreeVolume);
        EXPECT_EQ (volume[Keys::channel], juce::var (1));
        EXPECT_EQ (volume[Keys::midiCC], juce::var (74));
        EXPECT_EQ (p.getEventMapper().latestNoteMap()->padForNote (padFiveNote), padThree);
    };
    {
        SCOPED_TRACE ("host state");
        juce::MemoryBlock blob;
        t.f.processor->getStateInformation (blob);
        // A second processor starts from its own fresh mapping, so what it holds afterwards comes
        // from the block.
        auto restored = test::makeProcessor (standalone);
        restored->setStateInformation (blob.getData(), (int)blob.getSize());
        learned (*restored);
    }
    {
        SCOPED_TRACE ("kit saved and opened again");
        auto kit = std::make_shared<Kit> (t.f.folders["Learned.korvel"]);
        ASSERT_TRUE (t.f.processor->saveKit (kit, {}));
        auto manifest = kit->createStateStream();
        ASSERT_NE (manifest, nullptr);
        ASSERT_TRUE (t.f.processor->loadKitState (*manifest, kit));
        learned (*t.f.processor);
        EXPECT_TRUE (test::runMessageLoopUntil (
            [&t]
            {
                // Played again on every poll until a pad is triggered, as the reopened kit's
                // sample may not be ready yet. Several triggers can pile up, so the first one is
                // checked.
                t.play ({noteOn (padFiveNote)});
                return !t.triggered.empty();
            }));
        EXPECT_EQ (t.triggered.front(), padThree);
    }
}

namespace
{
// The image covers the component's local bounds at scale 1, so its pixel coordinates are the
// component's own coordinates.
juce::Image snapshotOf (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds());
}

/** Pure white pixels in a region: only the learn badge draws them on a pad or knob. */
int whitePixelsIn (const juce::Image& image, juce::Rectangle<int> region)
{
    int count = 0;
    // Clipped to the image, so a region that hangs over an edge counts just the pixels that exist,
    // and one wholly outside counts 0.
    region = region.getIntersection (image.getBounds());
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            count += image.getPixelAt (x, y) == juce::Colour (0xffffffff) ? 1 : 0;
    return count;
}

// Exact comparison; images of different size differ without a look at their pixels.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

// Compares snapshots taken before learning, while pad 3 is current and after another pad became
// current, once per wrapper type.
TEST (MidiLearn, OverlayTintsLearnableControlsMarksTheCurrentOneAndShowsItsAssignment)
{
    for (const auto wrapper : {standalone, plugIn})
    {
        SCOPED_TRACE (wrapper == standalone ? "standalone" : "plug-in");
        LearnFixture t (wrapper);
        // Added in both wrappers and before the first snapshots, so the slider's before and after
        // images differ by the overlay alone.
        t.mapping()
            .getChildWithName (Keys::parameterMap)
            .appendChild (item ({{Keys::channel, 1}, {Keys::midiCC, 74}, {Keys::id, padThreeVolume}}), nullptr);
        auto& pad = *t.editor().getPadRow().getPad (padThree);
        auto& otherPad = *t.editor().getPadRow().getPad (padThree + 1);
        auto& slider = t.volumeSlider();
        const auto padBefore = snapshotOf (pad);
        const auto otherBefore = snapshotOf (otherPad);
        const auto sliderBefore = snapshotOf (slider);

        t.editor().toggleMidiLearn();
        const auto current = snapshotOf (pad);
        const auto other = snapshotOf (otherPad);
        const auto area = pad.learnOverlayArea();
        // The area is inset by 2 pixels on each side, and a pad with a sound gives up 11 more at
        // the bottom. For a height of 100 it is 85 high and ends at 87; an empty pad's is 96 high
        // and ends at 98.
        EXPECT_EQ (area, juce::Rectangle<int> (2, 2, pad.getWidth() - 4, pad.getHeight() - 4 - 11))
            << "a pad with a sound leaves its bottom strip free";
        EXPECT_EQ (otherPad.learnOverlayArea(),
                   juce::Rectangle<int> (2, 2, otherPad.getWidth() - 4, otherPad.getHeight() - 4));

        // Every pad is tinted towards turquoise; the strip below the area is untouched.
        const auto middle = area.getCentre();
        // The margin of 20 makes this a visible tint and not a rounding difference.
        EXPECT_GT (current.getPixelAt (middle.x, middle.y).getGreen(),
                   padBefore.getPixelAt (middle.x, middle.y).getGreen() + 20);
        EXPECT_GT (other.getPixelAt (middle.x, middle.y).getGreen(),
                   otherBefore.getPixelAt (middle.x, middle.y).getGreen() + 20);
        // The bottom pixel row lies below the area, which ends 13 pixels above the pad's lower
        // edge.
        EXPECT_EQ (current.getPixelAt (middle.x, pad.getHeight() - 1),
                   padBefore.getPixelAt (middle.x, pad.getHeight() - 1));

        // Pad 3's note in a white badge at the bottom right of the area.
        EXPECT_EQ (pad.assignmentText(), noteNameForHost (padThreeNote));
        const auto badgeRegion = juce::Rectangle<int> (area.getRight() - 30, area.getBottom() - 20, 30, 20);
        // No white before learning means that whatever is counted next comes from the badge.
        EXPECT_EQ (whitePixelsIn (padBefore, badgeRegion), 0);
        // More than 30 of the region's 600 pixels, a low bar that does not depend on the exact
        // badge size.
        EXPECT_GT (whitePixelsIn (current, badgeRegion), 30);

        // The corner marks are the current pad's only: they go when another pad is picked.
        otherPad.makeCurrent();
        const auto notCurrent = snapshotOf (pad);
        // A point 2 pixels in and 5 down from the area's top left corner; for an area starting at
        // (2, 2) that is (4, 7).
        const juce::Point<int> onMark (area.getX() + 2, area.getY() + 5);
        EXPECT_LT (current.getPixelAt (onMark.x, onMark.y).getBrightness() + 0.05f,
                   notCurrent.getPixelAt (onMark.x, onMark.y).getBrightness());
        // The tint in the middle is the same whether or not the pad is current, so the marks alone
        // tell them apart.
        EXPECT_EQ (current.getPixelAt (middle.x, middle.y), notCurrent.getPixelAt (middle.x, middle.y));

        // Knobs take part in the standalone application only.
        const auto sliderLearning = snapshotOf (slider);
        // The slider must look unchanged in the plug-in and changed in the standalone application.
        EXPECT_EQ (samePixels (sliderLearning, sliderBefore), wrapper == plugIn);
        test::clickOn (slider, slider.getLocalBounds().getCentre().toFloat());
        EXPECT_EQ (slider.isCurrent(), wrapper == standalone);
        // In the plug-in the click has no effect, so the pad made current above stays so.
        EXPECT_EQ (otherPad.isCurrent(), wrapper == plugIn);
        if (wrapper == standalone)
        {
            EXPECT_EQ (slider.assignmentText(), "1/74");
            EXPECT_TRUE (test::saveArtefact (snapshotOf (t.editor()), "midi-learn-overlay"));
        }
    }
}

// The dispatcher must let go of a control that dies while learning is on; a pointer kept to it
// would dangle at the next event.
TEST (MidiLearn, DestroyedCurrentControlIsForgotten)
{
    LearnFixture t (standalone);
    t.editor().toggleMidiLearn();
    test::clickOn (t.volumeSlider(), t.volumeSlider().getLocalBounds().getCentre().toFloat());
    // The cast converts the slider's address to the dispatcher's pointer type, so both sides name
    // the same base object.
    ASSERT_EQ (t.dispatcher().getCurrentConsumer(), static_cast<AssignmentConsumer*> (&t.volumeSlider()));

    // Another pad's panel replaces the current slider's.
    t.editor().getPadRow().selectPad (7);
    EXPECT_EQ (t.dispatcher().getCurrentConsumer(), nullptr);
    // A deep copy is needed: a plain ValueTree would share the data and always equal the mapping.
    const auto before = t.mapping().createCopy();
    // Learning is still on here, but without a current control neither event finds an entry to
    // change.
    t.play ({controller (1, 74), noteOn (60)});
    EXPECT_TRUE (t.mapping().isEquivalentTo (before));
}

//==============================================================================
namespace
{
/** A key trigger whose keyboard is the test's: the keys held down and the modifiers. */
struct KeyboardFixture
{
    // Replaces the trigger's two questions to the real keyboard, so keys held on the test machine
    // play no part. The callbacks keep this pointer, so a fixture must stay where it was built.
    KeyboardFixture()
    {
        keys.isKeyCurrentlyDown = [this] (int code) { return down.count (code) > 0; };
        keys.currentModifiers = [this] { return modifiers; };
        keys.padKeyPressed.connect (&observer, [this] (int pad) { log.add ("pad " + juce::String (pad)); });
        keys.selectedPadKeyPressed.connect (&observer, [this] { log.add ("selected"); });
        keys.previousPadKeyPressed.connect (&observer, [this] { log.add ("previous"); });
        keys.nextPadKeyPressed.connect (&observer, [this] { log.add ("next"); });
        keys.learnKeyPressed.connect (&observer, [this] { log.add ("learn"); });
    }

    /** The signals one call emitted, joined by ", ". */
    juce::String taken()
    {
        // Reading empties the log, so the next call's signals stand alone; a call that emitted
        // nothing gives an empty string.
        auto text = log.joinIntoString (", ");
        log.clear();
        return text;
    }

    KeyTrigger keys;
    std::set<int> down;
    juce::ModifierKeys modifiers;
    Object observer;
    juce::StringArray log;
};

constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int alt = juce::ModifierKeys::altModifier;
} // namespace

// Covers keyPressed alone, which handles the arrows, the space bar, Ctrl+M and the pad keys. Pad
// keys are consumed without a signal, so they do not travel on to other listeners.
TEST (KeyTrigger, KeyPressesSelectPadsToggleLearningAndSwallowPadKeys)
{
    struct Case
    {
        juce::KeyPress key;
        const char* emits;
        // The expected return value; it is independent of emits, as the pad keys are consumed but
        // emit nothing.
        bool consumed;
    };
    const Case cases[] = {
        {juce::KeyPress (juce::KeyPress::leftKey), "previous", true},
        {juce::KeyPress (juce::KeyPress::rightKey), "next", true},
        {juce::KeyPress ('m', ctrl, 'm'), "learn", true},
        {juce::KeyPress ('M', ctrl, 'M'), "learn", true},
        {juce::KeyPress ('m', ctrl | shift, 'M'), "", false},
        {juce::KeyPress ('m', ctrl | alt, 'm'), "", false},
        {juce::KeyPress ('m', 0, 'm'), "", false},
        {juce::KeyPress ('a', 0, 'a'), "", true}, // pads play on key-down, not here
        {juce::KeyPress (';', 0, ';'), "", true},
        {juce::KeyPress ('\\', 0, '\\'), "", true},
        {juce::KeyPress (juce::KeyPress::spaceKey, 0, ' '), "", true},
        {juce::KeyPress ('z', 0, 'z'), "", false},
        {juce::KeyPress ('q', 0, 'q'), "", false},
    };
    KeyboardFixture k;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        EXPECT_EQ (k.keys.keyPressed (c.key, nullptr), c.consumed);
        EXPECT_EQ (k.taken(), c.emits);
    }
}

// Covers keyStateChanged, which works out new presses by comparing the keys down now with those it
// saw before. A held key is silent until it has been released.
TEST (KeyTrigger, PadKeysAndSpacePlayOncePerPressWithoutModifiers)
{
    struct Step
    {
        // The full set of keys held at this step, not the change since the last one.
        std::set<int> down;
        int modifiers;
        bool keyDownFlag;
        const char* emits;
        // True for a call that plays something and also for the releases listed here; false when a
        // held key brings nothing new.
        bool handled;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    // With backslash and 's' both down, the first call plays pad 1, the second pad 11 and the
    // third nothing: pad order decides, not the order of the keys in the set.
    const Case cases[] = {
        {"a pad key plays when it goes down, not again while held nor on release",
         {{{'a'}, 0, true, "pad 0", true},
          {{'a'}, 0, true, "", false},
          {{}, 0, false, "", true},
          {{'a'}, 0, true, "pad 0", true}}},
        {"two keys down at once: one per call, in pad order",
         {{{'\\', 's'}, 0, true, "pad 1", true},
          {{'\\', 's'}, 0, true, "pad 11", true},
          {{'\\', 's'}, 0, true, "", false}}},
        {"the last pad keys", {{{';'}, 0, true, "pad 9", true}, {{';', '\''}, 0, true, "pad 10", true}}},
        {"Shift, Ctrl or Alt held: nothing plays",
         {{{'d'}, shift, true, "", false},
          {{'d'}, ctrl, true, "", false},
          {{'d'}, alt, true, "", false},
          {{' '}, ctrl, true, "", false}}},
        {"the space bar plays the selected pad once per press",
         {{{' '}, 0, true, "selected", true},
          {{' '}, 0, true, "", false},
          {{}, 0, false, "", true},
          {{' '}, 0, true, "selected", true}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // New for each case but kept across its steps, because the trigger remembers which keys
        // are down.
        KeyboardFixture k;
        int index = 0;
        for (const auto& step : c.steps)
        {
            SCOPED_TRACE ("step " + juce::String (++index));
            // Set before the call, since the trigger asks for keys and modifiers while it runs.
            k.down = step.down;
            k.modifiers = juce::ModifierKeys (step.modifiers);
            EXPECT_EQ (k.keys.keyStateChanged (step.keyDownFlag, nullptr), step.handled);
            EXPECT_EQ (k.taken(), step.emits);
        }
    }
}

// Checks that the editor is connected to its trigger's learn signal. The Ctrl+Shift+M press comes
// first, while learning is off, so a wrong toggle would show at once.
TEST (KeyTrigger, CtrlMTogglesLearningInTheStandaloneEditorAndCtrlShiftMDoesNot)
{
    test::EditorFixture f (standalone);
    auto& keys = f.editor->getKeyTrigger();
    keys.keyPressed (juce::KeyPress ('m', ctrl | shift, 'M'), f.editor.get());
    EXPECT_FALSE (f.editor->isMidiLearnActive());
    keys.keyPressed (juce::KeyPress ('m', ctrl, 'm'), f.editor.get());
    EXPECT_TRUE (f.editor->isMidiLearnActive());
    keys.keyPressed (juce::KeyPress ('m', ctrl, 'm'), f.editor.get());
    EXPECT_FALSE (f.editor->isMidiLearnActive());
}
