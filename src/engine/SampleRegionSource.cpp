/*
 * Copies frames of a sample region into an output block and advances the read position, filling
 * whatever the region cannot supply with silence. getNextAudioBlock() works out how many frames
 * are left, then either copies one sound channel per output or sums several of them; both helpers
 * handle the reversed direction themselves. setSample() comes before setRegion(), because the
 * region is limited to the length of the sample set at that time.
 */
#include "engine/SampleRegionSource.h"

#include <algorithm>

namespace korvel
{

void SampleRegionSource::setSample (const juce::AudioBuffer<float>* newSample, bool shouldBeReversed) noexcept
{
    sample = newSample;
    reversed = shouldBeReversed;
}

void SampleRegionSource::setRegion (juce::int64 start, juce::int64 end) noexcept
{
    // The end is limited first because the start is then limited to it: 1200 to 500 becomes the
    // empty region 500 to 500.
    end = juce::jlimit ((juce::int64) 0, getTotalLength(), end);
    start = juce::jlimit ((juce::int64) 0, end, start);
    region = { start, end };
    position = start;
}

juce::int64 SampleRegionSource::getTotalLength() const { return sample != nullptr ? sample->getNumSamples() : 0; }

void SampleRegionSource::setNextReadPosition (juce::int64 newPosition)
{
    // Frames before 0 do not exist; positions past the region read nothing.
    position = std::max ((juce::int64) 0, newPosition);
}

void SampleRegionSource::copyFrames (float* destination, int soundChannel, int count) const noexcept
{
    if (! reversed)
    {
        juce::FloatVectorOperations::copy (destination, sample->getReadPointer (soundChannel, (int) position), count);
        return;
    }

    // In a 1000-frame sample, position 10 starts at frame 989 and walks down from there.
    const auto* source = sample->getReadPointer (soundChannel) + (sample->getNumSamples() - 1 - position);
    for (int i = 0; i < count; ++i)
        destination[i] = source[-i];
}

void SampleRegionSource::addFrames (float* destination, int soundChannel, int count, float gain) const noexcept
{
    if (! reversed)
    {
        const auto* source = sample->getReadPointer (soundChannel, (int) position);
        juce::FloatVectorOperations::addWithMultiply (destination, source, gain, count);
        return;
    }

    const auto* source = sample->getReadPointer (soundChannel) + (sample->getNumSamples() - 1 - position);
    for (int i = 0; i < count; ++i)
        destination[i] += gain * source[-i];
}

void SampleRegionSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const auto soundChannels = sample != nullptr ? sample->getNumChannels() : 0;
    // This goes negative once the position is past the region's end; the limit below turns that
    // into 0 frames.
    const auto available = soundChannels > 0 ? region.getEnd() - position : 0;
    const auto count = (int) juce::jlimit ((juce::int64) 0, (juce::int64) info.numSamples, available);
    const auto outputChannels = info.buffer->getNumChannels();

    for (int out = 0; out < outputChannels; ++out)
    {
        auto* destination = info.buffer->getWritePointer (out, info.startSample);

        if (outputChannels >= soundChannels && count > 0)
        {
            // Outputs beyond the sound's channels repeat channel 0, so a mono sample plays on both
            // sides of a stereo output.
            copyFrames (destination, out < soundChannels ? out : 0, count);
        }
        else if (count > 0)
        {
            juce::FloatVectorOperations::clear (destination, count);
            // With six sound channels and two outputs the gain is 1/3, and output 0 sums channels
            // 0, 2 and 4.
            const auto gain = (float) outputChannels / (float) soundChannels;
            for (int in = out; in < soundChannels; in += outputChannels)
                addFrames (destination, in, count, gain);
        }

        juce::FloatVectorOperations::clear (destination + count, info.numSamples - count);
    }

    // Advanced once after the loop, since each output channel has to read from the same position.
    position += count;
}

} // namespace korvel
