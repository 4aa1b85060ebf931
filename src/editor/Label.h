#pragma once

#include "common/Signal.h"
#include "editor/SizeHint.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

/** The framework's label announcing text changes, the end of editing and clicks. */
class Label : public juce::Label, public Object, public SizeHint, private juce::Label::Listener
{
public:
    explicit Label (const juce::String& name = {}, const juce::String& text = {});
    ~Label() override;

    juce::String getClassName() const override { return "Label"; }

    /** When set (the default) the look and feel chooses the font; otherwise the label's own. */
    void setUseLookAndFeelFont (bool shouldUse)
    {
        useLookAndFeelFont = shouldUse;
        repaint();
    }
    bool usesLookAndFeelFont() const noexcept { return useLookAndFeelFont; }

    Signal<juce::String> textChanged;
    Signal<> editorClosed;
    Signal<> clicked;

protected:
    void mouseDown (const juce::MouseEvent&) override;

private:
    void labelTextChanged (juce::Label*) override;
    void editorHidden (juce::Label*, juce::TextEditor&) override;

    bool useLookAndFeelFont = true;
};

} // namespace korvel
