#include "cli/MidiNoteSchedule.h"
#include "engine/MidiEventAppender.h"

#include <algorithm>
#include <cmath>

namespace korvel
{

namespace
{
/** Reads a standard MIDI file's bytes: only what a pad schedule needs (note-ons with their
    ticks and tracks, and the tempo changes of every track). Anything the format allows is
    read or skipped; a file that breaks off ends its track where the bytes end. */
class SmfReader
{
public:
    struct TickedNote
    {
        juce::uint64 tick;
        int channel, note, velocity;
    };
    struct Tempo
    {
        juce::uint64 tick;
        double secondsPerQuarter;
        double startSeconds = 0.0;
    };

    SmfReader (const juce::uint8* bytes, size_t size) : data (bytes), end (bytes + size) {}

    /** False when the bytes hold no MIDI header or a time division that measures nothing. */
    bool read()
    {
        // A RIFF-wrapped file ("RMID") carries the standard file inside its data chunk.
        if (remaining() >= 12 && matches ("RIFF"))
            for (size_t offset = 12; offset + 4 <= std::min (remaining(), (size_t) 32); ++offset)
                if (std::equal (data + offset, data + offset + 4, "MThd"))
                {
                    data += offset;
                    break;
                }

        if (remaining() < 14 || ! matches ("MThd"))
            return false;
        const auto headerLength = bigEndian (data + 4, 4);
        const auto format = bigEndian (data + 8, 2);
        if (headerLength < 6 || headerLength > remaining() - 8 || format > 2)
            return false;
        division = (juce::int16) bigEndian (data + 12, 2);
        if (division == 0 || (division < 0 && (division & 0xff) == 0))
            return false;
        data += std::min ((size_t) 8 + headerLength, remaining());

        while (remaining() >= 8)
        {
            const auto isTrack = matches ("MTrk");
            const auto length = std::min ((size_t) bigEndian (data + 4, 4), remaining() - 8);
            data += 8;
            if (isTrack)
                readTrack (data, data + length);
            data += length;
        }
        return true;
    }

    /** Orders the tempo changes of all tracks in time and notes when each begins. */
    void buildTempoMap()
    {
        std::stable_sort (tempi.begin(), tempi.end(), [] (const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
        double seconds = 0.0, secondsPerQuarter = 0.5;
        juce::uint64 from = 0;
        for (auto& tempo : tempi)
        {
            seconds += (double) (tempo.tick - from) * secondsPerQuarter / (double) division;
            from = tempo.tick;
            secondsPerQuarter = tempo.secondsPerQuarter;
            tempo.startSeconds = seconds;
        }
    }

    /** Seconds from the start of the file to a tick, through the tempo map. */
    double secondsAt (juce::uint64 tick) const
    {
        if (division < 0)
        {
            const auto framesPerSecond = (double) -(division >> 8);
            return (double) tick / (framesPerSecond * (double) (division & 0xff));
        }

        // The last tempo change before the tick (a change at the tick itself applies after it).
        const auto next = std::lower_bound (tempi.begin(), tempi.end(), tick,
                                            [] (const Tempo& tempo, juce::uint64 t) { return tempo.tick < t; });
        if (next == tempi.begin())
            return (double) tick * 0.5 / (double) division;
        const auto& tempo = *std::prev (next);
        return tempo.startSeconds + (double) (tick - tempo.tick) * tempo.secondsPerQuarter / (double) division;
    }

    /** Note-ons in track order, each track's in file order. */
    const std::vector<TickedNote>& getNotes() const { return notes; }

private:
    size_t remaining() const { return (size_t) (end - data); }
    bool matches (const char* id) const { return std::equal (data, data + 4, id); }

    static juce::uint32 bigEndian (const juce::uint8* p, int bytes)
    {
        juce::uint32 value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | p[i];
        return value;
    }

    /** A variable-length quantity of at most four bytes; false when the track ends inside it. */
    static bool readVarLength (const juce::uint8*& p, const juce::uint8* trackEnd, juce::uint32& value)
    {
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            if (p >= trackEnd)
                return false;
            const auto byte = *p++;
            value = (value << 7) | (byte & 0x7f);
            if ((byte & 0x80) == 0)
                return true;
        }
        return true; // a longer quantity is cut at four bytes, as the format's limit is
    }

    void readTrack (const juce::uint8* p, const juce::uint8* trackEnd)
    {
        juce::uint64 tick = 0;
        int runningStatus = 0;
        while (p < trackEnd)
        {
            juce::uint32 delta = 0;
            if (! readVarLength (p, trackEnd, delta) || p >= trackEnd)
                return;
            tick += delta;

            int status = *p;
            if (status >= 0x80)
                ++p;
            else if (runningStatus != 0)
                status = runningStatus;
            else
                return; // data bytes with no status to continue

            if (status == 0xff || status == 0xf0 || status == 0xf7)
            {
                // Meta events and system exclusive messages end any running status.
                runningStatus = 0;
                int type = -1;
                if (status == 0xff)
                {
                    if (p >= trackEnd)
                        return;
                    type = *p++;
                }
                juce::uint32 length = 0;
                if (! readVarLength (p, trackEnd, length) || length > (size_t) (trackEnd - p))
                    return;
                if (type == 0x51 && length >= 3)
                    tempi.push_back ({ tick, (double) bigEndian (p, 3) / 1.0e6, 0.0 });
                p += length;
                if (type == 0x2f)
                    return; // end of track
                continue;
            }
            if (status >= 0xf0)
                return; // real-time and system common bytes have no place in a file

            runningStatus = status;
            const auto dataBytes = (status & 0xf0) == 0xc0 || (status & 0xf0) == 0xd0 ? 1 : 2;
            if ((size_t) (trackEnd - p) < (size_t) dataBytes)
                return;
            if ((status & 0xf0) == 0x90 && (p[1] & 0x7f) > 0)
                notes.push_back ({ tick, (status & 0x0f) + 1, p[0] & 0x7f, p[1] & 0x7f });
            p += dataBytes;
        }
    }

    const juce::uint8* data;
    const juce::uint8* end;
    juce::int16 division = 0;
    std::vector<TickedNote> notes;
    std::vector<Tempo> tempi;
};
} // namespace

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

    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes);
    SmfReader file (static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize());
    if (! file.read())
    {
        error = "is not a standard MIDI file";
        return false;
    }
    file.buildTempoMap();

    // Beyond this a frame is no longer exact in a double, let alone an hour of audio.
    constexpr double lastFrame = 9.0e15;
    for (const auto& note : file.getNotes())
    {
        const auto seconds = file.secondsAt (note.tick);
        const auto frame = seconds * sampleRate;
        if (! (frame < lastFrame))
        {
            error = "has notes too far from its start (" + juce::String (seconds / 3600.0, 1) + " hours)";
            notes.clear();
            return false;
        }
        auto message = juce::MidiMessage::noteOn (note.channel, note.note, (juce::uint8) note.velocity);
        message.setTimeStamp (seconds);
        notes.push_back ({ (juce::int64) std::llround (frame), message });
    }

    std::stable_sort (notes.begin(), notes.end(), [] (const Note& a, const Note& b) { return a.frame < b.frame; });
    return true;
}

void MidiNoteSchedule::addBlock (juce::MidiBuffer& midi, juce::int64 start, int length) const
{
    auto it = std::lower_bound (notes.begin(), notes.end(), start,
                                [] (const Note& note, juce::int64 frame) { return note.frame < frame; });
    MidiEventAppender appender (midi);
    for (; it != notes.end() && it->frame < start + length; ++it)
        appender.add (it->message, (int)(it->frame - start));
}

} // namespace korvel
