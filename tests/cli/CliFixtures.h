#pragma once

#include "cli/CliApplication.h"
#include "kit/KitFixtures.h"
#include "support/AudioFixtures.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <sstream>
#include <vector>

namespace korvel::test
{

/** What one command line gave: its exit status and what it wrote. */
struct CliRun
{
    int status = -1;
    juce::String out, err;

    /** The error stream without the framework's version line of debug builds. */
    juce::StringArray errorLines() const
    {
        juce::StringArray lines;
        lines.addLines (err.trim());
        lines.removeEmptyStrings();
        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWith ("JUCE v"))
                lines.remove (i);
        return lines;
    }
};

/** Runs a command line in this process, as the tool's main function does. */
inline CliRun runInProcess (const juce::StringArray& args)
{
    std::ostringstream out, err;
    Console console (out, err);
    CliRun run;
    run.status = CliApplication::run (args, console);
    run.out = out.str();
    run.err = err.str();
    return run;
}

/** Runs the built korvel-cli with the arguments; its error stream goes through a file so
    that both streams come back apart. */
inline CliRun runTool (const juce::StringArray& args)
{
    TemporaryFolder scratch;
    const auto errors = scratch["stderr.txt"];
    juce::StringArray command { "/bin/sh", "-c",
                                "exec \"$@\" 2>" + errors.getFullPathName().quoted ('\''), "sh", KORVEL_CLI_PATH };
    command.addArray (args);

    CliRun run;
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return run;
    run.out = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    run.status = (int) process.getExitCode();
    run.err = errors.loadFileAsString();
    return run;
}

/** A standard MIDI file: a tempo track with the given tempo changes (tick, beats per
    minute) and a second track with note-ons (tick, note, velocity) on channel 10. */
struct MidiFixture
{
    struct Tempo
    {
        int tick;
        double bpm;
    };
    struct Note
    {
        int tick, note, velocity;
    };

    static constexpr int ticksPerQuarter = 480;

    static bool write (const juce::File& file, std::vector<Tempo> tempi, std::vector<Note> notes)
    {
        juce::MidiMessageSequence tempoTrack, noteTrack;
        for (auto& t : tempi)
        {
            auto message = juce::MidiMessage::tempoMetaEvent (juce::roundToInt (60000000.0 / t.bpm));
            message.setTimeStamp (t.tick);
            tempoTrack.addEvent (message);
        }
        for (auto& n : notes)
        {
            noteTrack.addEvent (juce::MidiMessage::noteOn (10, n.note, (juce::uint8) n.velocity), n.tick);
            noteTrack.addEvent (juce::MidiMessage::noteOff (10, n.note), n.tick + 10);
        }
        noteTrack.updateMatchedPairs();

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (ticksPerQuarter);
        midi.addTrack (tempoTrack);
        midi.addTrack (noteTrack);
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && midi.writeTo (out);
    }
};

/** A mono decaying sine that is loud from its first frame, so that where it starts in a
    render shows to the frame. */
inline juce::AudioBuffer<float> makeHit (int frames, double rate)
{
    return makeDecayingSine (1, frames, rate, 0, 0.5f);
}

/** The manifest entry of a pad whose sample is stored in the kit. */
inline juce::String storedSound (int slot, const juce::String& entry, const juce::String& inner = {},
                                 const juce::String& attributes = {})
{
    return "<sound slot=\"" + juce::String (slot) + "\" name=\"" + entry.upToLastOccurrenceOf (".", false, false)
           + "\" internal=\"Samples/" + entry + "\" " + attributes + ">" + inner + "</sound>";
}

/** A kit file holding the given samples under "Samples/" and a manifest with `body`. */
inline bool writeKit (const juce::File& kitFile, const std::vector<std::pair<juce::String, juce::File>>& samples,
                      const juce::String& body)
{
    ArchiveEntries entries;
    for (auto& [name, file] : samples)
    {
        juce::MemoryBlock data;
        if (! file.loadFileAsData (data))
            return false;
        entries.emplace_back ("Samples/" + name, data);
    }
    entries.emplace_back ("kit1.xml", bytesOf (manifestText (5, body)));
    return writeArchive (kitFile, entries);
}

} // namespace korvel::test
