/*
 * Remembers a press so that only the release after it requests the menu.
 */
#include "editor/HamburgerMenuButton.h"

namespace korvel
{

HamburgerMenuButton::HamburgerMenuButton() : DrawableButton ("menu") {}

void HamburgerMenuButton::mouseDown (const juce::MouseEvent& e)
{
    pressed = true;
    DrawableButton::mouseDown (e);
}

void HamburgerMenuButton::mouseUp (const juce::MouseEvent& e)
{
    juce::Component::SafePointer<juce::Component> self (this);
    // Cleared before any signal goes out, because a handler may delete the button.
    const bool wasPressed = std::exchange (pressed, false);
    DrawableButton::mouseUp (e);
    if (self != nullptr && wasPressed)
        menuRequested.emit (e.mods.isAltDown());
}

} // namespace korvel
