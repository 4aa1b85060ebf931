/*
 * Silences an output buffer ahead of a block, wiping just the channels marked in dirty when the
 * same memory comes back, and all of them otherwise. clear() runs before rendering and written()
 * after it: written() gathers the bits that the next clear() uses up, and remember() notes which
 * buffer they describe.
 */
#include "engine/OutputClearing.h"

#include <algorithm>

namespace korvel
{

void OutputClearing::clear (juce::AudioBuffer<float>& buffer) noexcept
{
    const int channels = buffer.getNumChannels();
    // One bit per channel: 2 channels give binary 11. Shifting by 64 would be undefined, hence the
    // separate case.
    const std::uint64_t all = channels >= maxChannels ? ~std::uint64_t (0) : (std::uint64_t (1) << channels) - 1;

    if (buffer.hasBeenCleared())
        dirty = 0;
    else if (known && (dirty & all) != all && isLastBuffer (buffer))
    {
        // Each round drops the lowest set bit: binary 101 wipes channel 0, then channel 2.
        for (auto bits = dirty & all; bits != 0; bits &= bits - 1)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (__builtin_ctzll (bits)),
                                                buffer.getNumSamples());
        dirty = 0;
        return;
    }
    else
    {
        buffer.clear();
        dirty = 0;
    }
    remember (buffer);
}

void OutputClearing::written (const juce::AudioBuffer<float>& buffer, std::uint64_t channels) noexcept
{
    // Written to an unfamiliar buffer: the next clear() must wipe everything.
    if (&buffer != lastBuffer)
        known = false;
    else if (!buffer.hasBeenCleared())
        dirty |= channels;
}

bool OutputClearing::isLastBuffer (const juce::AudioBuffer<float>& buffer) const noexcept
{
    if (&buffer != lastBuffer || buffer.getNumChannels() != lastChannels || buffer.getNumSamples() != lastFrames)
        return false;
    const auto* pointers = buffer.getArrayOfReadPointers();
    return std::equal (pointers, pointers + lastChannels, lastPointers.begin());
}

void OutputClearing::remember (const juce::AudioBuffer<float>& buffer) noexcept
{
    lastBuffer = &buffer;
    lastChannels = buffer.getNumChannels();
    lastFrames = buffer.getNumSamples();
    known = buffersStayPrivate && lastChannels <= maxChannels;
    if (known)
        std::copy (buffer.getArrayOfReadPointers(), buffer.getArrayOfReadPointers() + lastChannels,
                   lastPointers.begin());
}

} // namespace korvel
