/*
 * Filters each channel in place through the low section, then the high one. A section is three
 * rows of weights for the input and two states, which design() derives from the cutoff. prepare()
 * comes first, as it sets the rate and resonance design() uses and sizes the states.
 */
#include "engine/Dsp/PassFilterPair.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>


namespace korvel::Dsp
{

void PassFilterPair::prepare (double newSampleRate, int numChannels, float newResonance)
{
    sampleRate = newSampleRate;
    resonance = newResonance;
    states.assign ((size_t) std::max (1, numChannels), ChannelState{});
    // Both sections depend on the rate, so cutoffs already set are designed again; a negative one
    // becomes 0.
    design (low, std::max (low.cutoff, 0.0f), false);
    design (high, std::max (high.cutoff, 0.0f), true);
}

void PassFilterPair::reset() noexcept { std::fill (states.begin(), states.end(), ChannelState{}); }

void PassFilterPair::design (Section& section, float cutoff, bool highPass) const noexcept
{
    // g, R2 and h rounded as the framework's filter rounds them; the rest in double.
    section.cutoff = cutoff;
    const auto gf = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate));
    const auto r2f = static_cast<float> (1.0 / resonance);
    const double g = gf, k = (double) gf + (double) r2f;
    const double h = static_cast<float> (1.0 / (1.0 + r2f * gf + gf * gf));

    // One step: hp = h (x - k s1 - s2), bp = g hp + s1, lp = g bp + s2,
    // s1' = 2 g hp + s1 = bp + g hp, s2' = 2 g bp + s2 = lp + g bp.
    const double hp[3] = { h, -h * k, -h };
    // Each row holds the weights of x, s1 and s2. With g = 1 and resonance 1, h is 1/3, hp is
    // {1/3, -2/3, -1/3} and bp is {1/3, 1/3, -1/3}.
    const double bp[3] = { g * hp[0], g * hp[1] + 1.0, g * hp[2] };
    const double lp[3] = { g * bp[0], g * bp[1], g * bp[2] + 1.0 };
    for (int i = 0; i < 3; ++i)
    {
        section.n1[i] = (float) (bp[i] + g * hp[i]);
        section.n2[i] = (float) (lp[i] + g * bp[i]);
        section.o[i] = (float) (highPass ? hp[i] : lp[i]);
    }
}

void PassFilterPair::setCutoffs (float lowPassHz, float highPassHz) noexcept
{
    // An unchanged cutoff skips the tangent and divisions; the states carry on through a change.
    if (lowPassHz != low.cutoff)
        design (low, lowPassHz, false);
    if (highPassHz != high.cutoff)
        design (high, highPassHz, true);
}

#if defined(__SSE2__)
void PassFilterPair::processStereo (float* l, float* r, int numFrames) noexcept
{
    // Output trails input by one frame inside the loop, so finish() supplies the last one. Needs
    // at least one frame, which process() checks.
    StereoRun run (*this, l[0], r[0]);
    for (int n = 1; n < numFrames; ++n)
        run.push (l[n], r[n], l[n - 1], r[n - 1]);
    run.finish (l[numFrames - 1], r[numFrames - 1]);
}
#endif

void PassFilterPair::process (float* const* channels, int numChannels, int start, int numFrames) noexcept
{
    // Channels beyond those prepared have no state and stay unfiltered.
    numChannels = std::min (numChannels, (int) states.size());
    if (numFrames <= 0)
        return;
#if defined(__SSE2__)
    if (numChannels == 2)
    {
        processStereo (channels[0] + start, channels[1] + start, numFrames);
        return;
    }
#endif

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto state = states[(size_t) ch];
        auto* samples = channels[ch] + start;
        for (int i = 0; i < numFrames; ++i)
            samples[i] = highStep (lowStep (samples[i], state), state);
        states[(size_t) ch] = state;
    }
}

} // namespace korvel::Dsp
