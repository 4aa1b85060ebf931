#pragma once

#include "engine/Dsp/Biquad.h"

#include <cmath>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace korvel::Dsp
{

/** The state of one channel of a biquad in Direct Form II, kept in double precision. */
class DirectFormII
{
public:
    void reset() noexcept { w1 = w2 = 0.0; }

    double process1 (double x, const Biquad& s) noexcept
    {
        // The newest state's term last: the rest is known a sample earlier, so a sample
        // waits on the one before for a multiply and a subtraction only.
        const auto w = (x - s.a2 * w2) - s.a1 * w1;
        const auto y = s.b0 * w + s.b1 * w1 + s.b2 * w2;
        w2 = w1;
        w1 = w;
        return y;
    }

    /** Called between blocks: a state that has decayed far below anything audible is
        cleared, so it never sinks into slow subnormal arithmetic. */
    void flushTinyState() noexcept
    {
        constexpr double tiny = 1.0e-30;
        if (std::abs (w1) < tiny && std::abs (w2) < tiny)
            reset();
    }

#if defined(__SSE2__)
    class StereoRun;
#endif

private:
    double w1 = 0.0, w2 = 0.0;
};

#if defined(__SSE2__)
/** Two channels' states with one biquad in the two lanes of a vector, a frame at a time:
    each lane computes exactly what process1() does, in half the instructions. Hands the
    states back when it goes. */
class DirectFormII::StereoRun
{
public:
    StereoRun (DirectFormII& leftState, DirectFormII& rightState, const Biquad& s) noexcept
        : left (leftState)
        , right (rightState)
        , b0 (_mm_set1_pd (s.b0)), b1 (_mm_set1_pd (s.b1)), b2 (_mm_set1_pd (s.b2))
        , a1 (_mm_set1_pd (s.a1)), a2 (_mm_set1_pd (s.a2))
        , w1 (_mm_setr_pd (leftState.w1, rightState.w1))
        , w2 (_mm_setr_pd (leftState.w2, rightState.w2))
    {
    }

    ~StereoRun()
    {
        _mm_storel_pd (&left.w1, w1);
        _mm_storeh_pd (&right.w1, w1);
        _mm_storel_pd (&left.w2, w2);
        _mm_storeh_pd (&right.w2, w2);
    }

    StereoRun (const StereoRun&) = delete;
    StereoRun& operator= (const StereoRun&) = delete;

    void process (float& l, float& r) noexcept
    {
        const auto out = process (_mm_unpacklo_ps (_mm_set_ss (l), _mm_set_ss (r)));
        l = _mm_cvtss_f32 (out);
        r = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    /** The frame in the two low lanes, left first; gives back the output the same way. */
    __m128 process (__m128 frame) noexcept
    {
        const auto x = _mm_cvtps_pd (frame);
        const auto w = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (a2, w2)), _mm_mul_pd (a1, w1));
        const auto y = _mm_add_pd (_mm_add_pd (_mm_mul_pd (b0, w), _mm_mul_pd (b1, w1)), _mm_mul_pd (b2, w2));
        w2 = w1;
        w1 = w;
        return _mm_cvtpd_ps (y);
    }

private:
    DirectFormII& left;
    DirectFormII& right;
    __m128d b0, b1, b2, a1, a2, w1, w2;
};
#endif

} // namespace korvel::Dsp
