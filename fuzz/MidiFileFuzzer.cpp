// MIDI files from arbitrary bytes, read as korvel-cli render reads them: every track's
// note-ons placed at sample frames through the tempo map, at two sample rates, then
// handed out block by block around the first and the last note.

#include "FuzzSupport.h"

#include "cli/MidiNoteSchedule.h"

using namespace korvel;

namespace
{
void readAndSchedule (const uint8_t* data, size_t size, double sampleRate)
{
    juce::MemoryInputStream in (data, size, false);
    MidiNoteSchedule schedule;
    juce::String error;
    if (! schedule.read (in, sampleRate, error) || schedule.isEmpty())
        return;

    constexpr int block = 512;
    juce::MidiBuffer midi;
    for (const auto start : { (juce::int64) 0, schedule.getNotes().front().frame - block, schedule.lastFrame() })
    {
        midi.clear();
        schedule.addBlock (midi, start, block);
        for (const auto metadata : midi)
            if (metadata.samplePosition < 0 || metadata.samplePosition >= block)
                std::abort();
    }
}

/** A standard MIDI file of our own making: format 1, a tempo track and a drum track. */
juce::MemoryBlock drumFile (short ticksPerQuarter, bool tempoChange, bool runningStatus)
{
    juce::MidiMessageSequence tempo;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    if (tempoChange)
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent (400000), ticksPerQuarter * 4);
    tempo.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0);

    juce::MidiMessageSequence drums;
    for (int beat = 0; beat < 8; ++beat)
    {
        const auto at = (double) beat * ticksPerQuarter;
        drums.addEvent (juce::MidiMessage::noteOn (10, beat % 2 == 0 ? 36 : 38, (juce::uint8) 100), at);
        // A note-on with velocity 0 ends a note where a writer uses running status.
        drums.addEvent (runningStatus ? juce::MidiMessage::noteOn (10, beat % 2 == 0 ? 36 : 38, (juce::uint8) 0)
                                      : juce::MidiMessage::noteOff (10, beat % 2 == 0 ? 36 : 38),
                        at + ticksPerQuarter / 2);
        drums.addEvent (juce::MidiMessage::noteOn (10, 42, (juce::uint8) 80), at + ticksPerQuarter / 2);
    }
    drums.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    file.addTrack (tempo);
    file.addTrack (drums);
    juce::MemoryOutputStream out;
    file.writeTo (out, 1);
    return out.getMemoryBlock();
}

void writeSeeds (const juce::File& folder)
{
    const auto plain = drumFile (480, false, false);
    fuzz::writeSeed (folder, "drums-480.mid", plain.getData(), plain.getSize());
    const auto changes = drumFile (96, true, true);
    fuzz::writeSeed (folder, "drums-96-tempo-change.mid", changes.getData(), changes.getSize());

    // SMPTE time division (25 frames of 40 ticks), format 0, one note.
    const uint8_t smpte[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0xE7, 40,
                              'M', 'T', 'r', 'k', 0, 0, 0, 12,
                              0x00, 0x99, 36, 100, 0x64, 0x89, 36, 0, 0x00, 0xFF, 0x2F, 0x00 };
    fuzz::writeSeed (folder, "smpte.mid", smpte, sizeof (smpte));
    // A track chunk cut off in the middle of an event.
    fuzz::writeSeed (folder, "truncated.mid", plain.getData(), plain.getSize() - 7);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    static fuzz::Environment environment;
    fuzz::makeSeedsIfAsked (*argc, *argv, writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    readAndSchedule (data, size, 48000.0);
    readAndSchedule (data, size, 44100.0);
    return 0;
}
