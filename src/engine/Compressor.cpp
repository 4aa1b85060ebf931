#include "engine/Compressor.h"

#include "engine/Dsp/FastMath.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
    #define KORVEL_WIDE_CURVE 1
    #include <immintrin.h>
#endif

namespace korvel
{

namespace
{
constexpr double floorDb = -100.0;
constexpr double floorLevel = 1.0e-5; // floorDb as a level

double levelForDb (double dB) noexcept { return dB <= floorDb ? 0.0 : std::pow (10.0, dB / 20.0); }

constexpr float dBPerOctave = 6.0205999132796239f; // 20 log10 (2)

using Dsp::FastMath;

/** The static curve of Compressor::fastGainFor(), inlined where a loop runs it. */
inline float curveGain (const Compressor::Curve& c, float level) noexcept
{
    // The same pieces as gainFor(), in dB: the level floored at -100 dB, the quadratic
    // inside the knee, the ratio above it, and gains at or below -100 dB silent. Without a
    // knee the lower and upper levels meet (or cross), so the quadratic is never chosen.
    const auto levelDb = std::max ((float) floorDb, dBPerOctave * FastMath::log2Approx (level));
    const auto overThreshold = levelDb - c.thresholdDb;
    const auto intoKnee = overThreshold + c.halfKneeDb;
    const auto aboveKneeDb = overThreshold * c.slope, inKneeDb = intoKnee * intoKnee * c.kneeScale;
    const auto gainDb = level >= c.upperKneeLevel ? aboveKneeDb : inKneeDb;
    const auto power = FastMath::exp2Approx (gainDb * (1.0f / dBPerOctave));
    const auto gain = gainDb <= (float) floorDb ? 0.0f : power;
    return level < c.lowerKneeLevel ? 1.0f : gain;
}

#if defined(__SSE2__)
/** log2Approx() on four levels at once, operation for operation. */
inline __m128 log2Approx4 (__m128 x) noexcept
{
    auto bits = _mm_castps_si128 (x);
    auto exponent = _mm_sub_ps (_mm_cvtepi32_ps (_mm_and_si128 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (0xff))),
                                _mm_set1_ps (127.0f));
    bits = _mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f800000));
    auto m = _mm_castsi128_ps (bits);
    const auto high = _mm_cmpgt_ps (m, _mm_set1_ps (1.41421356f));
    m = _mm_or_ps (_mm_and_ps (high, _mm_mul_ps (m, _mm_set1_ps (0.5f))), _mm_andnot_ps (high, m));
    exponent = _mm_add_ps (exponent, _mm_and_ps (high, _mm_set1_ps (1.0f)));

    const auto one = _mm_set1_ps (1.0f);
    const auto s = _mm_div_ps (_mm_sub_ps (m, one), _mm_add_ps (m, one));
    const auto s2 = _mm_mul_ps (s, s);
    const auto s4 = _mm_mul_ps (s2, s2);
    const auto inner = _mm_add_ps (_mm_add_ps (_mm_set1_ps (0.5770780164f), _mm_mul_ps (s2, _mm_set1_ps (0.4121985831f))),
                                   _mm_mul_ps (s4, _mm_set1_ps (0.3205988979f)));
    const auto series = _mm_add_ps (_mm_add_ps (_mm_set1_ps (2.8853900818f), _mm_mul_ps (s2, _mm_set1_ps (0.9617966939f))),
                                    _mm_mul_ps (s4, inner));
    return _mm_add_ps (exponent, _mm_mul_ps (s, series));
}

/** exp2Approx() on four values at once, operation for operation. */
inline __m128 exp2Approx4 (__m128 y) noexcept
{
    y = _mm_min_ps (_mm_set1_ps (126.0f), _mm_max_ps (_mm_set1_ps (-126.0f), y));
    const auto whole = _mm_sub_epi32 (_mm_cvttps_epi32 (_mm_add_ps (y, _mm_set1_ps (127.5f))), _mm_set1_epi32 (127));
    const auto f = _mm_sub_ps (y, _mm_cvtepi32_ps (whole));
    const auto f2 = _mm_mul_ps (f, f), f4 = _mm_mul_ps (f2, f2);
    const auto low = _mm_add_ps (_mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (f, _mm_set1_ps (0.69314718f))),
                                 _mm_mul_ps (f2, _mm_add_ps (_mm_set1_ps (0.24022651f), _mm_mul_ps (f, _mm_set1_ps (0.05550411f)))));
    const auto high = _mm_add_ps (_mm_add_ps (_mm_set1_ps (0.00961813f), _mm_mul_ps (f, _mm_set1_ps (0.00133336f))),
                                  _mm_mul_ps (f2, _mm_set1_ps (0.00015404f)));
    const auto p = _mm_add_ps (low, _mm_mul_ps (f4, high));
    const auto scale = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (whole, _mm_set1_epi32 (127)), 23));
    return _mm_mul_ps (p, scale);
}

