#include "engine/MidiEventAppender.h"
#include "engine/AudioProcessor.h"
#include "support/BoundedTime.h"

#include <gtest/gtest.h>

#include <vector>

using namespace korvel;

namespace
{
struct Event
{
    std::vector<juce::uint8> bytes;
    int position;
};

std::vector<Event> eventsOf (const juce::MidiBuffer& buffer)
{
    std::vector<Event> events;
    for (const auto m : buffer)
        events.push_back ({{m.data, m.data + m.numBytes}, m.samplePosition});
    return events;
}

/** A buffer of `count` note-ons at one position, the pads' notes in turn. */
juce::MidiBuffer crowdOfNotes (int count, int position)
{
    juce::MidiBuffer buffer;
    buffer.ensureSize ((size_t)(count * MidiEventAppender::bytesFor (3)));
    MidiEventAppender appender (buffer);
    for (int i = 0; i < count; ++i)
        appender.add (juce::MidiMessage::noteOn (1 + i % 16, 36 + i % 16, (juce::uint8)100), position);
    return buffer;
}
} // namespace

TEST (MidiEventAppender, LeavesTheBufferAsTheBuffersOwnInsertDoes)
{
    const auto sysex = juce::MidiMessage::createSysExMessage ("\x01\x02\x03", 3);
    const juce::MidiMessage note = juce::MidiMessage::noteOn (2, 40, (juce::uint8)90);
    const juce::MidiMessage controller = juce::MidiMessage::controllerEvent (1, 7, 64);

    struct Case
    {
        const char* what;
        std::vector<std::pair<juce::MidiMessage, int>> held, added;
    };
    const Case cases[] = {
        {"in time order", {}, {{note, 0}, {controller, 3}, {sysex, 7}, {note, 100}}},
        {"all on one frame", {}, {{note, 5}, {controller, 5}, {sysex, 5}, {note, 5}}},
        {"one earlier than the last", {}, {{note, 10}, {controller, 20}, {sysex, 15}, {note, 20}}},
        {"after events already held", {{note, 0}, {controller, 8}}, {{sysex, 8}, {note, 9}}},
        {"before events already held", {{note, 4}, {controller, 8}}, {{sysex, 2}, {note, 8}}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MidiBuffer expected, appended;
        for (auto& [message, position] : c.held)
        {
            expected.addEvent (message, position);
            appended.addEvent (message, position);
        }
        MidiEventAppender appender (appended);
        for (auto& [message, position] : c.added)
        {
            expected.addEvent (message, position);
            EXPECT_TRUE (appender.add (message, position));
        }
        // The same bytes: an event written at the end must read back as the buffer's own.
        EXPECT_EQ (appended.data.size(), expected.data.size());
        EXPECT_EQ (0, std::memcmp (appended.data.begin(), expected.data.begin(), (size_t)expected.data.size()));
        EXPECT_EQ (eventsOf (appended).size(), c.held.size() + c.added.size());
    }

    juce::MidiBuffer buffer;
    MidiEventAppender appender (buffer);
    EXPECT_FALSE (appender.add (note.getRawData(), 0, 0));
    EXPECT_TRUE (buffer.isEmpty());
}

TEST (MidiEventAppender, StandaloneCopiesOfACrowdedBlockTakeTimeInProportion)
{
    // A million events on one frame. The buffer's own insert looks for the end from the first
    // event each time: these copies ran far past the limit that way.
    constexpr int count = 1000000;

    test::finishWithin (60000, "copying a crowded block",
                        [&]
                        {
                            const auto host = crowdOfNotes (count, 17);

                            // The note filter of the standalone application's trigger channels: channel 1 only.
                            juce::MidiBuffer filtered;
                            AudioProcessor::filterTriggerChannels (host, filtered, 0x0001);
                            EXPECT_EQ (filtered.getNumEvents(), count - count / 16 * 15);

                            // The copy that becomes the standalone's MIDI output.
                            RealtimeMidiBuffers buffers (count * MidiEventAppender::bytesFor (3));
                            juce::MidiBuffer foreign (host);
                            const auto& output = buffers.writableOutput (foreign);
                            ASSERT_NE (&output, &foreign);
                            EXPECT_TRUE (output.data == host.data);
                        });
}
