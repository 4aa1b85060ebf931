#pragma once

#include "engine/MidiEventAppender.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace korvel
{

/** MIDI buffers for the audio thread that never grow.

    All storage is reserved up front. `input()` holds a filtered copy of the host's events.
    `writableOutput()` gives a buffer that events may be added to, with `addIfRoom`, without
    reallocating: the host's own buffer once its storage is one of ours (after the first swap a
    host that keeps its buffer passes our storage back every block), otherwise one of the reserved
    buffers holding a copy of the host's events, which the caller swaps into the host's buffer.
    A buffer's storage stays with it through `swapWith`, so storage is recognised by address. */
class RealtimeMidiBuffers
{
public:
    explicit RealtimeMidiBuffers (int capacityInBytes);

    /** Free bytes in `buffer` when its storage is one of ours, else 0. */
    int roomIn (const juce::MidiBuffer& buffer) const noexcept;

    /** Adds the event to the appender's buffer when it fits into storage of ours; returns
        whether it was added. */
    bool addIfRoom (MidiEventAppender& appender, const juce::uint8* bytes, int numBytes, int samplePosition) const;

    juce::MidiBuffer& input() noexcept { return inputBuffer; }

    /** Audio thread. A buffer holding `host`'s events that events can be added to without
        growing it. When the result is not `host` itself, the caller swaps it into `host`.
        Returns `host` when no reserved storage is left, in which case `roomIn` is 0. */
    juce::MidiBuffer& writableOutput (juce::MidiBuffer& host);

private:
    bool isOurs (const juce::MidiBuffer& buffer) const noexcept;

    static constexpr int numOutputs = 4;
    const int capacity;
    juce::MidiBuffer inputBuffer;
    std::array<juce::MidiBuffer, numOutputs> outputs;
    std::array<const juce::uint8*, numOutputs + 1> storage {};
};

} // namespace korvel
