#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvel
{

/** The octave number the host gives middle C (note 60): 5 for Cakewalk and FL Studio, 4
    for REAPER, Tracktion/Waveform, Mixcraft and MuLab, 3 elsewhere and standalone. */
int hostMiddleCOctave (juce::PluginHostType::HostType host, const juce::String& hostExecutableName,
                       bool isStandalone);

/** The running host's middle-C octave. */
int hostMiddleCOctave();

/** A MIDI note's name with sharps and octave as the running host numbers octaves; empty
    outside 0…127. */
juce::String noteNameForHost (int note);
juce::String noteNameForHost (int note, int middleCOctave);

} // namespace korvel
