#pragma once

#include "editor/LookAndFeel.h"

namespace korvel
{

/** The look of the overview display: accent labels, white text and outlines on the dark
    display, transparent slider text boxes. Set on the display; its children inherit it. */
class OSDLookAndFeel : public LookAndFeel
{
public:
    OSDLookAndFeel ();

    juce::String getClassName () const override { return "OSDLookAndFeel"; }
};

/** The colours the overview's viewers draw with. */
namespace OverviewColours
{
inline const juce::Colour accent{0xffffca00};
inline const juce::Colour light{0xfff5f5f5};
/** The accent with each of red, green and blue taken 5/7 of the way towards white. */
inline const juce::Colour lightenedAccent{0xffffd948};
/** White at brightness 0.6. */
inline const juce::Colour gridGrey{0xff999999};
} // namespace OverviewColours

} // namespace korvel
