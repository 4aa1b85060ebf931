/*
 * Reserves five equally sized MIDI stores up front and recognises them by address, so that events
 * go only where they fit without reallocation. A host buffer is written in place once it carries
 * reserved storage; before that its events are copied into an output still holding such storage,
 * which the caller swaps in.
 */
#include "engine/RealtimeMidiBuffers.h"

#include <algorithm>

namespace korvel
{

RealtimeMidiBuffers::RealtimeMidiBuffers (int capacityInBytes)
    : capacity (capacityInBytes)
{
    inputBuffer.ensureSize ((size_t) capacity);
    // Taken after the reservation, which may move the data. The address must not change
    // afterwards, or isOurs would no longer know the buffer.
    storage[0] = inputBuffer.data.begin();
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        outputs[i].ensureSize ((size_t) capacity);
        storage[i + 1] = outputs[i].data.begin();
    }
}

bool RealtimeMidiBuffers::isOurs (const juce::MidiBuffer& buffer) const noexcept
{
    const auto* data = buffer.data.begin();
    return data != nullptr && std::find (storage.begin(), storage.end(), data) != storage.end();
}

int RealtimeMidiBuffers::roomIn (const juce::MidiBuffer& buffer) const noexcept
{
    return isOurs (buffer) ? capacity - buffer.data.size() : 0;
}

bool RealtimeMidiBuffers::addIfRoom (MidiEventAppender& appender, const juce::uint8* bytes, int numBytes,
                                     int samplePosition) const
{
    if (numBytes <= 0 || MidiEventAppender::bytesFor (numBytes) > roomIn (appender.getBuffer()))
        return false;
    return appender.add (bytes, numBytes, samplePosition);
}

juce::MidiBuffer& RealtimeMidiBuffers::writableOutput (juce::MidiBuffer& host)
{
    if (isOurs (host))
        return host;

    for (auto& output : outputs)
    {
        if (! isOurs (output))
            continue; // lent to a host earlier; it holds that host's storage now

        output.clear();
        MidiEventAppender appender (output);
        // An event that does not fit is left out, while a shorter one after it may still be
        // copied.
        for (const auto metadata : host)
            addIfRoom (appender, metadata.data, metadata.numBytes, metadata.samplePosition);
        return output;
    }
    return host;
}

} // namespace korvel
