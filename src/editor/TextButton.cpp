/*
 * Turns the framework's click callback into signals, with the button registered as its own
 * listener, and passes hover changes to optional callbacks.
 */
#include "editor/TextButton.h"

namespace korvel
{

TextButton::TextButton (const juce::String& text) : juce::TextButton (text) { addListener (this); }

TextButton::~TextButton() { removeListener (this); }

void TextButton::buttonClicked (juce::Button*)
{
    // A handler of the click signal may delete this button; the pointer then turns null and no
    // member is touched.
    juce::Component::SafePointer<juce::Component> self (this);
    clickedSignal.emit();
    if (self != nullptr && getClickingTogglesState())
        toggledSignal.emit (getToggleState());
}

void TextButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::TextButton::mouseEnter (e);
    if (onMouseEnter)
        onMouseEnter();
}

void TextButton::mouseExit (const juce::MouseEvent& e)
{
    juce::TextButton::mouseExit (e);
    if (onMouseExit)
        onMouseExit();
}

} // namespace korvel
