/*
 * Turns knob values into the bound parameter's own text and back, and opens a value box on a
 * press. The box is temporary: the press switches it on and hooks a listener to its label, and
 * once its editor closes the listener switches it off again.
 */
#include "editor/ParameterSlider.h"
#include "kit/Keys.h"

namespace korvel
{

ParameterSlider::ParameterSlider (std::shared_ptr<AssignmentDispatcher> dispatcher)
    : AssignmentConsumer (std::move (dispatcher))
{
    setMapType (Keys::parameterMap, Keys::id);
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
}

ParameterSlider::~ParameterSlider () = default;

void ParameterSlider::setParameter (juce::RangedAudioParameter* newParameter)
{
    parameter = newParameter;
    // With null the old range stays but is not used, as both text conversions test the parameter
    // first.
    if (parameter != nullptr)
        range = parameter->getNormalisableRange ();
    setKeyValue (parameter != nullptr ? parameter->paramID : juce::String ());
}

juce::String ParameterSlider::getTextFromValue (double value)
{
    if (parameter == nullptr)
        return juce::String (value, 2);
    // getText expects a normalised value from 0 to 1; 1025 caps the text length.
    return parameter->getText (range.convertTo0to1 ((float)value), 1025);
}

double ParameterSlider::getValueFromText (const juce::String& text)
{
    if (parameter == nullptr)
        return juce::Slider::getValueFromText (text);
    return range.convertFrom0to1 (parameter->getValueForText (text));
}

void ParameterSlider::showValueEditor ()
{
    setTextBoxStyle (juce::Slider::TextBoxAbove, false, 30, 20);
    setTextBoxIsEditable (true);
    // The slider creates its label anew when the text box style changes, so the listener is
    // attached on each call.
    for (auto* child : getChildren ())
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            label->removeListener (&labelListener);
            label->addListener (&labelListener);
        }
    // Its text editor takes the keyboard focus, which a knob off the screen cannot have.
    if (isShowing ())
        showTextBox ();
}

void ParameterSlider::mouseDown (const juce::MouseEvent& event)
{
    if (isLearning ())
        makeCurrent ();
    // A plain right click starts no drag, yet still opens the value box below.
    const auto rightClickOnly = event.mods.isPopupMenu () && !(event.mods.isCtrlDown () && event.mods.isShiftDown ());
    if (!rightClickOnly)
        juce::Slider::mouseDown (event);
    showValueEditor ();
}

void ParameterSlider::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);
    paintOverlay (g, *this, getLocalBounds ());
}

void ParameterSlider::SliderLabelListener::editorHidden (juce::Label*, juce::TextEditor&)
{
    // The delay lets the label finish this callback before the style change removes it; the safe
    // pointer covers a knob deleted meanwhile.
    auto target = slider;
    juce::Timer::callAfterDelay (10,
                                 [target]
                                 {
                                     if (auto* s = target.getComponent ())
                                         s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
                                 });
}

} // namespace korvel
