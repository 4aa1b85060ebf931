/*
 * Builds small standard MIDI files byte by byte in memory, reads each through
 * MidiNoteSchedule::read at 48000 Hz and compares the notes with a table. The helpers write
 * chunks, join() strings them into a file and readBytes() hands that to the schedule. A row gives
 * either the expected notes, in order, or the start of the expected error. Without a tempo event a
 * quarter lasts 0.5 s, so at 96 ticks per quarter a delta of 0x60 is 24000 frames.
 */
#include "cli/MidiNoteSchedule.h"

#include <gtest/gtest.h>

#include <vector>

using namespace korvel;

namespace
{
using Bytes = std::vector<juce::uint8>;

// Format and track count go into the low byte of their 16-bit fields, so both must stay below 256.
// The division keeps both bytes, since SMPTE values such as 0xe728 use the high one.
Bytes header (int format, int tracks, int division)
{
    return { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, (juce::uint8) format, 0, (juce::uint8) tracks,
             (juce::uint8) ((division >> 8) & 0xff), (juce::uint8) (division & 0xff) };
}

/** A track chunk; `claimed` is the length its header states when it differs from the bytes'. */
Bytes track (const Bytes& events, int claimed = -1)
{
    // Chunk lengths are big-endian. A claimed length changes only these four bytes, not the events
    // that follow, which is how a cut-off track is made.
    const auto length = (juce::uint32) (claimed < 0 ? (int) events.size() : claimed);
    Bytes chunk { 'M', 'T', 'r', 'k', (juce::uint8) (length >> 24), (juce::uint8) (length >> 16),
                  (juce::uint8) (length >> 8), (juce::uint8) length };
    chunk.insert (chunk.end(), events.begin(), events.end());
    return chunk;
}

Bytes join (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

struct Expected
{
    juce::int64 frame;
    // Channels count from 1, so status 0x99 is channel 10 and 0x91 is channel 2.
    int note, channel;
};

bool readBytes (const Bytes& bytes, MidiNoteSchedule& schedule, juce::String& error)
{
    // The stream refers to the bytes without copying them (false), so they must outlive the read.
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    return schedule.read (in, 48000.0, error);
}
} // namespace

TEST (MidiNoteSchedule, ReadsNotesThroughTheTempoMapAndEveryEventKind)
{
    const Bytes endOfTrack { 0x00, 0xff, 0x2f, 0x00 };
    // A long run of the largest deltas, then a note; at 16.7 s per quarter and one tick per
    // quarter it falls far beyond any render.
    Bytes farAway;
    // Each round adds the delta 0x0fffffff, or 268435455 ticks, and an empty text event that
    // carries it without adding a note.
    for (int i = 0; i < 50; ++i)
        farAway.insert (farAway.end(), { 0xff, 0xff, 0xff, 0x7f, 0xff, 0x01, 0x00 });
    farAway.insert (farAway.end(), { 0x00, 0x99, 36, 100 });

    struct Case
    {
        const char* what;
        Bytes file;
        std::vector<Expected> notes;
        // Null when the file must be read; otherwise the text the error has to start with.
        const char* error;
    };
    // A tempo of 0x0f4240 is 1000000 microseconds per quarter: set at tick 96 (frame 24000), it
    // puts the note 96 ticks later at 24000 + 48000 = 72000. In the SMPTE division 0xe728 the high
    // byte is -25 and the low one 40, giving 1000 ticks per second; the delta 0x83 0x74 is 3 * 128
    // + 116 = 500 ticks, or 24000 frames.
    const Case cases[] = {
        { "system exclusive events, escaped and plain, between notes (the escape reached a framework assertion)",
          join ({ header (0, 1, 96), track ({ 0x00, 0xf7, 0x02, 0xaa, 0xbb, 0x00, 0x99, 36, 100, 0x60, 0xf0, 0x03, 0x01,
                                              0x02, 0xf7, 0x00, 0x99, 38, 100, 0x00, 0xf7, 0x00, 0x00, 0x89, 38, 0x00 }) }),
          { { 0, 36, 10 }, { 24000, 38, 10 } }, nullptr },
        { "running status; a note-on of velocity 0 ends a note",
          join ({ header (0, 1, 96), track ({ 0x00, 0x99, 36, 100, 0x30, 38, 90, 0x30, 36, 0x00, 0x00, 0x91, 40, 1 }) }),
          { { 0, 36, 10 }, { 12000, 38, 10 }, { 24000, 40, 2 } }, nullptr },
        { "a tempo change in the first track times the notes of the second, from after its own tick",
          join ({ header (1, 2, 96), track ({ 0x60, 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40 }),
                  track ({ 0x60, 0x99, 36, 100, 0x60, 0x99, 38, 100 }) }),
          { { 24000, 36, 10 }, { 72000, 38, 10 } }, nullptr },
        { "notes at the same time keep their track order",
          join ({ header (1, 2, 96), track ({ 0x00, 0x99, 40, 100 }), track ({ 0x00, 0x99, 36, 100 }) }),
          { { 0, 40, 10 }, { 0, 36, 10 } }, nullptr },
        { "SMPTE time: 25 frames of 40 ticks", join ({ header (0, 1, 0xe728), track ({ 0x83, 0x74, 0x99, 36, 100 }) }),
          { { 24000, 36, 10 } }, nullptr },
        { "a track cut off inside an event keeps the notes before the cut",
          join ({ header (0, 1, 96), track ({ 0x00, 0x99, 36, 100, 0x60, 0x99, 38 }, 40) }), { { 0, 36, 10 } }, nullptr },
        { "chunks of unknown kinds are skipped; the end of a track ends it",
          join ({ header (0, 1, 96), Bytes { 'X', 'y', 'z', 'w', 0, 0, 0, 2, 1, 2 },
                  track (join ({ { 0x00, 0x99, 36, 100 }, endOfTrack, { 0x00, 0x99, 38, 100 } })) }),
          { { 0, 36, 10 } }, nullptr },
        { "a file wrapped in RIFF",
          join ({ Bytes { 'R', 'I', 'F', 'F', 40, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 26, 0, 0, 0 },
                  header (0, 1, 96), track ({ 0x00, 0x99, 36, 100 }) }),
          { { 0, 36, 10 } }, nullptr },
        { "no time division", join ({ header (0, 1, 0), track ({ 0x00, 0x99, 36, 100 }) }), {},
          "is not a standard MIDI file" },
        { "SMPTE time of no ticks per frame", join ({ header (0, 1, 0xe700), track ({ 0x00, 0x99, 36, 100 }) }), {},
          "is not a standard MIDI file" },
        { "text", Bytes { 'n', 'o', 't', ' ', 'm', 'i', 'd', 'i', ' ', 'a', 't', ' ', 'a', 'l', 'l' }, {},
          "is not a standard MIDI file" },
        { "a note beyond any render", join ({ header (0, 2, 1), track ({ 0x00, 0xff, 0x51, 0x03, 0xff, 0xff, 0xff }), track (farAway) }),
          {}, "has notes too far from its start" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiNoteSchedule schedule;
        juce::String error;
        const auto ok = readBytes (c.file, schedule, error);
        if (c.error != nullptr)
        {
            EXPECT_FALSE (ok);
            EXPECT_TRUE (error.startsWith (c.error)) << error;
            EXPECT_TRUE (schedule.isEmpty());
            continue;
        }
        ASSERT_TRUE (ok) << error;
        // Stops here on a different count, since the loop below indexes both lists together.
        ASSERT_EQ (schedule.getNotes().size(), c.notes.size());
        for (size_t i = 0; i < c.notes.size(); ++i)
        {
            const auto& note = schedule.getNotes()[i];
            EXPECT_EQ (note.frame, c.notes[i].frame) << i;
            EXPECT_EQ (note.message.getNoteNumber(), c.notes[i].note) << i;
            EXPECT_EQ (note.message.getChannel(), c.notes[i].channel) << i;
            EXPECT_TRUE (note.message.isNoteOn()) << i;
        }
    }
}
