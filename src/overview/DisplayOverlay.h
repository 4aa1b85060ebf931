#pragma once

#include "common/Object.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

/** A translucent dark panel behind controls laid over the waveform: a rounded inner
    rectangle (or the whole component), optionally outlined in the accent. Mouse clicks
    land only inside the rectangle, so the waveform around it stays usable. */
class DisplayOverlay : public juce::Component, public Object
{
public:
    enum Corners
    {
        topLeft = 1,
        topRight = 2,
        bottomLeft = 4,
        bottomRight = 8,
        allCorners = 15
    };

    DisplayOverlay ();

    juce::String getClassName () const override { return "DisplayOverlay"; }

    /** The panel's rectangle; one narrower or lower than a pixel means the whole component. */
    void setInnerBounds (juce::Rectangle<int> inner);
    juce::Rectangle<int> getInnerBounds () const;
    void setRoundedCorners (int cornerMask);
    void setHighlighted (bool);
    bool isHighlighted () const noexcept { return highlighted; }

    void paint (juce::Graphics&) override;
    bool hitTest (int x, int y) override;

private:
    juce::Rectangle<int> innerBounds;
    int corners = allCorners;
    bool highlighted = false;
};

} // namespace korvel
