#include "engine/Dsp/PassFilterPair.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

using namespace korvel;

// Two channels run through one vector of four recursions whose high-pass runs a frame
// behind the low-pass; every frame must come out exactly as each channel filtered on its
// own, across block lengths (one frame, odd lengths) and cutoffs that move between blocks.
TEST (PassFilterPair, StereoRunsExactlyAsEachChannelAlone)
{
    constexpr double rate = 48000.0;
    struct Block
    {
        int frames;
        float lowPassHz, highPassHz;
    };
    const Block blocks[] = { { 1, 18000.0f, 20.0f },  { 2, 18000.0f, 20.0f },   { 3, 9000.0f, 120.0f },
                             { 64, 9000.0f, 120.0f }, { 257, 2500.0f, 400.0f }, { 1, 2500.0f, 400.0f },
                             { 48, 12000.0f, 60.0f } };

    Dsp::PassFilterPair stereo, left, right;
    stereo.prepare (rate, 2, 0.70710678f);
    left.prepare (rate, 1, 0.70710678f);
    right.prepare (rate, 1, 0.70710678f);

    juce::Random random (3);
    for (const auto& block : blocks)
    {
        std::vector<float> l ((size_t) block.frames + 5), r (l.size());
        for (size_t i = 0; i < l.size(); ++i)
        {
            l[i] = random.nextFloat() * 2.0f - 1.0f;
            r[i] = (float) std::sin (0.05 * (double) i) * 0.7f;
        }
        auto expectedL = l, expectedR = r;

        for (auto* filter : { &stereo, &left, &right })
            filter->setCutoffs (block.lowPassHz, block.highPassHz);
        float* both[] = { l.data(), r.data() };
        stereo.process (both, 2, 2, block.frames);
        float* justLeft[] = { expectedL.data() };
        float* justRight[] = { expectedR.data() };
        left.process (justLeft, 1, 2, block.frames);
        right.process (justRight, 1, 2, block.frames);

        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_EQ (l[i], expectedL[i]) << block.frames << " frames, left frame " << i;
            ASSERT_EQ (r[i], expectedR[i]) << block.frames << " frames, right frame " << i;
        }
    }
}
