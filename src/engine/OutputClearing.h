#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace korvel
{

/** Leaves a block's output buffer silent before the voices add to it. Memory that a host
    hands over anew may hold anything and is cleared whole. A wrapper that renders into a
    buffer of its own, which nothing but the processor writes, gives the same memory back
    for the next block: then only the channels the last block wrote need clearing (two of
    thirty-two when every pad plays on the main output). */
class OutputClearing
{
public:
    /** `buffersStayPrivate`: a buffer given again, with the same channels, holds what the
        processor left in it. */
    explicit OutputClearing (bool buffersStayPrivate) noexcept
        : buffersStayPrivate (buffersStayPrivate)
    {
    }

    /** Before rendering: every channel of `buffer` is silent afterwards. */
    void clear (juce::AudioBuffer<float>& buffer) noexcept;

    /** After rendering: bit n set when channel n of `buffer` was written since clear(). */
    void written (const juce::AudioBuffer<float>& buffer, std::uint64_t channels) noexcept;

private:
    static constexpr int maxChannels = 64;

    bool isLastBuffer (const juce::AudioBuffer<float>& buffer) const noexcept;
    void remember (const juce::AudioBuffer<float>& buffer) noexcept;

    const bool buffersStayPrivate;
    // The buffer of the last block, known only while its silent channels are known.
    bool known = false;
    const juce::AudioBuffer<float>* lastBuffer = nullptr;
    int lastChannels = 0, lastFrames = 0;
    std::array<const float*, maxChannels> lastPointers{};
    // Channels of that buffer that may hold sound.
    std::uint64_t dirty = 0;
};

} // namespace korvel