/** The curve's settings in all four lanes, made once per stretch rather than per use. */
struct CurveLanes
{
    explicit CurveLanes (const Compressor::Curve& c) noexcept
        : lowerKneeLevel (_mm_set1_ps (c.lowerKneeLevel))
        , upperKneeLevel (_mm_set1_ps (c.upperKneeLevel))
        , thresholdDb (_mm_set1_ps (c.thresholdDb))
        , halfKneeDb (_mm_set1_ps (c.halfKneeDb))
        , slope (_mm_set1_ps (c.slope))
        , kneeScale (_mm_set1_ps (c.kneeScale))
    {
    }

    __m128 lowerKneeLevel, upperKneeLevel, thresholdDb, halfKneeDb, slope, kneeScale;
};

/** curveGain() on four levels at once, operation for operation. Four levels below the knee
    (the quiet end of every hit) have a gain of 1 and skip the rest. */
inline __m128 curveGain4 (const CurveLanes& c, __m128 level) noexcept
{
    const auto below = _mm_cmplt_ps (level, c.lowerKneeLevel);
    const auto one = _mm_set1_ps (1.0f);
    if (_mm_movemask_ps (below) == 0xf)
        return one;

    const auto floor = _mm_set1_ps ((float) floorDb);
    const auto levelDb = _mm_max_ps (floor, _mm_mul_ps (_mm_set1_ps (dBPerOctave), log2Approx4 (level)));
    const auto overThreshold = _mm_sub_ps (levelDb, c.thresholdDb);
    const auto intoKnee = _mm_add_ps (overThreshold, c.halfKneeDb);
    const auto aboveKneeDb = _mm_mul_ps (overThreshold, c.slope);
    const auto inKneeDb = _mm_mul_ps (_mm_mul_ps (intoKnee, intoKnee), c.kneeScale);
    const auto above = _mm_cmpge_ps (level, c.upperKneeLevel);
    const auto gainDb = _mm_or_ps (_mm_and_ps (above, aboveKneeDb), _mm_andnot_ps (above, inKneeDb));
    const auto power = exp2Approx4 (_mm_mul_ps (gainDb, _mm_set1_ps (1.0f / dBPerOctave)));
    const auto gain = _mm_andnot_ps (_mm_cmple_ps (gainDb, floor), power);
    return _mm_or_ps (_mm_and_ps (below, one), _mm_andnot_ps (below, gain));
}
#endif

#if defined(KORVEL_WIDE_CURVE)
#define KORVEL_WIDE __attribute__ ((target ("avx2,fma")))

/** log2Approx4() on eight values. */
KORVEL_WIDE inline __m256 log2Approx8 (__m256 x) noexcept
{
    auto bits = _mm256_castps_si256 (x);
    auto exponent = _mm256_sub_ps (_mm256_cvtepi32_ps (_mm256_and_si256 (_mm256_srli_epi32 (bits, 23), _mm256_set1_epi32 (0xff))),
                                   _mm256_set1_ps (127.0f));
    bits = _mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi32 (0x007fffff)), _mm256_set1_epi32 (0x3f800000));
    auto m = _mm256_castsi256_ps (bits);
    const auto isHigh = _mm256_cmp_ps (m, _mm256_set1_ps (1.41421356f), _CMP_GT_OQ);
    m = _mm256_blendv_ps (m, _mm256_mul_ps (m, _mm256_set1_ps (0.5f)), isHigh);
    exponent = _mm256_add_ps (exponent, _mm256_and_ps (isHigh, _mm256_set1_ps (1.0f)));
    const auto one = _mm256_set1_ps (1.0f);
    const auto s = _mm256_div_ps (_mm256_sub_ps (m, one), _mm256_add_ps (m, one));
    const auto s2 = _mm256_mul_ps (s, s), s4 = _mm256_mul_ps (s2, s2);
    const auto inner = _mm256_add_ps (_mm256_add_ps (_mm256_set1_ps (0.5770780164f), _mm256_mul_ps (s2, _mm256_set1_ps (0.4121985831f))),
                                      _mm256_mul_ps (s4, _mm256_set1_ps (0.3205988979f)));
    const auto series = _mm256_add_ps (_mm256_add_ps (_mm256_set1_ps (2.8853900818f), _mm256_mul_ps (s2, _mm256_set1_ps (0.9617966939f))),
                                       _mm256_mul_ps (s4, inner));
    return _mm256_add_ps (exponent, _mm256_mul_ps (s, series));
}

