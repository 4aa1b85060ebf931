#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvel
{

/** The program-wide colours and the colour ids the program adds to the framework's. */
namespace Palette
{
inline const juce::Colour black{0xff000000};
inline const juce::Colour white{0xffffffff};
inline const juce::Colour padColour{0xff000000};
inline const juce::Colour emptyPadColour{0xff555555};
inline const juce::Colour sliderTextColour{0xff000000};
inline const juce::Colour accentColour{0xffffca00};
inline const juce::Colour highlightColour{0xff0089ff};
inline const juce::Colour unusedColour{0xff000000};

/** The per-channel rule the looks use to lighten and darken: a factor of 5/7 towards
    white or black, alpha unchanged. */
constexpr float shadeFactor = 0.71428573f;
juce::Colour lightened (juce::Colour);
juce::Colour darkened (juce::Colour);
} // namespace Palette

/** Colour ids of the program, set on the look and feel like the framework's own. */
enum ColourIds
{
    outlineColourId = 0x900e403,
    accentColourId = 0x900e404,
    darkFillColourId = 0x900f000,
    learnOverlayColourId = 0x900f001,
    viewerGreyColourId = 0x900fa00,
    viewerAccentColourId = 0x900fa01,
    alertBackgroundColourId = 0x900fb00,
    alertTextColourId = 0x900fb01
};

} // namespace korvel
