#include "editor/WindowCloseRepainter.h"

namespace korvel
{

WindowCloseRepainter::WindowCloseRepainter (juce::Component& editorToRepaint)
    : editor (editorToRepaint)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

WindowCloseRepainter::~WindowCloseRepainter() { juce::Desktop::getInstance().removeFocusChangeListener (this); }

void WindowCloseRepainter::globalFocusChanged (juce::Component*)
{
    // The whole window: which part a closed window covered is not known here, and the
    // callback comes only when windows close or the focus moves, at a user's pace.
    if (editor.isShowing())
        editor.getTopLevelComponent()->repaint();
}

} // namespace korvel
