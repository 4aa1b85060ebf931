#include "kit/GeneralMidiDrumNames.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvel
{

juce::String generalMidiDrumName (int note)
{
    if (note == 82)
        return "Shaker";
    if (note == 83)
        return "Bell";
    // The framework's table is the General MIDI Level 1 key map (35 to 81) and null elsewhere.
    return juce::String (juce::MidiMessage::getRhythmInstrumentName (note));
}

} // namespace korvel
