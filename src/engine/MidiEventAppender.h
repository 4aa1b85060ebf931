#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvel
{

/** Adds events to a MidiBuffer in constant time each while they come in time order. The
    buffer's own addEvent looks for its place from the first event on, so that filling one
    block with many events takes time that grows with their square. An event earlier than
    the last one added goes through addEvent and still lands in order.

    The bytes given must be one whole event, as a buffer's iterator or a message's raw data
    gives it. Appending grows the buffer only when its storage is full. */
class MidiEventAppender
{
public:
    /** Appends after the events the buffer already holds (found in one pass). */
    explicit MidiEventAppender (juce::MidiBuffer& buffer) noexcept;

    /** The bytes an event of `numBytes` takes in a MidiBuffer. */
    static int bytesFor (int numBytes) noexcept;

    /** False, adding nothing, for an empty event or one longer than a buffer holds. */
    bool add (const juce::uint8* bytes, int numBytes, int samplePosition);
    bool add (const juce::MidiMessage& message, int samplePosition);

    juce::MidiBuffer& getBuffer() const noexcept { return buffer; }

private:
    juce::MidiBuffer& buffer;
    int lastPosition = std::numeric_limits<int>::min();
};

} // namespace korvel
