#pragma once

#include "engine/Dsp/Biquad.h"

#include <cmath>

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

private:
    double w1 = 0.0, w2 = 0.0;
};

} // namespace korvel::Dsp
