/*
 * Checks the source that plays a region of a sample, forwards or reversed, into a buffer that may
 * have another number of channels. Each case labels a ten-frame sample, sets the sample and then
 * the region, reads one block of five frames and compares every frame as well as the advance of
 * the read position. A second test reads from a source that has no sample.
 */
#include "engine/SampleRegionSource.h"

#include <gtest/gtest.h>

#include <vector>

using namespace korvel;

namespace
{
/** Channel c, frame i holds (c + 1) * 100 + i, so every value names where it came from. */
juce::AudioBuffer<float> labelledSample (int channels, int frames)
{
    juce::AudioBuffer<float> sample (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            sample.setSample (c, i, (float) ((c + 1) * 100 + i));
    return sample;
}

std::vector<float> channel (const juce::AudioBuffer<float>& buffer, int ch)
{
    return { buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples() };
}
} // namespace

TEST (SampleRegionSource, MapsReversesAndFoldsChannels)
{
    struct Case
    {
        const char* name;
        int soundChannels, outputChannels;
        bool reversed;
        juce::int64 start, end;
        std::vector<std::vector<float>> expected; // per output channel, 5 frames
    };
    // Reversed, position 1 reads frame 10 - 1 - 1 = 8, and the stereo average there is (108 + 208)
    // / 2 = 158. When three channels fold onto two, the first and third share the left output:
    // frame 1 gives (101 + 301) * 2/3, and the right output gets 201 * 2/3.
    const Case cases[] = {
        { "mono sample feeds both outputs, zeros after the region",
         1,
         2,
         false,
         2,
         5,
         { { 102, 103, 104, 0, 0 }, { 102, 103, 104, 0, 0 } } },
        { "reversed: position p reads frame length - 1 - p",
         2,
         2,
         true,
         0,
         3,
         { { 109, 108, 107, 0, 0 }, { 209, 208, 207, 0, 0 } } },
        { "mono output averages a stereo sample", 2, 1, false, 0, 10, { { 150, 151, 152, 153, 154 } } },
        { "mono output of a reversed stereo sample", 2, 1, true, 1, 10, { { 158, 157, 156, 155, 154 } } },
        { "three channels fold onto two, scaled by 2/3",
         3,
         2,
         false,
         0,
         10,
         { { 400 * 2 / 3.0f, 402 * 2 / 3.0f, 404 * 2 / 3.0f, 406 * 2 / 3.0f, 408 * 2 / 3.0f },
          { 200 * 2 / 3.0f, 201 * 2 / 3.0f, 202 * 2 / 3.0f, 203 * 2 / 3.0f, 204 * 2 / 3.0f } } },
        { "a region past the sample end stops at the end", 1, 1, false, 8, 50, { { 108, 109, 0, 0, 0 } } },
        { "a start beyond the end gives an empty region", 1, 1, false, 12, 50, { { 0, 0, 0, 0, 0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto sample = labelledSample (c.soundChannels, 10);
        SampleRegionSource source;
        source.setSample (&sample, c.reversed);
        // The region is held to the ten frames of the sample: 8 to 50 leaves two frames, 12 to 50
        // leaves none.
        source.setRegion (c.start, c.end);
        const auto startPosition = source.getNextReadPosition();

        juce::AudioBuffer<float> out (c.outputChannels, 5);
        // A new AudioBuffer has undefined content, so it is zeroed before the one stale value is
        // planted.
        out.clear();
        out.setSample (0, 4, 99.0f); // stale content past the region must be cleared
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (out));

        for (int ch = 0; ch < c.outputChannels; ++ch)
        {
            const auto got = channel (out, ch);
            for (size_t i = 0; i < 5; ++i)
                EXPECT_FLOAT_EQ (got[i], c.expected[(size_t) ch][i]) << "channel " << ch << " frame " << i;
        }

        // The position may advance only by the frames really read. Labels start at 100, so a
        // non-zero expected value marks such a frame: the region from 2 to 5 must advance by 3,
        // not by the block length of 5.
        const auto expectedCount = (juce::int64) std::count_if (c.expected[0].begin(), c.expected[0].end(),
                                                               [] (float v) { return v != 0.0f; });
        EXPECT_EQ (source.getNextReadPosition() - startPosition, expectedCount);
    }
}

TEST (SampleRegionSource, WithoutASampleItPlaysSilence)
{
    SampleRegionSource source;
    source.setRegion (0, 100);
    juce::AudioBuffer<float> out (2, 8);
    // A known non-zero value makes sure that the silence comes from the source and not from memory
    // that happened to be zero.
    out.setSample (1, 3, 1.0f);
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
    EXPECT_EQ (out.getMagnitude (0, 8), 0.0f);
    // The region set above does not count as length while there is no sample.
    EXPECT_EQ (source.getTotalLength(), 0);
}
