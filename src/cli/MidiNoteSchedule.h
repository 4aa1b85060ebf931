#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace korvel
{

/** The note-ons of a standard MIDI file, from all its tracks, placed at sample frames
    for one sample rate through the file's tempo map. Note-offs, controllers and other
    events are left out: pads play on note-ons only. */
class MidiNoteSchedule
{
public:
    struct Note
    {
        juce::int64 frame = 0;
        juce::MidiMessage message;
    };

    /** Reads the file; false, with the reason in `error`, when it is no MIDI file. */
    bool read (const juce::File& midiFile, double sampleRate, juce::String& error);
    /** The same from a stream holding the file's bytes. */
    bool read (juce::InputStream& in, double sampleRate, juce::String& error);

    /** The note-ons in time order (notes at the same frame in track order). */
    const std::vector<Note>& getNotes() const noexcept { return notes; }
    bool isEmpty() const noexcept { return notes.empty(); }
    /** The frame of the last note-on; -1 when there is none. */
    juce::int64 lastFrame() const noexcept { return notes.empty() ? -1 : notes.back().frame; }

    /** Adds the note-ons of frames [start, start + length) to `midi`, at positions
        relative to `start`. */
    void addBlock (juce::MidiBuffer& midi, juce::int64 start, int length) const;

private:
    std::vector<Note> notes;
};

} // namespace korvel
