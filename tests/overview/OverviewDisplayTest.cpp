// The overview display on a real processor: its empty, loaded and failed states, the
// viewers shown by hover and by MIDI controllers, loading by browsing and by dropping.

#include "overview/OverviewDisplay.h"
#include "OverviewFixture.h"
#include "analysis/SliceHints.h"
#include "editor/AssignmentDispatcher.h"
#include "editor/DirectoryBrowser.h"
#include "support/ComponentEvents.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cmath>
#include <functional>

using namespace korvel;

namespace
{
// With this rate, frame counts convert easily to the lengths the tests expect: 24000 frames are
// 500 ms and 72000 are 1.5 s.
constexpr double rate = 48000.0;

// The fixed seed makes each call return the same sequence, so runs are repeatable and a shorter
// buffer equals the start of a longer one. Values lie from -0.5 up to just under 0.5.
juce::AudioBuffer<float> noise (int frames)
{
    juce::AudioBuffer<float> buffer (1, frames);
    juce::Random random (3);
    for (int i = 0; i < frames; ++i)
        buffer.setSample (0, i, random.nextFloat () - 0.5f);
    return buffer;
}

class OverviewDisplayTest : public test::OverviewFixture
{
protected:
    // Passes the pad's sound as it stands at the time of the call, so a test that needs a loaded
    // or failed pad must bring it to that state first. The size matters too: the error label's
    // expected bounds are worked out from a width of 600.
    std::unique_ptr<OverviewDisplay> makeDisplay (int pad)
    {
        auto display = std::make_unique<OverviewDisplay> (*processor, dispatcher ().soundAt (pad), pad, learn);
        display->setSize (600, 150);
        return display;
    }

    // Runs after the test body's locals, displays included, are destroyed, and lets messages still
    // queued be delivered while the processor and learn exist.
    void TearDown () override { test::runMessageLoopFor (50); }

    void SetUp () override
    {
        // The base goes first, because the dispatcher below is built on the processor.
        OverviewFixture::SetUp ();
        learn = std::make_shared<AssignmentDispatcher> (*processor);
    }

    // Shared by the displays of one test, so a test can switch learning on here and see a display
    // it has already made react.
    std::shared_ptr<AssignmentDispatcher> learn;
};
} // namespace

TEST_F (OverviewDisplayTest, StatesFollowTheSound)
{
    addPad (0, noise (24000), rate);
    addPad (1, noise (72000), rate);
    const auto broken = folder["broken.wav"];
    // The name says wav but the content is plain text, so the file is found and then fails to
    // decode.
    ASSERT_TRUE (broken.replaceWithText ("not audio"));
    // The node is written by hand with just a slot and a location; appending it to the sounds is
    // what sets off the load that fails.
    juce::ValueTree node (Keys::sound);
    node.setProperty (Keys::slot, 2, nullptr);
    node.setProperty (Keys::location, juce::URL (broken).toString (false), nullptr);
    sounds ().appendChild (node, nullptr);
    ASSERT_TRUE (test::runMessageLoopUntil (
        [&] { return dispatcher ().soundAt (2) != nullptr && dispatcher ().soundAt (2)->hasLoadError (); }));

    struct Case
    {
        int pad;
        bool button, error;
        juce::String duration;
    };
    // Pads 0 and 1 are loaded, pad 2 failed and pad 5 was never filled. The load button belongs to
    // the empty pad alone, and the error label to the failed one; neither of these has a duration
    // text.
    for (const auto& c : {Case{0, false, false, "500 ms"}, Case{1, false, false, "1.5 s"}, Case{2, false, true, ""},
                          Case{5, true, false, ""}})
    {
        auto display = makeDisplay (c.pad);
        EXPECT_EQ (display->getLoadButton ().isVisible (), c.button) << c.pad;
        EXPECT_EQ (display->getErrorLabel ().isVisible (), c.error) << c.pad;
        EXPECT_EQ (display->getDurationLabel ().getText (), c.duration) << c.pad;
        EXPECT_EQ (display->getSampleViewer ().getThumbnail () != nullptr, c.pad < 2) << c.pad;
        if (c.error)
        {
            // Centred across the display: 200 + 200 / 2 = 300, half of the 600 set in makeDisplay.
            EXPECT_EQ (display->getErrorLabel ().getBounds (), juce::Rectangle<int> (200, 50, 200, 18));
        }
        // The length sits clear of the paging buttons the viewer shows under the pointer.
        auto* buttons = display->getSampleViewer ().getPagingButton (1).getParentComponent ();
        ASSERT_NE (buttons, nullptr);
        // Bounds are relative to a component's parent, so they are converted from the parent of
        // the buttons' container into the display's coordinates, where the duration label's bounds
        // already are.
        const auto buttonArea = display->getLocalArea (buttons->getParentComponent (), buttons->getBounds ());
        EXPECT_FALSE (display->getDurationLabel ().getBounds ().intersects (buttonArea))
            << display->getDurationLabel ().getBounds ().toString () << " over " << buttonArea.toString ();
    }
}

