#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvel
{

/** Applies a voice's pan to the first two channels through the pan law. A new pan
    position is reached over 5 ms of output samples; the ramp restarts when the target
    moves again. */
class PanRamp
{
public:
    void prepare (double outputSampleRate) noexcept;

    /** Voice start: the position applies at once. */
    void start (float position) noexcept;

    /** Pans numFrames of a buffer with two or more channels towards `position` (0 … 1);
        a one-channel buffer is left alone. */
    void process (juce::AudioBuffer<float>& buffer, int numFrames, float position) noexcept;

    float getCurrent() const noexcept { return current; }

    /** When `position` needs no ramp, the left and right gains process() would apply to
        every frame, and true. */
    bool getSteadyGains (float position, float& left, float& right) const noexcept;
    bool isRamping() const noexcept { return stepsLeft > 0; }

private:
    static void applyGains (float* left, float* right, int numFrames, float position) noexcept;

    float current = 0.5f, target = 0.5f, step = 0.0f;
    int stepsLeft = 0, rampLength = 0;
};

} // namespace korvel
