#pragma once

#include "common/Object.h"
#include "common/Signal.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

/** The sample's name over the waveform: one line of 12 px text, brighter under the mouse,
    that announces a press (the viewer opens the folder browser). */
class SampleLabel : public juce::Component, public Object
{
public:
    SampleLabel ();

    juce::String getClassName () const override { return "SampleLabel"; }

    void setText (const juce::String&);
    const juce::String& getText () const noexcept { return text; }

    Signal<> pressed;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint (); }
    void mouseExit (const juce::MouseEvent&) override { repaint (); }
    void mouseDown (const juce::MouseEvent&) override;

private:
    juce::String text;
};

} // namespace korvel
