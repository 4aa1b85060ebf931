/*
 * Edits one pad's sound with a row of parameter knobs beside a sample overview. A static table
 * links each knob to its parameter and label, and attachments carry values between the knobs and
 * the processor's parameter state. When the processor announces changed sounds, the editor fetches
 * its pad's sound again, hands a different one to the overview and updates which knobs are
 * enabled. A sound still loading triggers that update once more when it finishes or fails.
 */
#include "editor/SampledSoundEditor.h"
#include "editor/AssignmentDispatcher.h"
#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"

namespace korvel
{

namespace
{
struct SliderSpec
{
    const juce::Identifier* name;
    const char* label;
    bool bipolar;
    double bipolarPoint;
};

// The row order is the slider index, so it must agree with panSlider and with the viewer list in
// the constructor.
const std::array<SliderSpec, SampledSoundEditor::numSliders>& sliderSpecs ()
{
    static const std::array<SliderSpec, SampledSoundEditor::numSliders> specs{
        {{&Keys::shape, "Shape", true, 0.5},
         {&Keys::compression, "Compression", false, 0.0},
         {&Keys::tuning, "Tuning", true, 0.0},
         {&Keys::reserved1, "Tone", true, 0.5},
         {&Keys::volume, "Volume", false, 0.0},
         {&Keys::reserved0, "Pan", true, 0.0}}};
    return specs;
}
} // namespace

// The overview is built from the members sound and dispatcher, as the arguments s and d have been
// moved from; both members must be initialised before it.
SampledSoundEditor::SampledSoundEditor (AudioProcessor& p, VoiceDispatcher::SoundPointer s, int index,
                                        std::shared_ptr<AssignmentDispatcher> d)
    : processor (p)
    , padIndex (index)
    , sound (std::move (s))
    , dispatcher (std::move (d))
    , overview (p, sound, index, dispatcher)
{
    auto& parameters = processor.getParameterState ();
    const auto& specs = sliderSpecs ();
    for (size_t i = 0; i < specs.size (); ++i)
    {
        const auto id = parameterId (padIndex, *specs[i].name);
        attachments[i] =
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, id, sliders[i]);
        if (specs[i].bipolar)
            sliders[i].getProperties ().set ("BipolarPoint", specs[i].bipolarPoint);
        sliderContainer.addAndMakeVisible (sliders[i]);
        sliders[i].setParameter (parameters.getParameter (id));
        labels[i].setText (specs[i].label, juce::dontSendNotification);
        labels[i].setJustificationType (juce::Justification::centred);
        // false places the label above its knob, where it follows the knob's bounds, so resized
        // only leaves room for it.
        labels[i].attachToComponent (&sliders[i], false);
        sliderContainer.addAndMakeVisible (labels[i]);
    }

    // The four macro sliders show what they do to the sample while hovered.
    juce::Component* viewers[] = {&overview.getShapeViewer (), &overview.getCompressionViewer (),
                                  &overview.getTuningViewer (), &overview.getToneViewer ()};
    // Viewer i goes with slider i. This runs after setParameter, so getParameter returns the bound
    // parameter.
    for (size_t i = 0; i < std::size (viewers); ++i)
        overview.attachParameterSlider (sliders[i], sliders[i].getParameter (), *viewers[i]);

    overview.loadRequested.connect (this, [this] { sampleRequested.emit (padIndex); });
    overview.pagingHovered.connect (this, [this] (bool hovered) { animateSliderContainer (hovered); });
    addAndMakeVisible (overview);
    addAndMakeVisible (sliderContainer);

    processor.getVoiceDispatcher ().soundsChanged.connect (this, &SampledSoundEditor::soundChanged);
    if (isMainOutputMono ())
        sliders[panSlider].setTooltip ("Reload Korvel in a stereo-channel to use pan");
    soundChanged ();
}

SampledSoundEditor::~SampledSoundEditor ()
{
    // The desktop's animator is shared and outlives this editor; false stops the container where
    // it is instead of jumping to the end.
    juce::Desktop::getInstance ().getAnimator ().cancelAnimation (&sliderContainer, false);
}

bool SampledSoundEditor::isMainOutputMono () const
{
    const auto* bus = processor.getBus (false, 0);
    return bus != nullptr && bus->getNumberOfChannels () == 1;
}

void SampledSoundEditor::soundChanged ()
{
    auto current = processor.getVoiceDispatcher ().soundAt (padIndex);
    if (current != sound)
        overview.setSound (current);
    sound = std::move (current);
    // Drops the connections to the previous sound, or those an earlier call made to the same one,
    // so callbacks do not pile up.
    soundObserver.disconnectAll ();
    if (sound != nullptr && !sound->isLoaded () && !sound->hasLoadError ())
    {
        sound->loadFinished.connect (&soundObserver, [this] { updateEnabledStates (); });
        sound->loadFailed.connect (&soundObserver, [this] { updateEnabledStates (); });
    }
    updateEnabledStates ();
}

void SampledSoundEditor::updateEnabledStates ()
{
    // A sound still loading counts as usable; an empty pad or a failed load disables every knob.
    // Pan also needs an output that is not mono.
    const auto usable = sound != nullptr && !sound->hasLoadError ();
    for (int i = 0; i < numSliders; ++i)
        sliders[(size_t)i].setEnabled (usable && (i != panSlider || !isMainOutputMono ()));
}

void SampledSoundEditor::paint (juce::Graphics&) {}

juce::Rectangle<int> SampledSoundEditor::sliderContainerBounds () const
{
    // Seven sixteenths of the width: 1600 splits at 700 and leaves 900 for the knobs.
    const auto split = juce::roundToInt ((float)getWidth () / 16.0f * 7.0f);
    return {split, 0, juce::jmax (0, getWidth () - split), getHeight ()};
}

void SampledSoundEditor::animateSliderContainer (bool pagingHovered)
{
    juce::Desktop::getInstance ().getAnimator ().animateComponent (
        &sliderContainer, sliderContainerBounds (), 1.0f, pagingHovered ? 150 : 250, false, 1.0, 1.0);
}

void SampledSoundEditor::resized ()
{
    // Sixteen columns as wide as the pads below; the overview takes the first seven.
    const auto container = sliderContainerBounds ();
    overview.setBounds (0, 0, juce::jmax (0, container.getX () - 3), getHeight ());
    sliderContainer.setBounds (container);

    const auto cell = (float)sliderContainer.getWidth () / (float)numSliders;
    const auto labelHeight = 16;
    for (int i = 0; i < numSliders; ++i)
    {
        // Both edges are rounded from the exact cell width, so columns meet without gaps: in a
        // container 905 wide the first two start at 0 and 151.
        const auto x = juce::roundToInt (cell * (float)i);
        const auto w = juce::roundToInt (cell * (float)(i + 1)) - x;
        // A column 150 wide in a container 120 high gives the smaller of 144 and 98, a square of
        // 98; jmax prevents negative sizes in tiny windows.
        const auto size = juce::jmax (0, juce::jmin (w - 6, sliderContainer.getHeight () - labelHeight - 6));
        sliders[(size_t)i].setBounds (
            juce::Rectangle<int> (x, labelHeight, w, sliderContainer.getHeight () - labelHeight)
                .withSizeKeepingCentre (size, size));
    }
}

} // namespace korvel
