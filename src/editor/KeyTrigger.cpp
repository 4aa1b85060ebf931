/*
 * Turns computer keys into signals along two paths. Presses step between pads, toggle learning and
 * swallow the playing keys. State changes play the pads: the polled state of a key is compared
 * with the remembered one, so a held key that repeats fires only once.
 */
#include "editor/KeyTrigger.h"

#include <algorithm>

namespace korvel
{

namespace
{
bool isLearnKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (!mods.isCtrlDown() || mods.isShiftDown() || mods.isAltDown())
        return false;
    // Codes outside 0 to 255 belong to special keys and must not be lowercased as characters; 'M'
    // (77) becomes 'm' (109) and matches.
    const auto code = key.getKeyCode();
    return code == 'm' ||
           (code >= 0 && code < 256 && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar)code) == 'm');
}

bool isPadKeyOrSpace (juce::juce_wchar character)
{
    return character == ' ' ||
           std::find (KeyTrigger::padKeys.begin(), KeyTrigger::padKeys.end(), character) != KeyTrigger::padKeys.end();
}
} // namespace

KeyTrigger::KeyTrigger()
    : isKeyCurrentlyDown ([] (int keyCode) { return juce::KeyPress::isKeyCurrentlyDown (keyCode); })
    , currentModifiers ([] { return juce::ModifierKeys::currentModifiers; })
{
}

bool KeyTrigger::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key.getKeyCode() == juce::KeyPress::leftKey)
    {
        previousPadKeyPressed.emit();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::rightKey)
    {
        nextPadKeyPressed.emit();
        return true;
    }
    if (isLearnKey (key))
    {
        learnKeyPressed.emit();
        return true;
    }
    // Pads play when their keys go down (keyStateChanged); the presses are only swallowed
    // here, so that no other control takes them as typing.
    return isPadKeyOrSpace (key.getTextCharacter());
}

bool KeyTrigger::keyStateChanged (bool isKeyDown, juce::Component*)
{
    const auto mods = currentModifiers();
    // The remembered states stay untouched here, so a key that changed under a modifier is noticed
    // by the first call after its release.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    // One change per call: the framework calls again for each further key.
    for (size_t pad = 0; pad < padKeys.size(); ++pad)
    {
        const bool down = isKeyCurrentlyDown ((int)padKeys[pad]);
        if (down == padKeysDown[pad])
            continue;
        // The signal carries a zero-based index: 'a' sends 0 and '\\' sends 11.
        if (down)
            padKeyPressed.emit ((int)pad);
        padKeysDown[pad] = down;
        return true;
    }

    if (isKeyCurrentlyDown (' ') == spaceDown)
        return false;
    if (!spaceDown)
        selectedPadKeyPressed.emit();
    spaceDown = isKeyDown;
    return true;
}

} // namespace korvel
