#pragma once

#include "editor/DrawableButton.h"

namespace korvel
{

/** The editor's menu button: asks for the main menu on a mouse-up that follows a mouse-down
    on it, saying whether Alt was held. */
class HamburgerMenuButton : public DrawableButton
{
public:
    HamburgerMenuButton();

    juce::String getClassName() const override { return "HamburgerMenuButton"; }

    /** true when the Alt key was held. */
    Signal<bool> menuRequested;

protected:
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    bool pressed = false;
};

} // namespace korvel
