#include "cli/MidiNoteSchedule.h"

#include <algorithm>
#include <cmath>

namespace korvel
{

bool MidiNoteSchedule::read (const juce::File& midiFile, double sampleRate, juce::String& error)
{
    notes.clear();

    juce::FileInputStream in (midiFile);
    if (in.failedToOpen())
    {
        error = "cannot be read: " + in.getStatus().getErrorMessage();
        return false;
    }
    return read (in, sampleRate, error);
}

bool MidiNoteSchedule::read (juce::InputStream& in, double sampleRate, juce::String& error)
{
    notes.clear();

    juce::MidiFile file;
    if (! file.readFrom (in, false))
    {
        error = "is not a standard MIDI file";
        return false;
    }
    file.convertTimestampTicksToSeconds();

    for (int track = 0; track < file.getNumTracks(); ++track)
        for (const auto* event : *file.getTrack (track))
            if (event->message.isNoteOn (false))
            {
                const auto frame = (juce::int64) std::llround (event->message.getTimeStamp() * sampleRate);
                notes.push_back ({ juce::jmax ((juce::int64) 0, frame), event->message });
            }

    std::stable_sort (notes.begin(), notes.end(), [] (const Note& a, const Note& b) { return a.frame < b.frame; });
    return true;
}

void MidiNoteSchedule::addBlock (juce::MidiBuffer& midi, juce::int64 start, int length) const
{
    auto it = std::lower_bound (notes.begin(), notes.end(), start,
                                [] (const Note& note, juce::int64 frame) { return note.frame < frame; });
    for (; it != notes.end() && it->frame < start + length; ++it)
        midi.addEvent (it->message, (int) (it->frame - start));
}

} // namespace korvel
