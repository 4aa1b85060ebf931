#include "engine/MidiEventAppender.h"

#include <cstring>

namespace korvel
{

MidiEventAppender::MidiEventAppender (juce::MidiBuffer& target) noexcept
    : buffer (target)
{
    for (const auto event : buffer)
        lastPosition = event.samplePosition;
}

int MidiEventAppender::bytesFor (int numBytes) noexcept
{
    // A MidiBuffer stores each event behind its sample position and its size.
    return (int)(sizeof (juce::int32) + sizeof (juce::uint16)) + numBytes;
}

bool MidiEventAppender::add (const juce::uint8* bytes, int numBytes, int samplePosition)
{
    if (numBytes <= 0 || numBytes > std::numeric_limits<juce::uint16>::max())
        return false;

    if (samplePosition < lastPosition)
        return buffer.addEvent (bytes, numBytes, samplePosition);

    // At or after every event held: the buffer's own insertion would land at its end.
    auto& data = buffer.data;
    const auto offset = data.size();
    data.insertMultiple (offset, 0, bytesFor (numBytes));
    auto* d = data.begin() + offset;
    juce::writeUnaligned<juce::int32> (d, samplePosition);
    juce::writeUnaligned<juce::uint16> (d + sizeof (juce::int32), (juce::uint16)numBytes);
    std::memcpy (d + sizeof (juce::int32) + sizeof (juce::uint16), bytes, (size_t)numBytes);
    lastPosition = samplePosition;
    return true;
}

bool MidiEventAppender::add (const juce::MidiMessage& message, int samplePosition)
{
    return add (message.getRawData(), message.getRawDataSize(), samplePosition);
}

} // namespace korvel
