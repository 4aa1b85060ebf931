#pragma once

#include "editor/AssignmentConsumer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace juce
{
class BubbleMessageComponent;
}

namespace korvel
{

/** A knob bound to one pad parameter: its texts are the parameter's own, typed values go
    through the parameter's own parser. A press drags the knob with its value box showing
    the value; a click that did not move opens the box for typing once it is clear that no
    double-click (back to the default) follows. In the standalone application MIDI learn
    assigns it a controller. */
class ParameterSlider : public juce::Slider, public AssignmentConsumer, private juce::Timer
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

    /** Shows the editable value box over the knob, without opening its editor. */
    void showValueBox ();
    /** Shows the value box and opens its editor for typing (only on the screen: the editor
        takes the keyboard focus). */
    void showValueEditor ();
    bool isValueBoxShown () const noexcept { return getTextBoxPosition () != juce::Slider::NoTextBox; }
    /** A click waits this long for a second one before it opens the value editor. */
    bool isValueEditorPending () const noexcept { return isTimerRunning (); }

    /** What the slider said about the last typed value that lay outside the parameter's
        range ("Pan goes from 50L to 50R"); empty when the last one was inside. */
    const juce::String& getRangeNotice () const noexcept { return rangeNotice; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void assignmentsChanged () override { repaint (); }

private:
    void timerCallback () override;
    juce::Label* valueBox () const;
    void hideValueBoxSoon ();
    void sayRange ();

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
        void switchOffSoon ();

    private:
        juce::Component::SafePointer<juce::Slider> slider;
    };

    juce::RangedAudioParameter* parameter = nullptr;
    juce::NormalisableRange<float> range;
    SliderLabelListener labelListener{*this};
    juce::String rangeNotice;
    bool secondPress = false;
    std::unique_ptr<juce::BubbleMessageComponent> rangeBubble;
};

} // namespace korvel
