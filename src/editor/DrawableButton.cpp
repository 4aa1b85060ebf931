/*
 * Turns the button's mouse and click callbacks into signals. JUCE's own handling runs before the
 * mouse signals, and the button listens to itself to learn of clicks. Handlers may delete the
 * button, so a SafePointer is tested before members are used again after a callback or signal.
 */
#include "editor/DrawableButton.h"
#include "editor/PopupMenu.h"

namespace korvel
{

DrawableButton::DrawableButton (const juce::String& name)
    : juce::DrawableButton (name, juce::DrawableButton::ImageOnButtonBackground)
{
    addListener (this);
}

DrawableButton::~DrawableButton() { removeListener (this); }

void DrawableButton::setIcon (const juce::String& iconName)
{
    const auto drawable = icons->getDrawable (iconName);
    // setImages() makes its own copy, so the local drawable may go out of scope.
    setImages (drawable.get());
}

void DrawableButton::setIcon (const juce::String& iconName, juce::Colour offColour, juce::Colour onColour)
{
    // Two separate copies, because each is recoloured in place.
    auto off = icons->getDrawable (iconName);
    auto on = icons->getDrawable (iconName);
    if (off == nullptr || on == nullptr)
        return setImages (nullptr);
    off->replaceColour (juce::Colours::black, offColour);
    on->replaceColour (juce::Colours::black, onColour);
    setImages (off.get(), nullptr, nullptr, nullptr, on.get());
}

void DrawableButton::setOverlay (std::unique_ptr<juce::Drawable> drawable)
{
    overlay = std::move (drawable);
    repaint();
}

void DrawableButton::mouseDown (const juce::MouseEvent& e)
{
    juce::Component::SafePointer<juce::Component> self (this);
    juce::DrawableButton::mouseDown (e);
    if (self != nullptr)
        mouseDownSignal.emit();
}

void DrawableButton::mouseUp (const juce::MouseEvent& e)
{
    juce::Component::SafePointer<juce::Component> self (this);
    juce::DrawableButton::mouseUp (e);
    if (self != nullptr)
        mouseUpSignal.emit();
    if (self != nullptr)
        mouseUpWithModifiers.emit (e.mods);
}

void DrawableButton::buttonClicked (juce::Button*)
{
    juce::Component::SafePointer<juce::Component> self (this);
    clickedSignal.emit();
    // JUCE flips the toggle state before reporting the click, so the signal carries the new state.
    // The menu comes last, after both signals.
    if (self != nullptr && getClickingTogglesState())
        toggledSignal.emit (getToggleState());
    if (self != nullptr && menuFactory)
        if (auto menu = menuFactory())
            PopupMenu::show (std::move (menu), juce::PopupMenu::Options().withTargetComponent (this));
}

void DrawableButton::paintOverChildren (juce::Graphics& g)
{
    if (overlay == nullptr || !isEnabled())
        return;
    // A 20 x 20 button leaves 16 x 16 for the overlay; at 4 pixels or less in either direction
    // nothing is drawn.
    const auto area = getLocalBounds().toFloat().reduced (2.0f);
    if (!area.isEmpty())
        overlay->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
}

} // namespace korvel
