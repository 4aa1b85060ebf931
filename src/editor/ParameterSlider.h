#pragma once

#include "editor/AssignmentConsumer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

/** A knob bound to one pad parameter: its texts are the parameter's own, typed values go
    through the parameter's own parser, and a press opens an editable value box. In the
    standalone application MIDI learn assigns it a controller. */
class ParameterSlider : public juce::Slider, public AssignmentConsumer
{
public:
    explicit ParameterSlider (std::shared_ptr<AssignmentDispatcher> = nullptr);
    ~ParameterSlider () override;

    juce::String getClassName () const override { return "ParameterSlider"; }

    /** Binds the texts to the parameter and copies its range (null: plain numbers). */
    void setParameter (juce::RangedAudioParameter*);
    juce::RangedAudioParameter* getParameter () const noexcept { return parameter; }

    /** The host index of the attached parameter; -1 when none is attached. */
    virtual int getParameterIndex () const { return parameter != nullptr ? parameter->getParameterIndex () : -1; }

    juce::String getTextFromValue (double) override;
    double getValueFromText (const juce::String&) override;

    /** Shows the editable value box over the knob and opens its editor. */
    void showValueEditor ();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void assignmentsChanged () override { repaint (); }

private:
    /** Switches the value box off again shortly after its editor has closed. */
    class SliderLabelListener : public juce::Label::Listener, public juce::ComponentListener, public Object
    {
    public:
        explicit SliderLabelListener (juce::Slider& s)
            : slider (&s)
        {
        }
        juce::String getClassName () const override { return "SliderLabelListener"; }
        void labelTextChanged (juce::Label*) override {}
        void editorHidden (juce::Label*, juce::TextEditor&) override;

    private:
        juce::Component::SafePointer<juce::Slider> slider;
    };

    juce::RangedAudioParameter* parameter = nullptr;
    juce::NormalisableRange<float> range;
    SliderLabelListener labelListener{*this};
};

} // namespace korvel
