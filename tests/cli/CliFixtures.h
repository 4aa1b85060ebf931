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
    /** The tool was still running at the time limit and was killed. */
    bool timedOut = false;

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

/** Runs the built korvel-cli with the arguments, its environment changed by `environment`
    (arguments of env: "-u NAME", "NAME=VALUE"); both streams go through files so that they
    come back apart and no pipe can hold the tool. A run still going after `limitMs` is killed. */
inline CliRun runTool (const juce::StringArray& args, int limitMs = 120000, const juce::StringArray& environment = {})
{
    TemporaryFolder scratch;
    const auto output = scratch["stdout.txt"], errors = scratch["stderr.txt"];
    juce::StringArray command{"/bin/sh", "-c",
                              "exec /usr/bin/env \"$@\" >" + output.getFullPathName().quoted ('\'') + " 2>" +
                                  errors.getFullPathName().quoted ('\''),
                              "sh"};
    command.addArray (environment);
    command.add (KORVEL_CLI_PATH);
    command.addArray (args);

    CliRun run;
    juce::ChildProcess process;
    if (!process.start (command, 0))
        return run;
    run.timedOut = !process.waitForProcessToFinish (limitMs);
    if (run.timedOut)
    {
        process.kill();
        process.waitForProcessToFinish (10000);
    }
    else
    {
        run.status = (int)process.getExitCode();
    }
    run.out = output.loadFileAsString();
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

/** The bytes of a standard MIDI file with one track: `division` ticks per quarter note, a
    tempo of `microsecondsPerQuarter` at its start, then note-ons on channel 10, each given by
    its ticks after the one before and its note. Written byte by byte, so that files far
    larger or stranger than a sequencer writes are quick to make. */
inline juce::MemoryBlock rawMidiFile (int division, int microsecondsPerQuarter,
                                      const std::vector<std::pair<juce::uint32, int>>& notes)
{
    juce::MemoryOutputStream track;
    const auto variableLength = [&track] (juce::uint32 value)
    {
        juce::uint8 bytes[5];
        int n = 0;
        do
        {
            bytes[n++] = (juce::uint8) (value & 0x7f);
            value >>= 7;
        } while (value != 0);
        while (--n >= 0)
            track.writeByte ((char)(bytes[n] | (n > 0 ? 0x80 : 0)));
    };
    variableLength (0);
    for (auto byte : {0xff, 0x51, 0x03})
        track.writeByte ((char)byte);
    for (int shift : {16, 8, 0})
        track.writeByte ((char)((microsecondsPerQuarter >> shift) & 0xff));
    for (auto& [delta, note] : notes)
    {
        variableLength (delta);
        for (auto byte : {0x99, note, 127})
            track.writeByte ((char)byte);
    }
    variableLength (0);
    for (auto byte : {0xff, 0x2f, 0x00})
        track.writeByte ((char)byte);

    juce::MemoryOutputStream file;
    file.write ("MThd", 4);
    file.writeIntBigEndian (6);
    file.writeShortBigEndian (0);
    file.writeShortBigEndian (1);
    file.writeShortBigEndian ((short)division);
    file.write ("MTrk", 4);
    file.writeIntBigEndian ((int)track.getDataSize());
    file << track.getMemoryBlock();
    return file.getMemoryBlock();
}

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

} // namespace korvel::test
