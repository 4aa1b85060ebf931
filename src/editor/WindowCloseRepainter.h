#pragma once

#include "common/Object.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

/** Draws the editor's window again as soon as another window of the program closes (a popup
    menu, an alert, a dialog, the file chooser) or the keyboard focus moves between windows.
    Without a window manager the X server's expose events for the area a closed window
    covered can wait unread in the client's event queue until the pointer moves, and the
    closed window's picture stays on the editor; a repaint of our own does not wait for them.
    The framework reports both kinds of change through its focus callback, which every
    window that goes away triggers. */
class WindowCloseRepainter : public Object, private juce::FocusChangeListener
{
public:
    explicit WindowCloseRepainter (juce::Component& editor);
    ~WindowCloseRepainter() override;

    juce::String getClassName() const override { return "WindowCloseRepainter"; }

private:
    void globalFocusChanged (juce::Component*) override;

    juce::Component& editor;

    JUCE_DECLARE_NON_COPYABLE (WindowCloseRepainter)
};

} // namespace korvel
