/*
 * Moves each colour channel to 5/7 of its distance from white or from black and keeps alpha.
 */
#include "editor/Palette.h"

namespace korvel::Palette
{

namespace
{
// The cast drops the fraction: 0 becomes 72.
juce::uint8 lightenChannel (juce::uint8 c) { return (juce::uint8) (255.0f - (255.0f - (float)c) * shadeFactor); }
// Truncates too: 255 becomes 182.
juce::uint8 darkenChannel (juce::uint8 c) { return (juce::uint8) ((float)c * shadeFactor); }
} // namespace

juce::Colour lightened (juce::Colour c)
{
    return juce::Colour (lightenChannel (c.getRed()), lightenChannel (c.getGreen()), lightenChannel (c.getBlue()),
                         c.getAlpha());
}

juce::Colour darkened (juce::Colour c)
{
    return juce::Colour (darkenChannel (c.getRed()), darkenChannel (c.getGreen()), darkenChannel (c.getBlue()),
                         c.getAlpha());
}

} // namespace korvel::Palette