TEST_F (OverviewDisplayTest, HoverShowsAViewerOnlyAfterTheDelay)
{
    addPad (0, noise (24000), rate);
    auto display = makeDisplay (0);
    auto* shape = &display->getShapeViewer ();
    auto* tuning = &display->getTuningViewer ();

    // Passing over sliders quicker than the delay shows nothing.
    display->hoverEntered (shape);
    // Each rest is 60 ms. Moving to the next slider must start the delay again, or the two rests
    // could add up to a show.
    test::runMessageLoopFor (60);
    display->hoverEntered (tuning);
    test::runMessageLoopFor (60);
    display->hideNow ();
    // Gives a show that hideNow failed to cancel the time to appear; checking straight away would
    // prove nothing.
    test::runMessageLoopFor (300);
    EXPECT_EQ (display->getCurrentViewer (), nullptr);
    EXPECT_EQ (shape->getAlpha (), 0.0f);

    // Resting on one shows its viewer and fades the waveform (to 0.05 behind a spectrum).
    display->hoverEntered (tuning);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return tuning->getAlpha () == 1.0f; }, 2000));
    EXPECT_EQ (display->getCurrentViewer (), tuning);
    // The fade passes through values near its end on a slow machine: wait for the end itself.
    EXPECT_TRUE (test::runMessageLoopUntil (
        [&] { return std::abs (display->getSampleViewer ().getAlpha () - 0.05f) < 1e-3f; }, 3000))
        << display->getSampleViewer ().getAlpha ();

    display->hideNow ();
    // No message loop runs between hideNow and these checks, so hiding must take effect within the
    // call, with no fade, and must bring the waveform back to full alpha.
    EXPECT_EQ (tuning->getAlpha (), 0.0f);
    EXPECT_EQ (display->getSampleViewer ().getAlpha (), 1.0f);

    // While MIDI learn runs, hovering shows nothing.
    learn->setLearning (true);
    display->hoverEntered (shape);
    test::runMessageLoopFor (300);
    EXPECT_EQ (display->getCurrentViewer (), nullptr);
}

