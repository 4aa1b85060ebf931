#pragma once

namespace korvel::Dsp
{

/** Second-order section coefficients, normalised so that a0 is 1. */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    static Biquad fromUnnormalised (double a0, double a1, double a2, double b0, double b1, double b2) noexcept
    {
        const auto scale = 1.0 / a0;
        return { b0 * scale, b1 * scale, b2 * scale, a1 * scale, a2 * scale };
    }
};

} // namespace korvel::Dsp
