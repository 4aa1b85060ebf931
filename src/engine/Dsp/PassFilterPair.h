#pragma once

#include <vector>

#if defined(__SSE2__)
    #include <xmmintrin.h>
#endif

namespace korvel::Dsp
{

/** A state-variable low-pass followed by a state-variable high-pass (trapezoidal
    integrators, with the framework's StateVariableTPTFilter coefficients), run as one
    pass over the block. Each filter's step is written as the two new integrator states
    and the output as sums over the input and the old states: the same filter, but a
    short chain of dependent operations per sample instead of a long one (its results
    differ from the framework's in the last bits). With two channels, the four recursions
    (two filters, two channels) share the lanes of one vector. */
class PassFilterPair
{
public:
    /** Message thread: allocates the states. */
    void prepare (double sampleRate, int numChannels, float resonance);
    void reset () noexcept;

    /** Recomputes the coefficients of a filter whose cutoff moved. */
    void setCutoffs (float lowPassHz, float highPassHz) noexcept;
    float getLowPassCutoff () const noexcept { return low.cutoff; }
    float getHighPassCutoff () const noexcept { return high.cutoff; }

    /** Filters frames [start, start + numFrames) of the first numChannels (at most the
        prepared count) in place. */
    void process (float* const* channels, int numChannels, int start, int numFrames) noexcept;

#if defined(__SSE2__)
    class StereoRun;
#endif

private:
    /** out = o[0] x + o[1] s1 + o[2] s2; s1' and s2' the same with n1 and n2. */
    struct Section
    {
        float cutoff = -1.0f;
        float o[3]{}, n1[3]{}, n2[3]{};
    };

    struct ChannelState
    {
        float low1 = 0.0f, low2 = 0.0f, high1 = 0.0f, high2 = 0.0f;
    };

    void design (Section& section, float cutoff, bool highPass) const noexcept;
    /** One step of a section over its two states; the output is the step's return. */
    static float step (const Section& f, float x, float& s1, float& s2) noexcept
    {
        const auto out = f.o[0] * x + (f.o[1] * s1 + f.o[2] * s2);
        const auto next1 = f.n1[0] * x + (f.n1[1] * s1 + f.n1[2] * s2);
        const auto next2 = f.n2[0] * x + (f.n2[1] * s1 + f.n2[2] * s2);
        s1 = next1;
        s2 = next2;
        return out;
    }

    float lowStep (float x, ChannelState& s) const noexcept { return step (low, x, s.low1, s.low2); }
    float highStep (float x, ChannelState& s) const noexcept { return step (high, x, s.high1, s.high2); }

    void processStereo (float* left, float* right, int numFrames) noexcept;

    double sampleRate = 44100.0;
    float resonance = 0.70710678f;
    Section low, high;
    std::vector<ChannelState> states;
};

#if defined(__SSE2__)
/** Both filters of both channels of a prepared stereo pair, a frame at a time, for loops
    that run further stages on every frame. The four recursions share the four lanes of one
    vector: the low-pass of both channels for frame n and the high-pass of both channels
    for frame n - 1, whose input is the low-pass output of the step before. Each lane
    computes exactly what the one-channel steps would. Construct with the first frame,
    push() the following frames in order (each gives back the frame before it, filtered),
    and finish() for the last frame. */
class PassFilterPair::StereoRun
{
public:
    StereoRun (PassFilterPair& p, float firstLeft, float firstRight) noexcept
        : pair (p)
        , o0 (lanes (p.low.o, p.high.o, 0)), o1 (lanes (p.low.o, p.high.o, 1)), o2 (lanes (p.low.o, p.high.o, 2))
        , a0 (lanes (p.low.n1, p.high.n1, 0)), a1 (lanes (p.low.n1, p.high.n1, 1)), a2 (lanes (p.low.n1, p.high.n1, 2))
        , b0 (lanes (p.low.n2, p.high.n2, 0)), b1 (lanes (p.low.n2, p.high.n2, 1)), b2 (lanes (p.low.n2, p.high.n2, 2))
    {
        auto& left = p.states[0];
        auto& right = p.states[1];
        previous = _mm_setr_ps (p.lowStep (firstLeft, left), p.lowStep (firstRight, right), 0.0f, 0.0f);
        s1 = _mm_setr_ps (left.low1, right.low1, left.high1, right.high1);
        s2 = _mm_setr_ps (left.low2, right.low2, left.high2, right.high2);
    }

    /** Takes the next frame; gives back the one before it. */
    void push (float left, float right, float& previousLeft, float& previousRight) noexcept
    {
        const auto out = push (left, right);
        previousLeft = _mm_cvtss_f32 (out);
        previousRight = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    /** Takes the next frame; gives back the one before it in the two low lanes, for a stage
        that takes it on in a vector. */
    __m128 push (float left, float right) noexcept
    {
        const auto x = _mm_movelh_ps (_mm_unpacklo_ps (_mm_set_ss (left), _mm_set_ss (right)), previous);
        const auto out = _mm_add_ps (_mm_mul_ps (o0, x), _mm_add_ps (_mm_mul_ps (o1, s1), _mm_mul_ps (o2, s2)));
        const auto next1 = _mm_add_ps (_mm_mul_ps (a0, x), _mm_add_ps (_mm_mul_ps (a1, s1), _mm_mul_ps (a2, s2)));
        const auto next2 = _mm_add_ps (_mm_mul_ps (b0, x), _mm_add_ps (_mm_mul_ps (b1, s1), _mm_mul_ps (b2, s2)));
        s1 = next1;
        s2 = next2;
        previous = out;
        return _mm_movehl_ps (out, out);
    }

    /** Gives back the last frame and hands the states back to the pair. */
    void finish (float& lastLeft, float& lastRight) noexcept
    {
        float lane1[4], lane2[4], last[4];
        _mm_storeu_ps (lane1, s1);
        _mm_storeu_ps (lane2, s2);
        _mm_storeu_ps (last, previous);
        auto& left = pair.states[0];
        auto& right = pair.states[1];
        left = { lane1[0], lane2[0], lane1[2], lane2[2] };
        right = { lane1[1], lane2[1], lane1[3], lane2[3] };
        lastLeft = pair.highStep (last[0], left);
        lastRight = pair.highStep (last[1], right);
    }

private:
    static __m128 lanes (const float (&lowSide)[3], const float (&highSide)[3], int i) noexcept
    {
        return _mm_setr_ps (lowSide[i], lowSide[i], highSide[i], highSide[i]);
    }

    PassFilterPair& pair;
    __m128 o0, o1, o2, a0, a1, a2, b0, b1, b2;
    __m128 previous, s1, s2;
};
#endif

} // namespace korvel::Dsp
