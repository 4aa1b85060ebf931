#pragma once

#include "common/Object.h"
#include "common/Signal.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

/** One of the sample viewer's two trim markers: a flag on a vertical line, the start
    handle's line at its left edge, the end handle's at its right. It reports presses and
    drags; the viewer decides where it lands. */
class TrimHandle : public juce::Component, public Object
{
public:
    enum Kind
    {
        start = 0,
        end = 1
    };

    static constexpr int handleWidth = 9;
    /** Distance from the handle's left edge to the line it marks. */
    static int lineOffset (int kind) noexcept { return kind == end ? 7 : 0; }

    explicit TrimHandle (int kind);

    juce::String getClassName () const override { return "TrimHandle"; }

    int getKind () const noexcept { return kind; }
    int getPosition () const noexcept { return position; }
    void setPosition (int newPosition) noexcept { position = newPosition; }

    /** The handle's colour: lightened while the mouse is over it. */
    static juce::Colour fillColour (juce::Colour base, bool hovered);

    Signal<const juce::MouseEvent&> moved;
    Signal<const juce::MouseEvent&> pressed;
    Signal<const juce::MouseEvent&> dragged;
    Signal<const juce::MouseEvent&> released;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint (); }
    void mouseExit (const juce::MouseEvent&) override { repaint (); }
    void mouseMove (const juce::MouseEvent& e) override { moved.emit (e); }
    void mouseDown (const juce::MouseEvent& e) override { pressed.emit (e); }
    void mouseDrag (const juce::MouseEvent& e) override { dragged.emit (e); }
    void mouseUp (const juce::MouseEvent& e) override { released.emit (e); }

private:
    const int kind;
    int position = 0;
};

} // namespace korvel
