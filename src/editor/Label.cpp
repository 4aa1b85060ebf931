/*
 * Registers the label as its own listener and passes the framework's callbacks on as signals;
 * clicked is held back where a single click opens the editor.
 */
#include "editor/Label.h"

namespace korvel
{

Label::Label (const juce::String& name, const juce::String& text) : juce::Label (name, text) { addListener (this); }

Label::~Label() { removeListener (this); }

void Label::labelTextChanged (juce::Label*) { textChanged.emit (getText()); }

void Label::editorHidden (juce::Label*, juce::TextEditor&) { editorClosed.emit(); }

void Label::mouseDown (const juce::MouseEvent& e)
{
    juce::Label::mouseDown (e);
    if (!isEditableOnSingleClick())
        clicked.emit();
}

} // namespace korvel
