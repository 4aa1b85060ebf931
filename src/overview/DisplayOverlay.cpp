/*
 * Draws a dark panel at 60% opacity in one inner rectangle and uses that same rectangle to decide
 * which clicks it takes. The setters store a value and ask for a repaint; painting and hit testing
 * both go through getInnerBounds, so they agree.
 */
#include "overview/DisplayOverlay.h"

#include "editor/Palette.h"
#include "overview/OSDLookAndFeel.h"

namespace korvel
{

DisplayOverlay::DisplayOverlay () = default;

void DisplayOverlay::setInnerBounds (juce::Rectangle<int> inner)
{
    innerBounds = inner;
    repaint ();
}

// Works out the fallback on each call, so an unset or empty rectangle follows the component's
// later size changes.
juce::Rectangle<int> DisplayOverlay::getInnerBounds () const
{
    return innerBounds.getWidth () < 1 || innerBounds.getHeight () < 1 ? getLocalBounds () : innerBounds;
}

void DisplayOverlay::setRoundedCorners (int cornerMask)
{
    corners = cornerMask;
    repaint ();
}

void DisplayOverlay::setHighlighted (bool shouldHighlight)
{
    if (highlighted == shouldHighlight)
        return;
    highlighted = shouldHighlight;
    repaint ();
}

void DisplayOverlay::paint (juce::Graphics& g)
{
    const auto area = getInnerBounds ().toFloat ();
    juce::Path panel;
    // Corner bits combine: a mask of 3 rounds just the two top corners.
    panel.addRoundedRectangle (area.getX (), area.getY (), area.getWidth (), area.getHeight (), 2.0f, 2.0f,
                               (corners & topLeft) != 0, (corners & topRight) != 0, (corners & bottomLeft) != 0,
                               (corners & bottomRight) != 0);
    g.setColour (findColour (darkFillColourId).withAlpha ((juce::uint8)0x99));
    g.fillPath (panel);
    if (highlighted)
    {
        g.setColour (OverviewColours::accent.withAlpha ((juce::uint8)0x66));
        g.strokePath (panel, juce::PathStrokeType (1.0f));
    }
}

bool DisplayOverlay::hitTest (int x, int y) { return getInnerBounds ().contains (x, y); }

} // namespace korvel
