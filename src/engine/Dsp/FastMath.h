#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace korvel::Dsp
{

/** Base-2 logarithms and powers in single precision without library calls, for curves
    evaluated per sample. */
struct FastMath
{
    /** log2 (x) for x > 0 to about 1e-7; zero and denormals come out below -126. Straight-line
        code, so that loops over it vectorise. */
    [[gnu::always_inline]] static inline float log2Approx (float x) noexcept
    {
        std::int32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        auto exponent = (float) ((bits >> 23) & 0xff) - 127.0f;
        bits = (bits & 0x007fffff) | 0x3f800000;
        float m;
        std::memcpy (&m, &bits, sizeof m);
        // m in [1, 2); moved to [sqrt(1/2), sqrt(2)) the series below converges fast.
        // Both sides of each choice are computed first: the choices then vectorise as blends.
        const bool high = m > 1.41421356f;
        const auto halved = m * 0.5f, nextExponent = exponent + 1.0f;
        m = high ? halved : m;
        exponent = high ? nextExponent : exponent;

        // log2 (m) = 2 / ln 2 * atanh (s) with s = (m - 1) / (m + 1), |s| < 0.172.
        const auto s = (m - 1.0f) / (m + 1.0f), s2 = s * s;
        const auto s4 = s2 * s2;
        const auto series = 2.8853900818f + s2 * 0.9617966939f + s4 * (0.5770780164f + s2 * 0.4121985831f + s4 * 0.3205988979f);
        return exponent + s * series;
    }

    /** 2^y for y in [-126, 126] to about 2e-7 relative. */
    [[gnu::always_inline]] static inline float exp2Approx (float y) noexcept
    {
        y = std::min (126.0f, std::max (-126.0f, y));
        const auto whole = (std::int32_t) (y + 127.5f) - 127; // round (y), y + 127.5 > 0
        const auto f = y - (float) whole;                        // [-0.5, 0.5]
        // e^(f ln 2), Taylor to the sixth power, in pairs so that the products overlap.
        const auto f2 = f * f, f4 = f2 * f2;
        const auto low = 1.0f + f * 0.69314718f + f2 * (0.24022651f + f * 0.05550411f);
        const auto high = 0.00961813f + f * 0.00133336f + f2 * 0.00015404f;
        const auto p = low + f4 * high;
        const std::int32_t scaleBits = (whole + 127) << 23;
        float scale;
        std::memcpy (&scale, &scaleBits, sizeof scale);
        return p * scale;
    }

    /** x^c for x in [0, 1] and c > 0, within a few parts in ten million of powf; 0 gives
        the smallest normal float instead of 0. */
    [[gnu::always_inline]] static inline float unitPower (float x, float c) noexcept { return exp2Approx (c * log2Approx (x)); }
};

} // namespace korvel::Dsp
