#pragma once

#include <juce_core/juce_core.h>

namespace korvel
{

/** The General MIDI percussion name of a note (35 to 81), plus this program's additions
    "Shaker" (82) and "Bell" (83); empty for every other note. Labels the pads' General
    MIDI menu. */
juce::String generalMidiDrumName (int note);

} // namespace korvel
