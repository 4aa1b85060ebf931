/*
 * Drives the pad buttons, parameter knobs and sample overview of a real editor and checks the
 * outcome in the processor's parameters, its voice dispatcher and its state tree. The editor tests
 * build their own fixture, go through the pad row to a pad or to the panel of the selected pad,
 * and act on the components found there. Clicks, sample loads and parameter updates arrive by way
 * of the message loop, so it has to run between an action and the checks that depend on it.
 * Parameter ids are a zero-based pad index, a colon and a name, so "2:solo" belongs to the third
 * pad.
 */
#include "editor/EditorFixture.h"
#include "editor/PadRow.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"
#include "support/AudioFixtures.h"
#include "support/ComponentEvents.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace korvel
{
namespace
{

// Gives the normalised value from 0 to 1 and not the value in the parameter's own units, which is
// why switches are compared with 0.5. The id has to name an existing parameter.
float parameterValue (AudioProcessor& p, const juce::String& id)
{
    return p.getParameterState ().getParameter (id)->getValue ();
}

TEST (MuteSoloButton, SoloIsExclusiveUnlessAModifierIsHeld)
{
    // Pads are zero-based here while the case names count from 1: "click on 3" is clicked = 2.
    // soloedAfter has to be in ascending order, because the check collects the soloed pads from 0
    // to 15 and compares whole vectors.
    struct Case
    {
        const char* name;
        std::vector<int> soloedBefore;
        int clicked;
        juce::ModifierKeys mods;
        std::vector<int> soloedAfter;
    };
    // A plain click clears the other solos whichever way the clicked pad goes: from {0, 1} a click
    // on 2 leaves {2}, and from {1, 2} it leaves none. With Shift the same click on {1, 2} touches
    // pad 2 alone and leaves {1}.
    const Case cases[] = {
        {"plain click on 3 with 1 and 2 soloed", {0, 1}, 2, {}, {2}},
        {"Shift click on 3 with 1 and 2 soloed", {0, 1}, 2, juce::ModifierKeys::shiftModifier, {0, 1, 2}},
        {"Ctrl click keeps the others", {5}, 2, juce::ModifierKeys::ctrlModifier, {2, 5}},
        {"Alt click keeps the others", {5}, 2, juce::ModifierKeys::altModifier, {2, 5}},
        {"plain click on a soloed pad unsolos it only", {1, 2}, 2, {}, {}},
        {"Shift click on a soloed pad unsolos it only", {1, 2}, 2, juce::ModifierKeys::shiftModifier, {1}},
    };
    for (const auto& c : cases)
    {
        // A new editor for each case, so that no solo of an earlier row counts in the next one.
        test::EditorFixture f;
        auto& p = *f.processor;
        for (auto pad : c.soloedBefore)
            p.getParameterState ().getParameter (juce::String (pad) + ":solo")->setValueNotifyingHost (1.0f);
        auto& button = f.editor->getPadRow ().getPad (c.clicked)->getSoloButton ();
        // A click reports the modifiers held at the time.
        juce::ModifierKeys::currentModifiers = c.mods;
        // triggerClick() only posts the click. The modifiers therefore stay set until the message
        // loop has run; clearing them before that would turn every case into a plain click.
        button.triggerClick ();
        test::runMessageLoopFor (20);
        // The modifiers are one static value for the whole process, so they are put back before
        // anything else reads them.
        juce::ModifierKeys::currentModifiers = {};
        std::vector<int> soloed;
        for (int pad = 0; pad < 16; ++pad)
            if (parameterValue (p, juce::String (pad) + ":solo") > 0.5f)
                soloed.push_back (pad);
        EXPECT_EQ (soloed, c.soloedAfter) << c.name;
        // The button is compared with the parameter itself and not with the table, and gets up to
        // a second, since it may learn of the change later than the parameter does.
        EXPECT_TRUE (test::runMessageLoopUntil (
            [&] { return button.getToggleState () == (parameterValue (p, juce::String (c.clicked) + ":solo") > 0.5f); },
            1000))
            << c.name << ": the button follows its parameter";
    }
}

// Pad 4 is muted beforehand so that an exclusive mute, working as a plain solo click does, would
// show up as pad 4 losing its mute.
TEST (MuteSoloButton, MuteTogglesOnlyItsOwnPad)
{
    test::EditorFixture f;
    auto& p = *f.processor;
    p.getParameterState ().getParameter ("4:mute")->setValueNotifyingHost (1.0f);
    auto& button = f.editor->getPadRow ().getPad (3)->getMuteButton ();
    button.triggerClick ();
    test::runMessageLoopFor (20);
    EXPECT_GT (parameterValue (p, "3:mute"), 0.5f);
    EXPECT_GT (parameterValue (p, "4:mute"), 0.5f);
    // The second click has to undo the first, which shows that the button toggles and does not
    // merely set.
    button.triggerClick ();
    test::runMessageLoopFor (20);
    EXPECT_LT (parameterValue (p, "3:mute"), 0.5f);
}

// Pad 6 has no sample, so its sliders are fully bound to their parameters and yet disabled. The
// visible label and the id can differ: Tone is bound to reserved1 and Pan to reserved0.
TEST (SampledSoundEditor, SixSlidersInOrderWithTheirParametersAndLabels)
{
    test::EditorFixture f;
    f.editor->getPadRow ().selectPad (6);
    auto* panel = f.editor->getParameterPanel ();
    ASSERT_NE (panel, nullptr);
    const char* labels[] = {"Shape", "Compression", "Tuning", "Tone", "Volume", "Pan"};
    const char* ids[] = {"6:shape", "6:compression", "6:tuning", "6:reserved1", "6:volume", "6:reserved0"};
    // The point is in the parameter's own units: 0.0 for tuning and pan, whose ranges are centred
    // on zero, and 0.5 for shape and tone. An empty var stands for a slider without the property.
    // This array, the labels and the ids all follow the slider index.
    const juce::var bipolar[] = {0.5, {}, 0.0, 0.5, {}, 0.0};
    for (int i = 0; i < SampledSoundEditor::numSliders; ++i)
    {
        auto& slider = panel->getSlider (i);
        ASSERT_NE (slider.getParameter (), nullptr) << labels[i];
        EXPECT_EQ (slider.getParameter ()->paramID, ids[i]);
        EXPECT_EQ (slider.getKeyValue ().toString (), ids[i]);
        EXPECT_EQ (panel->getLabel (i).getText (), labels[i]);
        EXPECT_EQ (slider.getProperties ()["BipolarPoint"], bipolar[i]) << labels[i];
        EXPECT_FALSE (slider.isEnabled ()) << labels[i] << ": an empty pad has nothing to adjust";
    }
}

TEST (SampledSoundEditor, SlidersFollowTheSoundAndItsLoadResult)
{
    test::EditorFixture f;
    juce::TemporaryFile good (".wav"), broken (".wav");
    test::writeAudioFile (good.getFile (), test::makeDecayingSine (2, 4410, 44100.0), 44100.0, 16);
    // The file exists and has the right extension, so the failure comes from reading its content
    // and not from a missing file.
    broken.getFile ().replaceWithText ("no audio");
    auto sounds = f.processor->getStateTree ().getChildWithName (Keys::sounds);
    // Puts a sound on a pad by writing its node straight into the state tree, as no editor action
    // is needed to start a load. The location is stored as a URL string, not as a plain path.
    auto add = [&] (int slot, const juce::File& file)
    {
        juce::ValueTree node (Keys::sound);
        node.setProperty (Keys::slot, slot, nullptr);
        node.setProperty (Keys::name, "s", nullptr);
        node.setProperty (Keys::location, juce::URL (file).toString (false), nullptr);
        sounds.appendChild (node, nullptr);
    };
    // The pad is selected while still empty, so the panel already on show has to notice the sound
    // that arrives afterwards.
    f.editor->getPadRow ().selectPad (1);
    add (1, good.getFile ());
    auto* panel = f.editor->getParameterPanel ();
    // Loading finishes in the background. Once the first slider is enabled the others are checked
    // without further waiting, so all six have to change together.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return panel->getSlider (0).isEnabled (); }));
    for (int i = 0; i < SampledSoundEditor::numSliders; ++i)
        EXPECT_TRUE (panel->getSlider (i).isEnabled ()) << i;

    f.editor->getPadRow ().selectPad (2);
    add (2, broken.getFile ());
    // Fetched again after the selection, so that the checks below do not depend on pad 1's panel
    // still being the one on show.
    panel = f.editor->getParameterPanel ();
    // The sliders are disabled before the load as well, so waiting for them would succeed at once
    // and prove nothing. The wait is for the load error, followed by 50 ms in which a wrong
    // reaction of the panel could still arrive.
    ASSERT_TRUE (test::runMessageLoopUntil (
        [&]
        {
            auto s = f.processor->getVoiceDispatcher ().soundAt (2);
            return s != nullptr && s->hasLoadError ();
        }));
    test::runMessageLoopFor (50);
    for (int i = 0; i < SampledSoundEditor::numSliders; ++i)
        EXPECT_FALSE (panel->getSlider (i).isEnabled ()) << i << ": a sample that failed to load";

    // The editor hands the request to the pad row's chooser, answered here instead of a dialog.
    int requested = -1;
    juce::String chooserTitle;
    const auto saved = PadRow::sampleChooser ();
    PadRow::sampleChooser () = [&] (const juce::String& title, const juce::File&, const juce::String&,
                                    std::function<void (juce::File)>) { chooserTitle = title; };
    // The panel serves as the observer of this extra connection. The editor's own connection stays
    // in place, so a single click has to reach both the lambda and the pad row.
    Object* observer = panel;
    panel->sampleRequested.connect (observer, [&] (int pad) { requested = pad; });
    panel->getLoadSampleButton ().triggerClick ();
    test::runMessageLoopFor (20);
    PadRow::sampleChooser () = saved;
    EXPECT_EQ (requested, 2) << "\"Load Sample...\" asks for a sample for the pad";
    EXPECT_TRUE (chooserTitle.isNotEmpty ()) << "and the pad row's chooser opens for it";
}

TEST (SampledSoundEditor, OverviewShowsThePadsSampleAndTheKnobsViewers)
{
    test::EditorFixture f;
    juce::TemporaryFile shortFile (".wav"), longFile (".wav");
    test::writeAudioFile (shortFile.getFile (), test::makeDecayingSine (1, 4410, 44100.0), 44100.0, 16);
    test::writeAudioFile (longFile.getFile (), test::makeDecayingSine (1, 88200, 44100.0), 44100.0, 16);
    f.editor->getPadRow ().selectPad (1);
    // Looks the display up anew at each call, so no reference is kept while samples are being
    // replaced.
    const auto overview = [&] () -> OverviewDisplay& { return f.editor->getParameterPanel ()->getOverviewDisplay (); };
    EXPECT_TRUE (overview ().getLoadButton ().isVisible ()) << "an empty pad offers to load a sample";
    EXPECT_GT (overview ().getWidth (), 0);
    // The overview has to end where the knobs' container begins or to the left of it. The two x
    // positions are relative to the parents of the two components and compare only while these
    // share one.
    EXPECT_LE (overview ().getRight (), f.editor->getParameterPanel ()->getSlider (0).getParentComponent ()->getX ());

    // Samples dropped onto the overview go to the pad; each new sound reaches the display.
    const std::pair<juce::File, juce::String> samples[] = {{shortFile.getFile (), "100 ms"},
                                                           {longFile.getFile (), "2.0 s"}};
    for (const auto& [file, duration] : samples)
    {
        overview ().filesDropped ({file.getFullPathName ()}, 10, 10);
        // duration is a structured binding, which a lambda cannot capture by reference in C++17;
        // hence the copy d.
        ASSERT_TRUE (
            test::runMessageLoopUntil ([&, d = duration] { return overview ().getDurationLabel ().getText () == d; }))
            << duration;
        EXPECT_NE (overview ().getSampleViewer ().getThumbnail (), nullptr);
        EXPECT_FALSE (overview ().getLoadButton ().isVisible ());
        EXPECT_EQ (f.processor->getVoiceDispatcher ().soundAt (1)->getSource ().getFile (), file);
    }

    auto* panel = f.editor->getParameterPanel ();
    auto& display = panel->getOverviewDisplay ();
    // A controller moving a knob shows that knob's viewer; volume and pan have none.
    const std::pair<int, juce::Component*> knobs[] = {
        {SampledSoundEditor::shapeSlider, &display.getShapeViewer ()},
        {SampledSoundEditor::compressionSlider, &display.getCompressionViewer ()},
        {SampledSoundEditor::tuningSlider, &display.getTuningViewer ()},
        {SampledSoundEditor::toneSlider, &display.getToneViewer ()},
        {SampledSoundEditor::volumeSlider, nullptr},
        {SampledSoundEditor::panSlider, nullptr}};
    for (const auto& [slider, viewer] : knobs)
    {
        // Hiding first matters for volume and pan, which expect no viewer: the tone viewer of the
        // row before would otherwise still be current. Waiting past midiShowIntervalMs lets each
        // move be judged apart from the previous one.
        display.hideNow ();
        test::runMessageLoopFor (OverviewDisplay::midiShowIntervalMs + 10);
        display.parameterControlled (panel->getSlider (slider).getParameter ());
        EXPECT_EQ (display.getCurrentViewer (), viewer) << panel->getLabel (slider).getText ();
    }
    display.hideNow ();
}

// Feeds text into a knob's value box and compares three results: the parameter's text, the
// slider's text and the range notice. The rows run in order on one editor, so a knob keeps its
// value from one row to the next.
TEST (ParameterSlider, TypedValuesGoThroughTheParameterTexts)
{
    struct Case
    {
        int slider;
        const char* typed;
        const char* shown;
        const char* notice;
    };
    // A number beyond the range is not taken silently: the knob says its range.
    const Case cases[] = {{SampledSoundEditor::volumeSlider, "-3", "-3.0 dB", ""},
                          {SampledSoundEditor::volumeSlider, "-80", "-INF dB", ""},
                          {SampledSoundEditor::volumeSlider, "12", "+6.0 dB", "Volume goes from -INF dB to +6.0 dB"},
                          {SampledSoundEditor::tuningSlider, "150", "150 ct", ""},
                          {SampledSoundEditor::shapeSlider, "-40", "-40%", ""},
                          {SampledSoundEditor::compressionSlider, "25", "25%", ""},
                          {SampledSoundEditor::toneSlider, "30", "30%", ""},
                          {SampledSoundEditor::panSlider, "30L", "30L", ""},
                          {SampledSoundEditor::panSlider, "50R", "50R", ""},
                          {SampledSoundEditor::panSlider, "100L", "50L", "Pan goes from 50L to 50R"}};
    test::EditorFixture f;
    f.editor->setBounds (0, 0, 920, 350);
    f.editor->getPadRow ().selectPad (0);
    auto* panel = f.editor->getParameterPanel ();
    ASSERT_NE (panel, nullptr);
    for (const auto& c : cases)
    {
        auto& slider = panel->getSlider (c.slider);
        // Pad 0 is empty, so its sliders are disabled, and a disabled slider does not make its
        // text box editable.
        slider.setEnabled (true);
        // The box showValueEditor() opens, without its editor: opening that takes the
        // keyboard focus, which a component off the screen cannot have.
        slider.setTextBoxStyle (juce::Slider::TextBoxAbove, false, 30, 20);
        slider.setTextBoxIsEditable (true);
        juce::Label* box = nullptr;
        // juce::Slider has no accessor for its value box, so it is found by type among the
        // children.
        for (auto* child : slider.getChildren ())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                box = label;
        ASSERT_NE (box, nullptr) << c.typed;
        EXPECT_TRUE (box->isEditable ());
        // What the box's text editor hands over on Return.
        box->setText (c.typed, juce::sendNotificationSync);

        auto* parameter = slider.getParameter ();
        // The synchronous notification above has already carried the text through the slider to
        // the parameter. Both are asked for their text, so a slider that shows one value and
        // stores another would fail.
        EXPECT_EQ (parameter->getText (parameter->getValue (), 1025), c.shown) << c.typed;
        EXPECT_EQ (slider.getTextFromValue (slider.getValue ()), c.shown) << c.typed;
        EXPECT_EQ (slider.getRangeNotice (), c.notice) << c.typed;
    }

    ParameterSlider plain;
    EXPECT_EQ (plain.getTextFromValue (0.126), "0.13") << "without a parameter: two decimals";
}

/** Counts what the host hears of one parameter: gestures and value changes. */
struct HostListener : juce::AudioProcessorListener
{
    // No parameter has index -1, so nothing is counted until the test sets it. The callbacks add
    // the result of i == index, which is 0 for other parameters and 1 for the watched one.
    int index = -1, begins = 0, ends = 0, changes = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override { changes += i == index; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { begins += i == index; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ends += i == index; }
};

// Takes one knob through a drag, a double-click and a single click by calling its mouse methods
// directly. The three parts build on each other: each starts from the value and value box state
// the one before has left.
TEST (ParameterSlider, KnobsDragShowTheirValueAndReturnToTheDefaultOnDoubleClick)
{
    test::EditorFixture f;
    f.editor->setBounds (0, 0, 920, 350);
    juce::TemporaryFile sample (".wav");
    test::writeAudioFile (sample.getFile (), test::makeDecayingSine (2, 4410, 44100.0), 44100.0, 16);
    juce::ValueTree node (Keys::sound);
    node.setProperty (Keys::slot, 0, nullptr);
    node.setProperty (Keys::name, "s", nullptr);
    node.setProperty (Keys::location, juce::URL (sample.getFile ()).toString (false), nullptr);
    f.processor->getStateTree ().getChildWithName (Keys::sounds).appendChild (node, nullptr);
    f.editor->getPadRow ().selectPad (0);
    auto& slider = f.editor->getParameterPanel ()->getSlider (SampledSoundEditor::volumeSlider);
    // A disabled slider ignores the mouse, so the sample has to be loaded before the first press.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return slider.isEnabled (); }));
    HostListener host;
    host.index = slider.getParameter ()->getParameterIndex ();
    f.processor->addListener (&host);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto centre = slider.getLocalBounds ().getCentre ().toFloat ();
    // Returns null while there is no value box. The cast gives both return statements the same
    // type, which the deduced return type requires.
    const auto box = [&]
    {
        for (auto* child : slider.getChildren ())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return (juce::Label*)nullptr;
    };
    // Read before anything has moved the knob, so it doubles as the default that the double-click
    // has to restore.
    const auto defaultValue = slider.getValue ();

    // A vertical drag of 100 px downwards, in 5 px steps, lowers the knob by 100 / 250 of
    // its travel (the framework's drag distance for the whole range) in one host gesture.
    slider.mouseDown (test::mouseEventOn (slider, centre, left));
    for (int step = 1; step <= 20; ++step)
    {
        slider.mouseDrag (test::dragEventOn (slider, centre.translated (0.0f, 5.0f * step), centre, left));
        ASSERT_NE (box (), nullptr) << "the value box shows during the drag";
        EXPECT_EQ (box ()->getText (), slider.getTextFromValue (slider.getValue ())) << step;
        EXPECT_FALSE (box ()->isBeingEdited ()) << step;
    }
    slider.mouseUp (test::dragEventOn (slider, centre.translated (0.0f, 100.0f), centre));
    // Measured as a share of the track and not in dB, so it compares directly with the 0.4 of the
    // drag. The default comes first because the drag lowers the value.
    const auto travel =
        slider.valueToProportionOfLength (defaultValue) - slider.valueToProportionOfLength (slider.getValue ());
    EXPECT_NEAR (travel, 0.4, 0.01);
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    // Half of the 20 steps is enough: the check is that changes arrive during the drag, not that
    // every step yields one.
    EXPECT_GE (host.changes, 10) << "the value follows the pointer during the drag";
    EXPECT_FALSE (slider.isValueEditorPending ()) << "a drag opens no text editor";
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return !slider.isValueBoxShown (); }, 2000))
        << "the box goes when the drag ends";

    // A double-click returns to the default; it opens no text editor either. Each press
    // goes to what lies under the pointer: the value box shown by the first press must let
    // the second through to the knob.
    for (int click = 1; click <= 2; ++click)
    {
        auto* target = slider.getComponentAt (centre.toInt ());
        ASSERT_EQ (target, &slider) << "press " << click << " lands on "
                                    << (target != nullptr ? target->getName () : "nothing");
        slider.mouseDown (test::mouseEventOn (slider, centre, left, click));
        // The mouse methods are called by hand here, so nothing derives the double-click from two
        // presses; it has to be sent explicitly.
        if (click == 2)
            slider.mouseDoubleClick (test::mouseEventOn (slider, centre, left, click));
        slider.mouseUp (test::mouseEventOn (slider, centre, {}, click));
    }
    // The slider and the parameter are checked separately, as a reset confined to the slider would
    // leave the sound unchanged.
    EXPECT_DOUBLE_EQ (slider.getValue (), defaultValue);
    EXPECT_FLOAT_EQ (slider.getParameter ()->getValue (), slider.getParameter ()->getDefaultValue ());
    EXPECT_FALSE (slider.isValueEditorPending ());

    // A click without movement leaves the box up and opens it for typing once no second
    // click has come.
    slider.setValue (-12.0, juce::sendNotificationSync);
    slider.mouseDown (test::mouseEventOn (slider, centre, left));
    slider.mouseUp (test::mouseEventOn (slider, centre));
    // The value was set to -12 dB, away from the default, so that a click which resets or moves
    // the knob would be noticed.
    EXPECT_DOUBLE_EQ (slider.getValue (), -12.0) << "a click alone moves nothing";
    EXPECT_TRUE (slider.isValueBoxShown ());
    EXPECT_TRUE (slider.isValueEditorPending ());
    // The editor stays pending until the time for a second click has run out, hence the generous
    // limit of three seconds.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return !slider.isValueEditorPending (); }, 3000));
    EXPECT_TRUE (slider.isValueBoxShown ()) << "left open for typing";
    // host is destroyed before the fixture and its processor, which hold only a plain pointer to
    // it, so it has to be removed here.
    f.processor->removeListener (&host);
}

} // namespace
} // namespace korvel