TEST_F (OverviewDisplayTest, ControllerShowsTheViewerAndHoldsItWhileChangesCome)
{
    addPad (0, noise (24000), rate);
    auto display = makeDisplay (0);
    juce::Slider shapeSlider, toneSlider;
    auto& parameters = processor->getParameterState ();
    auto* shape = parameters.getParameter (parameterId (0, Keys::shape));
    auto* tone = parameters.getParameter (parameterId (0, Keys::reserved1));
    // Attaching ties a parameter to a viewer; parameterControlled is later given only the
    // parameter and has to find the viewer from it.
    display->attachParameterSlider (shapeSlider, shape, display->getShapeViewer ());
    display->attachParameterSlider (toneSlider, tone, display->getToneViewer ());

    display->parameterControlled (shape);
    // Checked without running the message loop: unlike hovering, a controller brings its viewer up
    // at once.
    EXPECT_EQ (display->getCurrentViewer (), &display->getShapeViewer ());
    // Within 250 ms of a show, another controller is ignored.
    display->parameterControlled (tone);
    EXPECT_EQ (display->getCurrentViewer (), &display->getShapeViewer ());

    // Changes every 300 ms keep it up past the 1000 ms hold.
    for (int i = 0; i < 5; ++i)
    {
        // Five steps of 300 ms make 1500 ms, half as long again as the hold.
        test::runMessageLoopFor (300);
        display->parameterControlled (shape);
        ASSERT_EQ (display->getCurrentViewer (), &display->getShapeViewer ()) << i;
    }
    // Hiding ends in two stages: first there is no current viewer, then the old one's alpha
    // reaches 0, hence two waits.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return display->getCurrentViewer () == nullptr; }, 3000));
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return display->getShapeViewer ().getAlpha () == 0.0f; }, 2000));

    // The next move shows it again.
    display->parameterControlled (tone);
    // The last show is more than 250 ms back by now, so a different controller is accepted.
    EXPECT_EQ (display->getCurrentViewer (), &display->getToneViewer ());
}

TEST_F (OverviewDisplayTest, BrowsingKeepsSettingsAndDropsWhatBelongedToTheOldSample)
{
    // The trim region and the reversed flag belong to this sample and must not carry over to the
    // next one.
    addPad (0, noise (24000), rate, {{Keys::sampleStart, 100}, {Keys::sampleEnd, 2000}, {Keys::reversed, true}});
    const auto other = folder["other.wav"];
    ASSERT_TRUE (test::writeAudioFile (other, noise (12000), rate, 32));
    // A pad setting rather than a property of the sample: it survives a load without reset.
    setParameter (0, Keys::volume, -6.0f);

    // The order matters. The pass without reset must find the volume still at -6, and the pass
    // with reset then takes it to 0; the other way round, the first pass would have nothing left
    // to keep.
    for (bool reset : {false, true})
    {
        auto display = makeDisplay (0);
        display->loadSample (SampleSource (other), reset);
        // The pad changes once the new sample has loaded.
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return !processor->getPadSampleLoader().isLoading (0); }));
        const auto node = sounds ().getChildWithProperty (Keys::slot, 0);
        ASSERT_TRUE (node.isValid ());
        EXPECT_EQ (node[Keys::location].toString (), juce::URL (other).toString (false));
        EXPECT_EQ (node[Keys::name].toString (), "other");
        EXPECT_TRUE ((bool)node[Keys::newSample]);
        // What the old sample had is gone; the new one's hash and region come with it.
        for (const auto& key : {Keys::reversed, Keys::sliced})
            EXPECT_FALSE (node.hasProperty (key)) << key.toString () << " reset " << reset;
        EXPECT_EQ (node[Keys::md5].toString(), juce::MD5 (other).toHexString()) << reset;
        // The fallbacks let a missing property count as the full region, so the node may either
        // leave out the region or store 0 and 12000, the length of the new file.
        EXPECT_EQ ((int)node.getProperty (Keys::sampleStart, 0), 0) << reset;
        EXPECT_EQ ((int)node.getProperty (Keys::sampleEnd, 12000), 12000) << reset;
        EXPECT_FLOAT_EQ (parameter (0, Keys::volume), reset ? 0.0f : -6.0f);
        EXPECT_EQ (display->getDurationLabel ().getAlpha (), 1.0f);
    }
}

