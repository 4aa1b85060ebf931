/*
 * Compares the tabulated pan gains with their closed form, then runs PanRamp over buffers of ones,
 * so that each output sample equals the gain applied to it. The calls go in the order prepare()
 * with the sample rate, start() with a position, then process() for each block with the position
 * to move to. Position 0 is fully left and 1 fully right.
 */
#include "engine/PanRamp.h"
#include "engine/PanLaw.h"

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvel;

namespace
{
// Falls from 1.1 at position 0 to 0 at position 1. The middle gives 1.1 - 1.1 * 0.5^2.9, about
// 0.953, and rightGain() mirrors this curve.
double leftGain (double q) { return 1.1 - 1.1 * std::pow (q, 2.9); }
double rightGain (double q) { return 1.1 - 1.1 * std::pow (1.0 - q, 2.9); }

juce::AudioBuffer<float> ones (int channels, int frames)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, frames);
    return buffer;
}
} // namespace

TEST (PanLaw, TablesFollowTheClosedForm)
{
    for (double q : { 0.0, 0.1, 0.25, 0.5, 0.77, 1.0 })
    {
        EXPECT_NEAR (PanLaw::left ((float) q), leftGain (q), 1.0e-5) << q;
        EXPECT_NEAR (PanLaw::right ((float) q), rightGain (q), 1.0e-5) << q;
    }

    EXPECT_NEAR (PanLaw::left (0.5f), 0.953, 5.0e-4);
    EXPECT_FLOAT_EQ (PanLaw::left (0.0f), 1.1f);
    EXPECT_FLOAT_EQ (PanLaw::right (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (PanLaw::left (-0.5f), 1.1f); // clamped
    EXPECT_FLOAT_EQ (PanLaw::right (1.5f), 1.1f);
}

TEST (PanRamp, SteadyPositionAppliesTheLawToBothChannels)
{
    PanRamp pan;
    pan.prepare (48000.0);

    for (float q : { 0.0f, 0.5f, 1.0f })
    {
        // Start and target are the same position, so the gain has to hold without a ramp.
        pan.start (q);
        auto buffer = ones (2, 16);
        pan.process (buffer, 16, q);
        EXPECT_NEAR (buffer.getSample (0, 15), leftGain (q), 1.0e-5) << q;
        EXPECT_NEAR (buffer.getSample (1, 15), rightGain (q), 1.0e-5) << q;
    }

    // With one channel nothing is panned: the samples stay at 1 although the target is fully left.
    auto mono = ones (1, 16);
    pan.process (mono, 16, 0.0f);
    EXPECT_EQ (mono.getSample (0, 7), 1.0f);
}

TEST (PanRamp, MoveRampsOverFiveMillisecondsAcrossBlocks)
{
    const int rampLength = 240; // 5 ms at 48 kHz
    PanRamp pan;
    pan.prepare (48000.0);
    pan.start (0.5f);

    auto buffer = ones (2, 300);
    // Created after the buffer, whose own allocation would otherwise be counted.
    test::RealtimeGuard guard;
    for (int start = 0; start < 300; start += 100)
    {
        // Refers to the memory of the large buffer without copying. Blocks of 100 frames make the
        // 240-frame ramp cross two block borders, at 100 and at 200.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, 100);
        pan.process (block, 100, 0.0f);
    }
    EXPECT_EQ (guard.getNumHeapCalls(), 0);

    for (int i : { 0, 1, 99, 100, 150, 238, 239 })
    {
        // The ramp includes both end points, hence the division by 239: frame 0 is still at 0.5
        // and frame 239 is already at 0. Frame 100, the first of the second block, is at about
        // 0.291.
        const auto q = 0.5 - i * 0.5 / (rampLength - 1);
        EXPECT_NEAR (buffer.getSample (0, i), leftGain (q), 1.0e-4) << i;
        EXPECT_NEAR (buffer.getSample (1, i), rightGain (q), 1.0e-4) << i;
    }
    for (int i : { 240, 299 })
    {
        EXPECT_NEAR (buffer.getSample (0, i), 1.1, 1.0e-6) << i;
        EXPECT_NEAR (buffer.getSample (1, i), 0.0, 1.0e-6) << i;
    }
    EXPECT_FALSE (pan.isRamping());
    EXPECT_EQ (pan.getCurrent(), 0.0f);
}

TEST (PanRamp, NewNoteStillRampsToThePreviousNotesTarget)
{
    PanRamp pan;
    pan.prepare (48000.0);
    pan.start (0.5f);
    auto first = ones (2, 480);
    pan.process (first, 480, 0.7f); // ramps to 0.7 and settles there

    // The target below equals the one the ramp has already settled on. The ramp must therefore
    // depend on the distance from the new start position; reacting only to a changed target would
    // leave this note at 0.5.
    pan.start (0.5f);
    auto second = ones (2, 480);
    pan.process (second, 480, 0.7f);
    EXPECT_NEAR (second.getSample (0, 0), leftGain (0.5), 1.0e-4);
    EXPECT_NEAR (second.getSample (0, 479), leftGain (0.7), 1.0e-4);
}
