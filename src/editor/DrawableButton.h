#pragma once

#include "common/Signal.h"
#include "editor/IconLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace korvel
{

class PopupMenu;

/** An icon button on the look's button background, announcing mouse and click events
    through signals; it can show a menu after each click and paint a second drawable over
    its icon. */
class DrawableButton : public juce::DrawableButton, public Object, private juce::Button::Listener
{
public:
    explicit DrawableButton (const juce::String& name = {});
    ~DrawableButton() override;

    juce::String getClassName() const override { return "DrawableButton"; }

    /** Takes the icon of that name from the icon loader; a missing icon leaves none. */
    void setIcon (const juce::String& iconName);
    /** The icon with its black parts drawn in `offColour` while the button is off and in
        `onColour` while it is on. */
    void setIcon (const juce::String& iconName, juce::Colour offColour, juce::Colour onColour);

    /** Builds the menu to show at the button after each click (empty: no menu). */
    void setMenuFactory (std::function<std::unique_ptr<PopupMenu>()> factory) { menuFactory = std::move (factory); }

    /** A drawable painted over the icon, centred in (2, 2, w - 4, h - 4), while enabled. */
    void setOverlay (std::unique_ptr<juce::Drawable> drawable);

    Signal<> mouseDownSignal;
    Signal<> mouseUpSignal;
    Signal<juce::ModifierKeys> mouseUpWithModifiers;
    Signal<> clickedSignal;
    Signal<bool> toggledSignal;

protected:
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintOverChildren (juce::Graphics&) override;

private:
    void buttonClicked (juce::Button*) override;
    // The listener's callback; the button's own state callback keeps its meaning.
    using juce::DrawableButton::buttonStateChanged;
    void buttonStateChanged (juce::Button*) override {}

    IconLoader::Handle icons;
    std::function<std::unique_ptr<PopupMenu>()> menuFactory;
    std::unique_ptr<juce::Drawable> overlay;
};

} // namespace korvel
