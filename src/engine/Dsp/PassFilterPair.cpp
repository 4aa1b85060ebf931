#include "engine/Dsp/PassFilterPair.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
    #include <xmmintrin.h>
#endif

namespace korvel::Dsp
{

void PassFilterPair::prepare (double newSampleRate, int numChannels, float newResonance)
{
    sampleRate = newSampleRate;
    resonance = newResonance;
    states.assign ((size_t) std::max (1, numChannels), ChannelState{});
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
    if (lowPassHz != low.cutoff)
        design (low, lowPassHz, false);
    if (highPassHz != high.cutoff)
        design (high, highPassHz, true);
}

float PassFilterPair::lowStep (float x, ChannelState& s) const noexcept
{
    const auto lowOut = low.o[0] * x + (low.o[1] * s.low1 + low.o[2] * s.low2);
    const auto low1 = low.n1[0] * x + (low.n1[1] * s.low1 + low.n1[2] * s.low2);
    const auto low2 = low.n2[0] * x + (low.n2[1] * s.low1 + low.n2[2] * s.low2);
    s.low1 = low1;
    s.low2 = low2;
    return lowOut;
}

float PassFilterPair::highStep (float x, ChannelState& s) const noexcept
{
    const auto highOut = high.o[0] * x + (high.o[1] * s.high1 + high.o[2] * s.high2);
    const auto high1 = high.n1[0] * x + (high.n1[1] * s.high1 + high.n1[2] * s.high2);
    const auto high2 = high.n2[0] * x + (high.n2[1] * s.high1 + high.n2[2] * s.high2);
    s.high1 = high1;
    s.high2 = high2;
    return highOut;
}

#if defined(__SSE2__)
void PassFilterPair::processStereo (float* l, float* r, int numFrames) noexcept
{
    // Four recursions in the four lanes of one vector: the low-pass of both channels for
    // frame n and the high-pass of both channels for frame n - 1, whose input is the
    // low-pass output of the step before. Each lane computes exactly what lowStep() or
    // highStep() would; the first frame's low-pass and the last frame's high-pass run on
    // their own.
    auto& left = states[0];
    auto& right = states[1];
    auto previous = _mm_setr_ps (lowStep (l[0], left), lowStep (r[0], right), 0.0f, 0.0f);

    const auto lanes = [] (const float (&lowSide)[3], const float (&highSide)[3], int i)
    { return _mm_setr_ps (lowSide[i], lowSide[i], highSide[i], highSide[i]); };
    const auto o0 = lanes (low.o, high.o, 0), o1 = lanes (low.o, high.o, 1), o2 = lanes (low.o, high.o, 2);
    const auto a0 = lanes (low.n1, high.n1, 0), a1 = lanes (low.n1, high.n1, 1), a2 = lanes (low.n1, high.n1, 2);
    const auto b0 = lanes (low.n2, high.n2, 0), b1 = lanes (low.n2, high.n2, 1), b2 = lanes (low.n2, high.n2, 2);
    auto s1 = _mm_setr_ps (left.low1, right.low1, left.high1, right.high1);
    auto s2 = _mm_setr_ps (left.low2, right.low2, left.high2, right.high2);

    for (int n = 1; n < numFrames; ++n)
    {
        const auto x = _mm_movelh_ps (_mm_unpacklo_ps (_mm_load_ss (l + n), _mm_load_ss (r + n)), previous);
        const auto out = _mm_add_ps (_mm_mul_ps (o0, x), _mm_add_ps (_mm_mul_ps (o1, s1), _mm_mul_ps (o2, s2)));
        const auto next1 = _mm_add_ps (_mm_mul_ps (a0, x), _mm_add_ps (_mm_mul_ps (a1, s1), _mm_mul_ps (a2, s2)));
        const auto next2 = _mm_add_ps (_mm_mul_ps (b0, x), _mm_add_ps (_mm_mul_ps (b1, s1), _mm_mul_ps (b2, s2)));
        s1 = next1;
        s2 = next2;
        _mm_store_ss (l + n - 1, _mm_movehl_ps (out, out));
        _mm_store_ss (r + n - 1, _mm_shuffle_ps (out, out, _MM_SHUFFLE (3, 3, 3, 3)));
        previous = out;
    }

    float lane1[4], lane2[4], last[4];
    _mm_storeu_ps (lane1, s1);
    _mm_storeu_ps (lane2, s2);
    _mm_storeu_ps (last, previous);
    left = { lane1[0], lane2[0], lane1[2], lane2[2] };
    right = { lane1[1], lane2[1], lane1[3], lane2[3] };
    l[numFrames - 1] = highStep (last[0], left);
    r[numFrames - 1] = highStep (last[1], right);
}
#endif

void PassFilterPair::process (float* const* channels, int numChannels, int start, int numFrames) noexcept
{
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
