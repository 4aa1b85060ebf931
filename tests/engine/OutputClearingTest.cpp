#include "engine/OutputClearing.h"

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
constexpr int channels = 32;
constexpr int frames = 256;
constexpr std::uint64_t mainBus = 0b11;

bool silent (const juce::AudioBuffer<float>& buffer, int channel)
{
    return buffer.getMagnitude (channel, 0, buffer.getNumSamples()) == 0.0f;
}

/** One block as the processor renders it: cleared, then the voices add to `written`. */
void renderBlock (OutputClearing& clearing, juce::AudioBuffer<float>& buffer, std::uint64_t written)
{
    {
        const test::RealtimeGuard realtime;
        clearing.clear (buffer);
        EXPECT_TRUE (realtime.isClean());
    }
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        ASSERT_TRUE (silent (buffer, ch)) << "channel " << ch << " was not cleared";
        if ((written >> ch) & 1)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, buffer.getNumSamples());
    }
    clearing.written (buffer, written);
}
} // namespace

TEST (OutputClearing, ABlockStartsSilentWhateverTheLastOneWroteAndWhereverTheBufferCameFrom)
{
    // Each case: a block writes `first`, something happens to the buffer before the next
    // one (nothing, or what a host may do), the next block must start silent on every
    // channel. `privateBuffers` tells the clearer that the wrapper's buffer is its own.
    struct Case
    {
        const char* what;
        bool privateBuffers;
        std::uint64_t first;
        void (*between) (juce::AudioBuffer<float>&);
    };
    static juce::AudioBuffer<float> other (channels, frames);
    const Case cases[] = {
        {"the same buffer again", true, mainBus, [] (juce::AudioBuffer<float>&) {}},
        {"pads on their own outputs", true, 0b1100 | (std::uint64_t (0b11) << 30), [] (juce::AudioBuffer<float>&) {}},
        {"every channel written", true, ~std::uint64_t (0), [] (juce::AudioBuffer<float>&) {}},
        {"a host's memory, written by the host in between", false, mainBus,
         [] (juce::AudioBuffer<float>& b) { juce::FloatVectorOperations::fill (b.getWritePointer (7), 0.5f, frames); }},
        {"other memory behind the same buffer", true, mainBus,
         [] (juce::AudioBuffer<float>& b)
         {
             juce::FloatVectorOperations::fill (other.getWritePointer (7), 0.5f, frames);
             b.setDataToReferTo (other.getArrayOfWritePointers(), channels, frames);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OutputClearing clearing (c.privateBuffers);
        juce::AudioBuffer<float> buffer (channels, frames);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, frames); // what the host left

        renderBlock (clearing, buffer, c.first);
        c.between (buffer);
        renderBlock (clearing, buffer, mainBus);
        renderBlock (clearing, buffer, 0);
        renderBlock (clearing, buffer, 0);
    }
}

TEST (OutputClearing, AWrappersOwnBufferHasOnlyTheChannelsTheLastBlockWroteCleared)
{
    // Channel 7 is given a level behind the processor's back: a clearer that trusts the
    // buffer leaves it, as it leaves every channel it knows is silent.
    for (const bool privateBuffers : {true, false})
    {
        OutputClearing clearing (privateBuffers);
        juce::AudioBuffer<float> buffer (channels, frames);
        renderBlock (clearing, buffer, mainBus);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (7), 0.5f, frames);
        clearing.clear (buffer);
        EXPECT_TRUE (silent (buffer, 0) && silent (buffer, 1));
        EXPECT_EQ (silent (buffer, 7), !privateBuffers) << privateBuffers;
    }
}
