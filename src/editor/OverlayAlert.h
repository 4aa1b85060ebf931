#pragma once

#include "editor/LookAndFeel.h"
#include "editor/TextButton.h"

#include <functional>
#include <memory>
#include <vector>

namespace korvel
{

/** A 37 px notice strip across the top of a target component with a message, an "Ok"
    button and any extra buttons. A click anywhere else in the target, or on "Ok", runs the
    dismiss action, which belongs to whoever shows the strip (it usually drops it). */
class OverlayAlert : public juce::Component, public Object
{
public:
    static constexpr int height = 37;

    OverlayAlert (const juce::String& message, juce::Component& target);
    ~OverlayAlert() override;

    juce::String getClassName() const override { return "OverlayAlert"; }

    /** The dismiss action, also run by the dismiss button. */
    void setOnDismiss (std::function<void()>);
    /** Adds a button in a column of the current button width. */
    void addButton (std::shared_ptr<juce::Button>);
    /** Adds any component (a progress bar) in such a column. */
    void addItem (std::shared_ptr<juce::Component>);
    /** Width of every button column, the dismiss button's included. */
    void setButtonWidth (juce::Grid::TrackInfo);
    /** Shows the strip at the top of the target. */
    void show();

    TextButton& getDismissButton() noexcept { return dismissButton; }
    const juce::AttributedString& getMessage() const noexcept { return message; }
    juce::Rectangle<int> getMessageBounds() const noexcept { return messageBounds; }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The strip's own look: light button texts and outlined buttons. */
    class OALookAndFeel : public LookAndFeel
    {
    public:
        OALookAndFeel();
        juce::String getClassName() const override { return "OverlayAlert::OALookAndFeel"; }
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted,
                                   bool down) override;
    };

    /** Runs the dismiss action on a mouse-down in the target outside any strip. */
    class DismissListener : public juce::MouseListener
    {
    public:
        explicit DismissListener (OverlayAlert& owner) : alert (owner) {}
        void mouseDown (const juce::MouseEvent&) override;

    private:
        OverlayAlert& alert;
    };

private:
    void dismiss();

    juce::AttributedString message;
    juce::Component::SafePointer<juce::Component> target;
    juce::DropShadower shadower{juce::DropShadow (juce::Colour (0x90000000), 4, {})};
    DismissListener dismissListener{*this};
    OALookAndFeel lookAndFeel;
    TextButton dismissButton;
    std::vector<std::shared_ptr<juce::Component>> buttons;
    juce::Grid::TrackInfo buttonWidth{juce::Grid::Px (50)};
    juce::Grid grid;
    juce::Rectangle<int> messageBounds;
    std::function<void()> onDismiss;
    bool listening = false;
};

} // namespace korvel