/** exp2Approx4() on eight values. */
KORVEL_WIDE inline __m256 exp2Approx8 (__m256 y) noexcept
{
    y = _mm256_min_ps (_mm256_set1_ps (126.0f), _mm256_max_ps (_mm256_set1_ps (-126.0f), y));
    const auto whole = _mm256_sub_epi32 (_mm256_cvttps_epi32 (_mm256_add_ps (y, _mm256_set1_ps (127.5f))), _mm256_set1_epi32 (127));
    const auto f = _mm256_sub_ps (y, _mm256_cvtepi32_ps (whole));
    const auto f2 = _mm256_mul_ps (f, f), f4 = _mm256_mul_ps (f2, f2);
    const auto low = _mm256_add_ps (_mm256_add_ps (_mm256_set1_ps (1.0f), _mm256_mul_ps (f, _mm256_set1_ps (0.69314718f))),
                                    _mm256_mul_ps (f2, _mm256_add_ps (_mm256_set1_ps (0.24022651f), _mm256_mul_ps (f, _mm256_set1_ps (0.05550411f)))));
    const auto high = _mm256_add_ps (_mm256_add_ps (_mm256_set1_ps (0.00961813f), _mm256_mul_ps (f, _mm256_set1_ps (0.00133336f))),
                                     _mm256_mul_ps (f2, _mm256_set1_ps (0.00015404f)));
    const auto p = _mm256_add_ps (low, _mm256_mul_ps (f4, high));
    const auto scale = _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_add_epi32 (whole, _mm256_set1_epi32 (127)), 23));
    return _mm256_mul_ps (p, scale);
}

/** The curve eight levels at a time where the processor has the wider vectors: the same
    steps as curveGain4(), with fused multiply-adds where the compiler finds them (results
    within rounding of the narrower path). Takes whole groups of eight from the start and
    returns how many levels it did; the meters as curveGains(). */
KORVEL_WIDE int curveGainsWide (const Compressor::Curve& c, const float* levels, float* gains, int count,
                                float makeup, float& highest, float& lowest) noexcept
{
    if (count < 8)
        return 0;

    const auto one = _mm256_set1_ps (1.0f), floor = _mm256_set1_ps ((float) floorDb);
    const auto lower = _mm256_set1_ps (c.lowerKneeLevel), upper = _mm256_set1_ps (c.upperKneeLevel);
    const auto threshold = _mm256_set1_ps (c.thresholdDb), halfKnee = _mm256_set1_ps (c.halfKneeDb);
    const auto slope = _mm256_set1_ps (c.slope), kneeScale = _mm256_set1_ps (c.kneeScale);
    const auto gain = _mm256_set1_ps (makeup);
    auto high = _mm256_set1_ps (highest), low = _mm256_set1_ps (lowest);

    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const auto level = _mm256_loadu_ps (levels + i);
        const auto below = _mm256_cmp_ps (level, lower, _CMP_LT_OQ);
        auto g = one;
        if (_mm256_movemask_ps (below) != 0xff)
        {
            const auto levelDb = _mm256_max_ps (floor, _mm256_mul_ps (_mm256_set1_ps (dBPerOctave), log2Approx8 (level)));
            const auto overThreshold = _mm256_sub_ps (levelDb, threshold);
            const auto intoKnee = _mm256_add_ps (overThreshold, halfKnee);
            const auto aboveKneeDb = _mm256_mul_ps (overThreshold, slope);
            const auto inKneeDb = _mm256_mul_ps (_mm256_mul_ps (intoKnee, intoKnee), kneeScale);
            const auto gainDb = _mm256_blendv_ps (inKneeDb, aboveKneeDb, _mm256_cmp_ps (level, upper, _CMP_GE_OQ));
            const auto power = exp2Approx8 (_mm256_mul_ps (gainDb, _mm256_set1_ps (1.0f / dBPerOctave)));
            const auto curved = _mm256_andnot_ps (_mm256_cmp_ps (gainDb, floor, _CMP_LE_OQ), power);
            g = _mm256_blendv_ps (curved, one, below);
        }
        high = _mm256_max_ps (high, g);
        low = _mm256_min_ps (low, g);
        _mm256_storeu_ps (gains + i, _mm256_mul_ps (g, gain));
    }

    float values[8];
    _mm256_storeu_ps (values, high);
    highest = *std::max_element (values, values + 8);
    _mm256_storeu_ps (values, low);
    lowest = *std::min_element (values, values + 8);
    return i;
}