TEST_F (OverviewDisplayTest, LabelsNameTheSampleAndItsFolderAndOpenABrowserThatLoadsAfresh)
{
    addPad (0, noise (24000), rate);
    const auto other = folder["other.wav"];
    ASSERT_TRUE (test::writeAudioFile (other, noise (12000), rate, 32));
    setParameter (0, Keys::volume, -6.0f);
    auto display = makeDisplay (0);
    auto& viewer = display->getSampleViewer ();
    EXPECT_EQ (viewer.getSampleLabel ().getText (), "pad0");
    // Only the folder's own name is shown, not its path.
    EXPECT_EQ (viewer.getDirectoryLabel ().getText (), folder.get ().getFileName ());

    auto browser = viewer.createSampleBrowser ();
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->topLevelHeader (), folder.get ().getFileName ());
    // Emitting the signal stands in for a click in the browser, which is never put on screen.
    browser->sourceChosen.emit (SampleSource (other));
    // The pad changes once the new sample has loaded.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return !processor->getPadSampleLoader().isLoading (0); }));
    const auto node = sounds().getChildWithProperty (Keys::slot, 0);
    EXPECT_EQ (node[Keys::location].toString (), juce::URL (other).toString (false));
    EXPECT_FLOAT_EQ (parameter (0, Keys::volume), 0.0f) << "a sample chosen in the browser starts afresh";
}

TEST_F (OverviewDisplayTest, DropsTakeAudioFilesAndFoldersHoldingThem)
{
    auto display = makeDisplay (3);
    const auto text = folder["notes.txt"];
    ASSERT_TRUE (text.replaceWithText ("hello"));
    // Two folders down, so dropping Drums finds the file only if the search goes below the first
    // level.
    const auto nested = folder.get ().getChildFile ("Drums/Deep/Snare.wav");
    ASSERT_TRUE (nested.getParentDirectory ().createDirectory ());
    ASSERT_TRUE (test::writeAudioFile (nested, noise (4800), rate, 16));
    const auto empty = folder.get ().getChildFile ("Empty");
    ASSERT_TRUE (empty.createDirectory ());

    EXPECT_FALSE (display->isInterestedInFileDrag ({text.getFullPathName ()}));
    EXPECT_FALSE (display->isInterestedInFileDrag ({empty.getFullPathName ()}));
    EXPECT_TRUE (display->isInterestedInFileDrag ({nested.getFullPathName ()}));
    // One usable entry is enough: the text file alone is refused, but Drums beside it makes the
    // drag welcome.
    EXPECT_TRUE (display->isInterestedInFileDrag (
        {text.getFullPathName (), nested.getParentDirectory ().getParentDirectory ().getFullPathName ()}));

    // The list is empty here, so the highlight follows the enter call itself and not what is
    // dragged.
    display->fileDragEnter ({}, 0, 0);
    EXPECT_TRUE (display->isDropHighlighted ());
    display->filesDropped ({nested.getParentDirectory ().getParentDirectory ().getFullPathName ()}, 0, 0);
    // The highlight goes within the drop call, before the load has finished.
    EXPECT_FALSE (display->isDropHighlighted ());
    // The pad changes once the new sample has loaded.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return !processor->getPadSampleLoader().isLoading (3); }));
    const auto node = sounds ().getChildWithProperty (Keys::slot, 3);
    ASSERT_TRUE (node.isValid ());
    // The pad points to the file found inside the folder, not to the folder that was dropped.
    EXPECT_EQ (node[Keys::location].toString (), juce::URL (nested).toString (false));
}

