/*
 * Moves a voice's pan position to a new target over a fixed number of samples, multiplying both
 * channels by the pan law on the way. process() keeps the position, step and remaining length
 * between calls, so a ramp can span several blocks; while the requested position equals the
 * current one it applies constant gains instead. prepare() sets the ramp length and start() sets a
 * position without a ramp.
 */
#include "engine/PanRamp.h"

#include "engine/PanLaw.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel
{

namespace
{
bool equalWithinRounding (float a, float b) noexcept
{
    // The tolerance never falls below one float epsilon, so positions near 0 compare as evenly as
    // those near 1.
    return std::abs (a - b) <= std::numeric_limits<float>::epsilon() * std::max ({ 1.0f, std::abs (a), std::abs (b) });
}
} // namespace

bool PanRamp::getSteadyGains (float position, float& left, float& right) const noexcept
{
    if (! equalWithinRounding (position, current))
        return false;
    left = PanLaw::left (position);
    right = PanLaw::right (position);
    return true;
}

void PanRamp::prepare (double outputSampleRate) noexcept
{
    rampLength = (int) (0.005 * outputSampleRate);
    stepsLeft = 0;
}

void PanRamp::start (float position) noexcept
{
    // The target is reset too: a stale target left by the previous note would otherwise
    // make a later move to that same position jump instead of ramping.
    current = target = position;
    step = 0.0f;
    stepsLeft = 0;
}

void PanRamp::applyGains (float* left, float* right, int numFrames, float position) noexcept
{
    juce::FloatVectorOperations::multiply (left, PanLaw::left (position), numFrames);
    juce::FloatVectorOperations::multiply (right, PanLaw::right (position), numFrames);
}

void PanRamp::process (juce::AudioBuffer<float>& buffer, int numFrames, float position) noexcept
{
    if (buffer.getNumChannels() < 2 || numFrames <= 0)
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    if (equalWithinRounding (position, current))
    {
        applyGains (left, right, numFrames, position);
        return;
    }

    if (position != target)
    {
        target = position;

        // A length of 1 would divide by zero in the step below, so such a move is made at once.
        if (rampLength <= 1)
        {
            current = target;
            stepsLeft = 0;
            applyGains (left, right, numFrames, position);
            return;
        }

        stepsLeft = rampLength;
        // The first ramp frame still has the old position, so the last one lands on the target
        // after rampLength - 1 steps: at 48 kHz, 0.5 to 1.0 takes 240 frames with a step of 0.5 /
        // 239.
        step = (target - current) / (float) (rampLength - 1);
    }

    const auto rampFrames = std::min (stepsLeft, numFrames);

    for (int i = 0; i < rampFrames; ++i)
    {
        const auto p = current + (float) i * step;
        left[i] *= PanLaw::left (p);
        right[i] *= PanLaw::right (p);
    }

    applyGains (left + rampFrames, right + rampFrames, numFrames - rampFrames, target);

    stepsLeft -= rampFrames;
    // Ending on the target itself drops the rounding error of the steps, so the next block takes
    // the constant-gain path.
    current = stepsLeft == 0 ? target : current + (float) rampFrames * step;
}

} // namespace korvel
