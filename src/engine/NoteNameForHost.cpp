/*
 * Names MIDI notes with the octave number the user sees in the host. The overloads without an
 * octave or host argument query the running plugin host and pass the result to the ones that take
 * it explicitly, which depend on their arguments alone.
 */
#include "engine/NoteNameForHost.h"

namespace korvel
{

int hostMiddleCOctave (juce::PluginHostType::HostType host, const juce::String& hostExecutableName,
                       bool isStandalone)
{
    using H = juce::PluginHostType;

    // Standalone is decided first, so the host type and executable name are ignored there.
    if (isStandalone)
        return 3;

    switch (host)
    {
        case H::CakewalkSonar8:
        case H::CakewalkSonarGeneric:
        case H::CakewalkByBandlab:
        case H::FruityLoops:
            return 5;
        case H::Reaper:
        case H::Tracktion3:
        case H::TracktionGeneric:
        case H::TracktionWaveform:
            return 4;
        case H::UnknownHost:
            // The executable name is consulted only for hosts JUCE does not recognise. The first
            // test accepts any name with that prefix in any case, the second needs an exact match.
            if (hostExecutableName.startsWithIgnoreCase ("mixcraft") || hostExecutableName == "MuLab")
                return 4;
            return 3;
        default:
            return 3;
    }
}

int hostMiddleCOctave()
{
    const juce::PluginHostType host;
    const auto standalone = juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
    return hostMiddleCOctave (host.type, juce::File (juce::PluginHostType::getHostPath()).getFileNameWithoutExtension(),
                              standalone);
}

juce::String noteNameForHost (int note, int middleCOctave)
{
    if (note < 0 || note > 127)
        return {};
    // Note 61 gives "C#4" with a middle-C octave of 4 and "C#3" with 3.
    return juce::MidiMessage::getMidiNoteName (note, true, true, middleCOctave);
}

juce::String noteNameForHost (int note)
{
    return noteNameForHost (note, hostMiddleCOctave());
}

} // namespace korvel
