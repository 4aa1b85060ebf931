/*
 * Paints a flag-shaped marker whose colour depends on the mouse, mirrored for the end handle.
 */
#include "overview/TrimHandle.h"

#include "editor/Palette.h"

namespace korvel
{

TrimHandle::TrimHandle (int k)
    : kind (k)
{
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

juce::Colour TrimHandle::fillColour (juce::Colour base, bool hovered)
{
    if (!hovered)
        return base;
    // Divides each channel's distance from 255 by 1.35: 120 becomes 155, and 255 stays. Alpha is
    // kept.
    const auto lighten = [] (juce::uint8 c) { return (juce::uint8) (255 - (255 - c) / 1.35); };
    return juce::Colour (lighten (base.getRed ()), lighten (base.getGreen ()), lighten (base.getBlue ()),
                         base.getAlpha ());
}

void TrimHandle::paint (juce::Graphics& g)
{
    const auto h = (float)getHeight ();
    juce::Path flag;
    flag.startNewSubPath (0.0f, 0.0f);
    flag.lineTo (8.5f, 3.5f);
    flag.lineTo (1.5f, 7.0f);
    flag.lineTo (1.5f, h);
    flag.lineTo (0.0f, h);
    flag.closeSubPath ();
    // Mirroring maps x to 8.5 - x, so the 1.5 px line runs from 7 to 8.5, where lineOffset puts it
    // for the end handle.
    if (kind == end)
        flag.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f).translated (8.5f, 0.0f));

    g.setColour (fillColour (findColour (accentColourId), isMouseOver (true)));
    g.fillPath (flag);
}

} // namespace korvel
