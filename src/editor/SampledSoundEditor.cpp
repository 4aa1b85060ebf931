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

SampledSoundEditor::SampledSoundEditor (AudioProcessor& p, VoiceDispatcher::SoundPointer s, int index,
                                        std::shared_ptr<AssignmentDispatcher> d)
    : processor (p)
    , padIndex (index)
    , sound (std::move (s))
    , dispatcher (std::move (d))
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
        labels[i].attachToComponent (&sliders[i], false);
        sliderContainer.addAndMakeVisible (labels[i]);
    }

    loadSampleButton.clickedSignal.connect (this, [this] { sampleRequested.emit (padIndex); });
    overview.addAndMakeVisible (loadSampleButton);
    addAndMakeVisible (overview);
    addAndMakeVisible (sliderContainer);

    processor.getVoiceDispatcher ().soundsChanged.connect (this, &SampledSoundEditor::soundChanged);
    if (isMainOutputMono ())
        sliders[panSlider].setTooltip ("Reload Korvel in a stereo-channel to use pan");
    soundChanged ();
}

SampledSoundEditor::~SampledSoundEditor () = default;

bool SampledSoundEditor::isMainOutputMono () const
{
    const auto* bus = processor.getBus (false, 0);
    return bus != nullptr && bus->getNumberOfChannels () == 1;
}

void SampledSoundEditor::soundChanged ()
{
    sound = processor.getVoiceDispatcher ().soundAt (padIndex);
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
    const auto usable = sound != nullptr && !sound->hasLoadError ();
    for (int i = 0; i < numSliders; ++i)
        sliders[(size_t)i].setEnabled (usable && (i != panSlider || !isMainOutputMono ()));
}

void SampledSoundEditor::paint (juce::Graphics&) {}

void SampledSoundEditor::resized ()
{
    // Sixteen columns as wide as the pads below; the overview takes the first seven.
    const auto column = (float)getWidth () / 16.0f;
    const auto split = juce::roundToInt (column * 7.0f);
    overview.setBounds (0, 0, juce::jmax (0, split - 3), getHeight ());
    loadSampleButton.setBounds (
        overview.getLocalBounds ().withSizeKeepingCentre (juce::jmin (120, overview.getWidth ()), 24));
    sliderContainer.setBounds (split, 0, juce::jmax (0, getWidth () - split), getHeight ());

    const auto cell = (float)sliderContainer.getWidth () / (float)numSliders;
    const auto labelHeight = 16;
    for (int i = 0; i < numSliders; ++i)
    {
        const auto x = juce::roundToInt (cell * (float)i);
        const auto w = juce::roundToInt (cell * (float)(i + 1)) - x;
        const auto size = juce::jmax (0, juce::jmin (w - 6, sliderContainer.getHeight () - labelHeight - 6));
        sliders[(size_t)i].setBounds (
            juce::Rectangle<int> (x, labelHeight, w, sliderContainer.getHeight () - labelHeight)
                .withSizeKeepingCentre (size, size));
    }
}

} // namespace korvel