TEST_F (OverviewDisplayTest, SnapshotsOfTheDisplayWithALoopItsHitsAndEachViewer)
{
    // Two bars of kicks and hats at 120 bpm; the hits are known, so they are given as hints.
    const int frames = (int)(4 * rate), step = frames / 8;
    // Four seconds are 192000 frames, and an eighth of that is 24000 frames, half a second or one
    // beat at 120 bpm. The hits thus fall at 0, 24000 and so on up to 168000.
    juce::AudioBuffer<float> loop (1, frames);
    loop.clear ();
    juce::Random random (7);
    std::vector<int> hits;
    for (int hit = 0; hit < 8; ++hit)
    {
        hits.push_back (hit * step);
        for (int i = 0; i < step; ++i)
        {
            // Time restarts with each hit, so every envelope begins at its peak.
            const double t = i / rate;
            // Even hits are a decaying 55 Hz sine whose pitch starts higher and drops; odd hits
            // are short noise bursts. A kick has faded to about 5 % (exp (-3)) when the next hit
            // starts.
            const float v =
                hit % 2 == 0
                    ? (float)(0.9 *
                              std::sin (2 * juce::MathConstants<double>::pi * 55 * t * (1 + 2 * std::exp (-t * 30))) *
                              std::exp (-t * 6))
                    : (float)((random.nextFloat () * 2 - 1) * 0.5 * std::exp (-t * 25));
            loop.setSample (0, hit * step + i, v);
        }
    }
    // The region runs from frame 48000 to 144000, the middle half of the loop, so hits lie both
    // inside and outside it.
    auto sound = addPad (0, loop, rate, {{Keys::sampleStart, 2 * step}, {Keys::sampleEnd, 6 * step}});
    // The sound refers to its hints weakly; their owner here is the test.
    const auto hints = std::make_shared<SliceHints> (hits, frames);
    sound->attachSliceHints (hints);
    settleAnalyses ();
    setParameter (0, Keys::shape, 0.3f);
    setParameter (0, Keys::compression, 0.8f);
    setParameter (0, Keys::tuning, 300.0f);
    setParameter (0, Keys::reserved1, 0.7f);

    auto display = makeDisplay (0);
    // Paints the display and its children straight into an image, so no window is needed. The
    // background is filled first so that faded parts blend with a known colour.
    const auto snapshot = [&]
    {
        juce::Image image (juce::Image::ARGB, display->getWidth (), display->getHeight (), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff2a2a2a));
        display->paintEntireComponent (g, false);
        return image;
    };
    ASSERT_NE (display->getSampleViewer ().getThumbnail (), nullptr);
    // What is checked is that the picture could be written; its content is not compared with
    // anything.
    EXPECT_TRUE (test::savePng (snapshot (), "OverviewDisplay-Sample"));
    // Under the mouse: trim handles, the sample's name and folder, the paging buttons.
    auto& viewer = display->getSampleViewer ();
    viewer.mouseEnter (test::mouseEventOn (viewer, {300.0f, 60.0f}));
    EXPECT_TRUE (viewer.getStartHandle ().isVisible ());
    EXPECT_TRUE (test::savePng (snapshot (), "OverviewDisplay-SampleHovered"));
    // x = 700 lies outside the 600 wide display. Leaving ends the hover state before the pictures
    // of the other viewers are taken.
    viewer.mouseExit (test::mouseEventOn (viewer, {700.0f, 60.0f}));

    // ready tells when a viewer has its result to draw. Shape and compression have to be waited
    // for, while tuning and tone count as ready at once.
    const struct
    {
        juce::Component* viewer;
        const char* name;
        std::function<bool ()> ready;
    } viewers[] = {
        {&display->getShapeViewer (), "Shape",
         [&] { return display->getShapeViewer ().getShapedThumbnail () != nullptr; }},
        {&display->getCompressionViewer (), "Compression",
         [&] { return display->getCompressionViewer ().getAppliedGainPath () != nullptr; }},
        {&display->getTuningViewer (), "Tuning", [] { return true; }},
        {&display->getToneViewer (), "Tone", [] { return true; }},
    };
    for (const auto& v : viewers)
    {
        // Alphas are set directly, which skips the hover delay and the fades. The waveform stays
        // faintly visible behind the two spectral viewers and is hidden behind the others.
        v.viewer->setAlpha (1.0f);
        const bool spectral = v.viewer == &display->getTuningViewer () || v.viewer == &display->getToneViewer ();
        display->getSampleViewer ().setAlpha (spectral ? 0.05f : 0.0f);
        ASSERT_TRUE (test::runMessageLoopUntil (
            [&]
            {
                // Painting on every poll gives a viewer that requests its result while painting
                // the chance to do so before ready is asked.
                snapshot ();
                return v.ready ();
            }))
            << v.name;
        EXPECT_TRUE (test::savePng (snapshot (), juce::String ("OverviewDisplay-") + v.name));
        // Hidden again so that the next picture shows one viewer only.
        v.viewer->setAlpha (0.0f);
    }
}