/** True when curveGainsWide() can run here; settled when the library loads, so that the
    audio thread only reads it. */
const bool wideVectors = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}();
#undef KORVEL_WIDE
#endif

/** The static curve over a stretch of levels: the gains with the make-up applied, and the
    largest and smallest gain before it (the meters). */
void curveGains (const Compressor::Curve& c, const float* levels, float* gains, int count, float makeup,
                 float& highest, float& lowest) noexcept
{
    int i = 0;
#if defined(KORVEL_WIDE_CURVE)
    if (wideVectors)
        i = curveGainsWide (c, levels, gains, count, makeup, highest, lowest);
#endif
#if defined(__SSE2__)
    if (count - i >= 4)
    {
        const CurveLanes lanes (c);
        const auto gain = _mm_set1_ps (makeup);
        auto high = _mm_set1_ps (highest), low = _mm_set1_ps (lowest);
        for (; i + 4 <= count; i += 4)
        {
            const auto g = curveGain4 (lanes, _mm_loadu_ps (levels + i));
            high = _mm_max_ps (high, g);
            low = _mm_min_ps (low, g);
            _mm_storeu_ps (gains + i, _mm_mul_ps (g, gain));
        }
        float values[4];
        _mm_storeu_ps (values, high);
        highest = std::max (std::max (values[0], values[1]), std::max (values[2], values[3]));
        _mm_storeu_ps (values, low);
        lowest = std::min (std::min (values[0], values[1]), std::min (values[2], values[3]));
    }
#endif
    for (; i < count; ++i)
    {
        const auto g = curveGain (c, levels[i]);
        highest = std::max (highest, g);
        lowest = std::min (lowest, g);
        gains[i] = g * makeup;
    }
}

/** The detector over a stretch: the next envelope is u + k (env - u), with k the attack
    coefficient while the level u rises above the envelope and the release coefficient
    otherwise. Both candidates are computed; their difference is (a - r) (env - u), so the
    right one is the larger when the attack is the faster (a <= r) and the smaller when it
    is not. A max or min takes the place of a branch whose direction flips from frame to
    frame on noisy material.

    The recursion takes two frames per step. Scaling by a positive coefficient and adding
    an offset keep the order of values, so two steps are the max (or min) over the four
    ways through them: a a env + (a p1 + p2), a r env + the better of (a q1 + p2) and
    (r p1 + q2), and r r env + (r q1 + q2), with p = (1 - a) u and q = (1 - r) u. The
    offsets do not depend on the envelope, so a pair of frames waits on the one before
    for one multiply, one addition and two choices, where frame by frame it waited for
    that much per frame. The middle frame's level branches off the chain. (Four frames
    per step shorten the chain further but cost more than they save.) */
template <bool attackFaster>
double follow (const float* input, float* levels, int count, double env, double a, double r) noexcept
{
    const auto pick = [] (double x, double y) { return attackFaster ? std::max (x, y) : std::min (x, y); };
    const auto oneMinusA = 1.0 - a, oneMinusR = 1.0 - r;
    const auto aa = a * a, ar = a * r, rr = r * r;
    const auto step = [&] (double e, double u) { return pick (e * a + u * oneMinusA, e * r + u * oneMinusR); };

    int i = 0;
    for (; i + 2 <= count; i += 2)
    {
        const double u1 = std::abs (input[i]), u2 = std::abs (input[i + 1]);
        const auto p1 = u1 * oneMinusA, q1 = u1 * oneMinusR, p2 = u2 * oneMinusA, q2 = u2 * oneMinusR;
        const auto viaAttack = a * p1 + p2, mixed = pick (a * q1 + p2, r * p1 + q2), viaRelease = r * q1 + q2;
        levels[i] = (float) step (env, u1);
        env = pick (pick (env * aa + viaAttack, env * ar + mixed), env * rr + viaRelease);
        levels[i + 1] = (float) env;
    }
    for (; i < count; ++i)
    {
        env = step (env, std::abs (input[i]));
        levels[i] = (float) env;
    }
    return env;
}
} // namespace

void Compressor::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    updateCoefficients();
}

