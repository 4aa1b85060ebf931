#pragma once

#include "common/Signal.h"
#include "editor/SizeHint.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace korvel
{

/** The framework's text button announcing clicks and toggles through signals. */
class TextButton : public juce::TextButton, public Object, public SizeHint, private juce::Button::Listener
{
public:
    explicit TextButton (const juce::String& text = {});
    ~TextButton() override;

    juce::String getClassName() const override { return "TextButton"; }

    Signal<> clickedSignal;
    /** The new state, after a click on a button that toggles on click. */
    Signal<bool> toggledSignal;

    /** Called after the hover state has been updated; may be empty. */
    std::function<void()> onMouseEnter, onMouseExit;

protected:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    void buttonClicked (juce::Button*) override;
};

} // namespace korvel
