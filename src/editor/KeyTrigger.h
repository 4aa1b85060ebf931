#pragma once

#include "common/Signal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <bitset>
#include <functional>

namespace korvel
{

/** The computer keyboard of the standalone application: keys that play pads, select pads
    and toggle MIDI learn, announced through signals. A pad plays when its key goes down,
    once per press and never with Shift, Ctrl or Alt held. */
class KeyTrigger : public juce::KeyListener, public Object
{
public:
    /** The keys of pads 1 to 12, in pad order, along one row of the keyboard. */
    static constexpr std::array<juce::juce_wchar, 12> padKeys{'a', 's', 'd', 'f', 'g',  'h',
                                                              'j', 'k', 'l', ';', '\'', '\\'};

    KeyTrigger();

    juce::String getClassName() const override { return "KeyTrigger"; }

    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    bool keyStateChanged (bool isKeyDown, juce::Component*) override;

    /** Where the key and modifier states come from: the framework's live keyboard state
        unless replaced (tests). */
    std::function<bool (int keyCode)> isKeyCurrentlyDown;
    std::function<juce::ModifierKeys()> currentModifiers;

    Signal<int> padKeyPressed;
    Signal<> selectedPadKeyPressed;
    Signal<> previousPadKeyPressed;
    Signal<> nextPadKeyPressed;
    Signal<> learnKeyPressed;

private:
    std::bitset<padKeys.size()> padKeysDown;
    bool spaceDown = false;
};

} // namespace korvel
