/*
 * Checks the gain stage of a voice: decibels and mute become a linear factor, velocity is squared,
 * and volume changes and fade-outs glide over 5 ms. Buffers of ones go in, so each output sample
 * is the gain itself. The glides need prepare before start, as the ramp length comes from the
 * sample rate.
 */
#include "engine/VoiceGain.h"

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvel;

namespace
{
juce::AudioBuffer<float> ones (int channels, int frames)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, frames);
    return buffer;
}
} // namespace

TEST (VoiceGain, VolumeInDecibelsBecomesALinearGain)
{
    struct Case
    {
        float volumeDb;
        bool muted;
        float expected;
    };
    // -60 dB is the floor: -59.9 still gives about 0.00101, while -60 and below give zero, not
    // 0.001.
    const Case cases[] = {
        { 0.0f, false, 1.0f },       { -6.0206f, false, 0.5f },
        { 6.0f, false, 1.9952623f }, { -59.9f, false, (float) std::pow (10.0, -59.9 / 20.0) },
        { -60.0f, false, 0.0f },     { -80.0f, false, 0.0f },
        { 0.0f, true, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (VoiceGain::gainForVolume (c.volumeDb, c.muted), c.expected, 1.0e-6f) << c.volumeDb;
}

TEST (VoiceGain, VelocityIsSquared)
{
    VoiceGain gain;
    gain.prepare (48000.0);
    gain.start (0.5f, 0.0f, false);
    auto buffer = ones (2, 8);
    gain.applyVelocity (buffer, 8);
    EXPECT_EQ (buffer.getSample (1, 7), 0.25f);
}

TEST (VoiceGain, VolumeChangeGlidesOverFiveMilliseconds)
{
    // 5 ms at 48000 Hz.
    const int rampLength = 240;
    VoiceGain gain;
    gain.prepare (48000.0);
    gain.start (1.0f, 0.0f, false);
    gain.setVolume (-6.0206f, false);

    auto buffer = ones (2, 300);
    test::RealtimeGuard guard;
    gain.applyVolume (buffer, 300);
    EXPECT_EQ (guard.getNumHeapCalls(), 0);

    // The first frame is already one step along the ramp: frame 119 has made 120 of 240 steps,
    // giving 1 - 0.5 * 0.5 = 0.75, and frame 239 arrives at 0.5.
    for (int i : { 0, 119, 239 })
        EXPECT_NEAR (buffer.getSample (1, i), 1.0 - 0.5 * (i + 1) / rampLength, 1.0e-4) << i;
    EXPECT_NEAR (buffer.getSample (0, 299), 0.5f, 1.0e-4f);
}

TEST (VoiceGain, FadeOutReachesSilenceAndIgnoresLaterVolume)
{
    VoiceGain gain;
    gain.prepare (48000.0);
    gain.start (1.0f, 0.0f, false);
    gain.fadeOut();
    gain.setVolume (6.0f, false);

    auto buffer = ones (1, 300);
    gain.applyVolume (buffer, 300);
    EXPECT_GT (buffer.getSample (0, 100), 0.0f);
    // The last ramp frame must be exactly zero, and the +6 dB set after fadeOut must not bring the
    // voice back.
    EXPECT_EQ (buffer.getSample (0, 239), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 299), 0.0f);
    EXPECT_TRUE (gain.isFadingOut());

    // Without a ramp the fade is immediate.
    VoiceGain unprepared;
    unprepared.start (1.0f, 0.0f, false);
    unprepared.fadeOut();
    auto second = ones (1, 4);
    unprepared.applyVolume (second, 4);
    EXPECT_EQ (second.getSample (0, 0), 0.0f);
}
