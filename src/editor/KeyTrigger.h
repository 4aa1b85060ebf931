#pragma once

#include "common/Signal.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

/** The computer keyboard of the standalone application: keys that play pads, select pads
    and toggle MIDI learn, announced through signals. */
class KeyTrigger : public juce::KeyListener, public Object
{
public:
    KeyTrigger() = default;

    juce::String getClassName() const override { return "KeyTrigger"; }

    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }

    Signal<int> padKeyPressed;
    Signal<> selectedPadKeyPressed;
    Signal<> previousPadKeyPressed;
    Signal<> nextPadKeyPressed;
    Signal<> learnKeyPressed;
};

} // namespace korvel
