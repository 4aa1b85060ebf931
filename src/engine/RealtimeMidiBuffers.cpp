/*
 * Keeps MIDI editing on the audio thread free of allocations: the constructor records the address
 * of each preallocated storage block, and events are appended only to buffers whose data sits at
 * one of those addresses. writableOutput() picks the buffer, and addIfRoom() refuses an event that
 * would exceed the reserved capacity.
 */
#include "engine/RealtimeMidiBuffers.h"

#include <algorithm>

namespace korvel
{

RealtimeMidiBuffers::RealtimeMidiBuffers (int capacityInBytes)
    : capacity (capacityInBytes)
{
    inputBuffer.ensureSize ((size_t) capacity);
    storage[0] = inputBuffer.data.begin();
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        outputs[i].ensureSize ((size_t) capacity);
        storage[i + 1] = outputs[i].data.begin();
    }
}

// A three-byte note message takes 4 + 2 + 3 = 9 bytes.
int RealtimeMidiBuffers::bytesFor (int numBytes) noexcept
{
    // A MidiBuffer stores each event behind its sample position and its size.
    return (int) (sizeof (int32_t) + sizeof (uint16_t)) + numBytes;
}

bool RealtimeMidiBuffers::isOurs (const juce::MidiBuffer& buffer) const noexcept
{
    // A buffer without storage has a null data pointer, which must not count as a match.
    const auto* data = buffer.data.begin();
    return data != nullptr && std::find (storage.begin(), storage.end(), data) != storage.end();
}

int RealtimeMidiBuffers::roomIn (const juce::MidiBuffer& buffer) const noexcept
{
    return isOurs (buffer) ? capacity - buffer.data.size() : 0;
}

bool RealtimeMidiBuffers::addIfRoom (juce::MidiBuffer& buffer, const juce::uint8* bytes, int numBytes,
                                     int samplePosition) const
{
    if (numBytes <= 0 || bytesFor (numBytes) > roomIn (buffer))
        return false;
    buffer.addEvent (bytes, numBytes, samplePosition);
    return true;
}

juce::MidiBuffer& RealtimeMidiBuffers::writableOutput (juce::MidiBuffer& host)
{
    if (isOurs (host))
        return host;

    for (auto& output : outputs)
    {
        if (! isOurs (output))
            continue; // lent to a host earlier; it holds that host's storage now

        // Clearing keeps the allocation, so the recorded address stays valid and the copy below
        // needs no new memory.
        output.clear();
        for (const auto metadata : host)
            addIfRoom (output, metadata.data, metadata.numBytes, metadata.samplePosition);
        return output;
    }
    return host;
}

} // namespace korvel
