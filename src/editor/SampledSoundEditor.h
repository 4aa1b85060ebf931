/*
 * Declares a panel that ties the sound of one pad to a fixed set of knobs, their labels and an
 * overview display. The pad index is constant, so another pad needs another panel. The sliders
 * share the dispatcher the panel holds, and each has a label and an attachment slot at the same
 * index.
 */
#pragma once

#include "common/Signal.h"
#include "editor/ParameterSlider.h"
#include "editor/TextButton.h"
#include "engine/VoiceDispatcher.h"
#include "overview/OverviewDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace korvel
{

class AudioProcessor;
class AssignmentDispatcher;

/** The parameter panel of the selected pad: its overview and its six knobs. */
class SampledSoundEditor : public juce::Component, public Object
{
public:
    static constexpr int numSliders = 6;
    // These values index the slider and label arrays. A new entry needs numSliders raised and one
    // more initialiser in the slider array.
    enum SliderIndex
    {
        shapeSlider,
        compressionSlider,
        tuningSlider,
        toneSlider,
        volumeSlider,
        panSlider
    };

    SampledSoundEditor (AudioProcessor&, VoiceDispatcher::SoundPointer sound, int padIndex,
                        std::shared_ptr<AssignmentDispatcher>);
    ~SampledSoundEditor () override;

    juce::String getClassName () const override { return "SampledSoundEditor"; }

    int getPadIndex () const noexcept { return padIndex; }
    // The index must lie between 0 and numSliders - 1, as the array access does no check.
    ParameterSlider& getSlider (int which) { return sliders[(size_t)which]; }
    juce::Label& getLabel (int which) { return labels[(size_t)which]; }
    OverviewDisplay& getOverviewDisplay () noexcept { return overview; }
    TextButton& getLoadSampleButton () noexcept { return overview.getLoadButton (); }

    /** A pad index: the panel asks for a sample to be chosen for that pad. */
    Signal<int> sampleRequested;

    void resized () override;
    void paint (juce::Graphics&) override;

private:
    void soundChanged ();
    void animateSliderContainer (bool pagingHovered);
    juce::Rectangle<int> sliderContainerBounds () const;
    void updateEnabledStates ();
    bool isMainOutputMono () const;

    AudioProcessor& processor;
    const int padIndex;
    VoiceDispatcher::SoundPointer sound;
    std::shared_ptr<AssignmentDispatcher> dispatcher;
    OverviewDisplay overview;
    juce::Component sliderContainer;
    // The initialisers read the dispatcher member, so it must stay declared above this array.
    std::array<ParameterSlider, numSliders> sliders{{ParameterSlider (dispatcher), ParameterSlider (dispatcher),
                                                     ParameterSlider (dispatcher), ParameterSlider (dispatcher),
                                                     ParameterSlider (dispatcher), ParameterSlider (dispatcher)}};
    std::array<juce::Label, numSliders> labels;
    // Declared after the sliders and therefore destroyed before them: an attachment still detaches
    // itself from its slider as it goes.
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, numSliders> attachments;
    detail::ObjectCore soundObserver;
};

} // namespace korvel