void Compressor::setSettings (const CompressorSettings& newSettings) noexcept
{
    // Voices pass their settings every block; the exponentials only change with them.
    const bool moved = newSettings.thresholdDb != settings.thresholdDb || newSettings.ratio != settings.ratio
                       || newSettings.attackSeconds != settings.attackSeconds
                       || newSettings.releaseSeconds != settings.releaseSeconds || newSettings.kneeDb != settings.kneeDb;
    settings = newSettings;
    if (moved)
        updateCoefficients();
}

void Compressor::updateCoefficients() noexcept
{
    attackCoefficient = std::exp (-1.0 / (settings.attackSeconds * sampleRate));
    releaseCoefficient = std::exp (-1.0 / (settings.releaseSeconds * sampleRate));

    const double threshold = settings.thresholdDb, halfKnee = settings.kneeDb / 2.0;
    lowerKneeLevel = levelForDb (threshold - halfKnee);
    upperKneeLevel = levelForDb (threshold + halfKnee);
    overKneeExponent = 1.0 / settings.ratio - 1.0;
    overKneeScale = std::pow (10.0, -threshold * overKneeExponent / 20.0);

    curve.lowerKneeLevel = (float) lowerKneeLevel;
    curve.upperKneeLevel = (float) upperKneeLevel;
    curve.thresholdDb = settings.thresholdDb;
    curve.halfKneeDb = settings.kneeDb / 2.0f;
    curve.slope = (float) overKneeExponent;
    curve.kneeScale = settings.kneeDb <= 0.0f ? 0.0f : (float) (overKneeExponent / (2.0 * settings.kneeDb));
}

double Compressor::gainFor (double level) const noexcept
{
    if (level < lowerKneeLevel)
        return 1.0;

    // Above the knee 10^(((B - T) / R + T - B) / 20) is (level / 10^(T / 20))^(1 / R - 1):
    // one pow instead of a logarithm and a pow. Levels at the -100 dB floor take
    // the long way.
    if ((level >= upperKneeLevel || settings.kneeDb <= 0.0f) && level > floorLevel)
    {
        const auto gain = overKneeScale * std::pow (level, overKneeExponent);
        return gain <= floorLevel ? 0.0 : gain;
    }

    const double threshold = settings.thresholdDb, knee = settings.kneeDb, ratio = settings.ratio;
    const auto levelDb = level > 0.0 ? std::max (floorDb, 20.0 * std::log10 (level)) : floorDb;
    double gainDb;

    if (level < upperKneeLevel && knee > 0.0)
    {
        const auto intoKnee = levelDb - threshold + knee / 2.0;
        gainDb = intoKnee * intoKnee * (1.0 / ratio - 1.0) / (2.0 * knee);
    }
    else
    {
        gainDb = (levelDb - threshold) / ratio + threshold - levelDb;
    }

    return levelForDb (gainDb);
}

float Compressor::fastGainFor (float level) const noexcept { return curveGain (curve, level); }

void Compressor::fastGainsFor (const float* levels, float* gains, int count) const noexcept
{
    float highest = 0.0f, lowest = 1.0f;
    curveGains (curve, levels, gains, count, 1.0f, highest, lowest);
}

void Compressor::process (float* const* channels, int numChannels, int numFrames) noexcept
{
    maxGain = 0.0f;
    maxReduction = 0.0f;

    if (numChannels <= 0)
        return;

    const auto makeup = settings.makeupGain;
    float highest = 0.0f, lowest = 1.0f;

    // The detector is a recursion and runs frame by frame; the curve and the gains then
    // run over a stretch of levels at once.
    constexpr int stretch = 64;
    float levels[stretch], gains[stretch];
    const auto a = attackCoefficient, r = releaseCoefficient;

    for (int done = 0; done < numFrames; done += stretch)
    {
        const auto count = std::min (stretch, numFrames - done);
        const auto* first = channels[0] + done;
        envelope = a <= r ? follow<true> (first, levels, count, envelope, a, r)
                          : follow<false> (first, levels, count, envelope, a, r);
        curveGains (curve, levels, gains, count, makeup, highest, lowest);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* samples = channels[ch] + done;
            for (int i = 0; i < count; ++i)
                samples[i] *= gains[i];
        }
    }

    maxGain = highest;
    maxReduction = 1.0f - lowest;
}

void Compressor::process (juce::AudioBuffer<float>& buffer, int numFrames) noexcept
{
    process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
             std::min (numFrames, buffer.getNumSamples()));
}

} // namespace korvel
