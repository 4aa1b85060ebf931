#include "editor/ParameterSlider.h"
#include "kit/Keys.h"

#include <juce_gui_extra/juce_gui_extra.h>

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

namespace
{
/** The size of the number in a value text, whatever unit or side letter follows it; -1 for
    a text without digits ("-INF dB", "C"). */
double numberIn (const juce::String& text)
{
    if (!text.containsAnyOf ("0123456789"))
        return -1.0;
    return std::abs (text.retainCharacters ("0123456789.-+").getDoubleValue ());
}
} // namespace

double ParameterSlider::getValueFromText (const juce::String& text)
{
    if (parameter == nullptr)
        return juce::Slider::getValueFromText (text);
    const auto value = range.convertFrom0to1 (parameter->getValueForText (text));

    // The parser clamps; a number beyond the end it was clamped to is said to be out of range
    // rather than silently becoming that end ("100L" into pan gives 50L).
    rangeNotice.clear ();
    const auto atEnd = value <= range.start || value >= range.end;
    if (atEnd && numberIn (text) > numberIn (getTextFromValue (value)) && numberIn (getTextFromValue (value)) >= 0.0)
        sayRange ();
    return value;
}

void ParameterSlider::sayRange ()
{
    const auto name = parameter->getName (64).fromFirstOccurrenceOf (": ", false, false);
    rangeNotice = juce::translate ("NAME goes from LOW to HIGH")
                      .replace ("NAME", name)
                      .replace ("LOW", getTextFromValue (range.start))
                      .replace ("HIGH", getTextFromValue (range.end));
    auto* top = getTopLevelComponent ();
    if (top == nullptr || top == this)
        return;
    rangeBubble = std::make_unique<juce::BubbleMessageComponent> (300);
    top->addChildComponent (*rangeBubble);
    juce::AttributedString text;
    text.append (rangeNotice, juce::Font (13.0f), findColour (juce::Slider::textBoxTextColourId));
    rangeBubble->showAt (this, text, 2500, true, false);
}

void ParameterSlider::showValueBox ()
{
    if (isValueBoxShown ())
        return;
    setTextBoxStyle (juce::Slider::TextBoxAbove, false, 30, 20);
    setTextBoxIsEditable (true);
    if (auto* box = valueBox ())
    {
        box->removeListener (&labelListener);
        box->addListener (&labelListener);
        // The box sits on the knob's centre: until it is opened for typing, presses and
        // the second click of a double-click go through it to the knob.
        box->setInterceptsMouseClicks (false, false);
        // Narrow borders: the box is a knob wide and a value such as "-26.4 dB" must fit.
        box->setBorderSize ({1, 2, 1, 2});
    }
}

juce::Label* ParameterSlider::valueBox () const
{
    for (auto* child : getChildren ())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

void ParameterSlider::showValueEditor ()
{
    showValueBox ();
    if (auto* box = valueBox ())
        box->setInterceptsMouseClicks (true, true);
    // Its text editor takes the keyboard focus, which a knob off the screen cannot have.
    if (isShowing ())
        showTextBox ();
}

void ParameterSlider::hideValueBoxSoon () { labelListener.switchOffSoon (); }

void ParameterSlider::mouseDown (const juce::MouseEvent& event)
{
    if (isLearning ())
        makeCurrent ();
    stopTimer ();
    const auto rightClickOnly = event.mods.isPopupMenu () && !(event.mods.isCtrlDown () && event.mods.isShiftDown ());
    // The second press of a double-click starts no drag: the double-click is a gesture of
    // its own (back to the default), and the host sees one gesture at a time.
    secondPress = event.getNumberOfClicks () > 1;
    // The press goes to the knob first: an open text editor over it would take the drag.
    if (!rightClickOnly && !secondPress)
        juce::Slider::mouseDown (event);
    showValueBox ();
}

void ParameterSlider::mouseDrag (const juce::MouseEvent& event)
{
    if (!secondPress)
        juce::Slider::mouseDrag (event);
}

void ParameterSlider::mouseUp (const juce::MouseEvent& event)
{
    if (!secondPress)
        juce::Slider::mouseUp (event);
    if (event.mouseWasDraggedSinceMouseDown ())
        hideValueBoxSoon ();
    else if (event.getNumberOfClicks () == 1)
        startTimer (juce::MouseEvent::getDoubleClickTimeout () + 50);
}

void ParameterSlider::mouseDoubleClick (const juce::MouseEvent& event)
{
    stopTimer ();
    juce::Slider::mouseDoubleClick (event);
    hideValueBoxSoon ();
}

void ParameterSlider::timerCallback ()
{
    stopTimer ();
    showValueEditor ();
}

void ParameterSlider::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);
    paintOverlay (g, *this, getLocalBounds ());
}

void ParameterSlider::SliderLabelListener::editorHidden (juce::Label*, juce::TextEditor&) { switchOffSoon (); }

void ParameterSlider::SliderLabelListener::switchOffSoon ()
{
    auto target = slider;
    juce::Timer::callAfterDelay (10,
                                 [target]
                                 {
                                     if (auto* s = target.getComponent ())
                                         s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
                                 });
}

} // namespace korvel
