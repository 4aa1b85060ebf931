#pragma once

#include "engine/Dsp/FastMath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace korvel
{

/** A breakpoint envelope of N points { position, value, curve }, sorted by position.

    Between two points the value moves linearly when the segment's curve is 1, and
    otherwise along a power curve: the lower value plus the value span times g^curve,
    where g runs from 0 to 1 towards the higher of the two values. Before the first point
    the envelope holds the first value, from the last point on the last value. Segments
    whose two positions are equal are passed over. */
template <int N> class MSEGEnvelope
{
    static_assert (N >= 1, "an envelope needs at least one point");

public:
    struct Point
    {
        double position = 0.0;
        float value = 0.0f;
        double curve = 1.0;
    };

    /** The positions at which the envelope reaches a value, at most one per segment. */
    class Positions
    {
    public:
        int size() const noexcept { return count; }
        bool isEmpty() const noexcept { return count == 0; }
        double operator[] (int index) const noexcept { return values[(size_t) index]; }
        const double* begin() const noexcept { return values.data(); }
        const double* end() const noexcept { return values.data() + count; }

    private:
        friend class MSEGEnvelope;
        void add (double position) noexcept { values[(size_t) count++] = position; }

        std::array<double, N> values {};
        int count = 0;
    };

    MSEGEnvelope() = default;

    /** Takes exactly N points. */
    MSEGEnvelope (std::initializer_list<Point> initialPoints)
    {
        jassert (initialPoints.size() == (size_t) N);
        std::copy_n (initialPoints.begin(), std::min ((size_t) N, initialPoints.size()), points.begin());
    }

    static constexpr int size() noexcept { return N; }

    Point& operator[] (int index) noexcept { return points[(size_t) index]; }
    const Point& operator[] (int index) const noexcept { return points[(size_t) index]; }

    /** The envelope at one position. */
    float valueAt (double x) const noexcept
    {
        if (x < points[0].position)
            return points[0].value;

        return (float) evaluate (findSegment (x, 0), x);
    }

    /** Multiplies count samples by the envelope at x0, x0 + d, x0 + 2d, … with
        d = (x1 - x0) / count. */
    void process (float* samples, int count, double x0, double x1) const noexcept
    {
        float* const channels[] = { samples };
        process (channels, 1, count, x0, x1);
    }

    /** The same for several channels at once: each position's value is worked out once
        and applied to every channel. */
    void process (float* const* channels, int numChannels, int count, double x0, double x1) const noexcept
    {
        if (count <= 0)
            return;
        const auto step = (x1 - x0) / count;
        processPositions (channels, numChannels, count, step >= 0.0, [x0, step] (int i) { return x0 + i * step; });
    }

    /** Multiplies count frames by the envelope at the positions of frames firstFrame,
        firstFrame + 1, … at `rate` frames per position unit. Each frame's position is
        worked out from its own index, so a run split into pieces gets the same gains as
        the whole run. */
    void processFrames (float* const* channels, int numChannels, int count, juce::int64 firstFrame,
                        double rate) const noexcept
    {
        const auto perFrame = 1.0 / rate;
        processPositions (channels, numChannels, count, true,
                          [firstFrame, perFrame] (int i) { return (double)(firstFrame + i) * perFrame; });
    }

    /** For every segment whose values and positions differ and whose values enclose v
        strictly, the position where the segment reaches v; in segment order. */
    Positions findPositions (double v) const noexcept
    {
        Positions result;

        for (int k = 0; k < N - 1; ++k)
        {
            const auto& a = points[(size_t) k];
            const auto& b = points[(size_t) k + 1];
            const double va = a.value, vb = b.value;

            if (va == vb || a.position == b.position)
                continue;

            const auto low = std::min (va, vb), high = std::max (va, vb);

            if (! (v > low && v < high))
                continue;

            double f;

            if (isLinear (a.curve))
            {
                f = (v - va) / (vb - va);
            }
            else
            {
                const auto g = std::pow ((v - low) / (high - low), 1.0 / exponentOf (a.curve));
                f = vb > va ? g : 1.0 - g;
            }

            result.add (a.position + f * (b.position - a.position));
        }

        return result;
    }

private:
    template <typename PositionOf>
    void processPositions (float* const* channels, int numChannels, int count, bool forwards,
                           PositionOf positionOf) const noexcept
    {
        if (count <= 0 || numChannels <= 0)
            return;

        // A range inside one flat stretch is one gain for every sample, and a gain of
        // exactly 1 changes nothing.
        if (float flat; forwards && isFlatOver (positionOf (0), positionOf (count - 1), flat))
        {
            if (flat != 1.0f)
                for (int ch = 0; ch < numChannels; ++ch)
                    juce::FloatVectorOperations::multiply (channels[ch], flat, count);
            return;
        }

        int segment = 0;

        for (int i = 0; i < count; ++i)
        {
            const auto x = positionOf (i);
            float gain;

            if (x < points[0].position)
            {
                gain = points[0].value;
            }
            else
            {
                segment = findSegment (x, forwards ? segment : 0);

                if (segment == N - 1 && forwards)
                {
                    for (int ch = 0; ch < numChannels; ++ch)
                        juce::FloatVectorOperations::multiply (channels[ch] + i, points[N - 1].value, count - i);
                    return;
                }

                gain = segment == N - 1 ? points[N - 1].value : gainAt (segment, x);
            }

            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] *= gain;
        }
    }

    static bool isLinear (double curve) noexcept
    {
        return std::abs (curve - 1.0) <= std::numeric_limits<double>::epsilon();
    }

    static double exponentOf (double curve) noexcept { return std::max (curve, 0.000001); }

    static double power (double g, double c) noexcept
    {
        // The shape and tone curves use these exponents; multiplying gives pow's result.
        if (c == 2.0)
            return g * g;
        if (c == 3.0)
            return g * g * g;
        return std::pow (g, c);
    }

    /** True when the envelope holds one value from `from` to `to` (from <= to), given
        in `value`: both before the first point, or both in one segment whose two values
        are equal, or both from the last point on. */
    bool isFlatOver (double from, double to, float& value) const noexcept
    {
        if (to < points[0].position)
        {
            value = points[0].value;
            return true;
        }
        if (from < points[0].position)
            return false;

        const auto k = findSegment (from, 0);
        if (findSegment (to, k) != k)
            return false;
        if (k == N - 1)
        {
            value = points[N - 1].value;
            return true;
        }
        if (points[(size_t) k].value != points[(size_t) k + 1].value)
            return false;
        value = points[(size_t) k].value;
        return true;
    }

    /** For x at or after the first position: the segment k with pos_k <= x < pos_k+1,
        searching from `from` on, or N - 1 when x is at or after the last point. */
    int findSegment (double x, int from) const noexcept
    {
        auto k = from;
        while (k < N - 1 && ! (x < points[(size_t) k + 1].position))
            ++k;
        return k;
    }

    double evaluate (int k, double x) const noexcept
    {
        if (k >= N - 1)
            return points[N - 1].value;

        const auto& a = points[(size_t) k];
        const auto& b = points[(size_t) k + 1];
        const double va = a.value, vb = b.value;

        if (va == vb)
            return va;

        const auto f = (x - a.position) / (b.position - a.position);

        if (isLinear (a.curve))
            return va + f * (vb - va);

        const auto g = vb > va ? f : 1.0 - f;
        return std::min (va, vb) + std::abs (vb - va) * power (g, exponentOf (a.curve));
    }

    /** evaluate() for the gain applied to float samples: the power curve is worked out
        in float without a library call, to within a few parts in ten million, which is
        about the precision a float sample keeps and many times cheaper than the double
        power. */
    float gainAt (int k, double x) const noexcept
    {
        const auto& a = points[(size_t) k];
        const auto& b = points[(size_t) k + 1];
        const double va = a.value, vb = b.value;

        if (va == vb || isLinear (a.curve))
            return (float) evaluate (k, x);

        const auto c = exponentOf (a.curve);
        if (c == 2.0 || c == 3.0)
            return (float) evaluate (k, x);

        const auto f = (x - a.position) / (b.position - a.position);
        const auto g = vb > va ? f : 1.0 - f;
        const auto curved = c == 0.5 ? std::sqrt (g) : (double) Dsp::FastMath::unitPower ((float) g, (float) c);
        return (float) (std::min (va, vb) + std::abs (vb - va) * curved);
    }

    std::array<Point, N> points {};
};

} // namespace korvel
