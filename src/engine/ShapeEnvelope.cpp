/*
 * Turns the shape macro and a region duration into the four points of a pad's envelope. The macro
 * is warped once, and that warped value then reads the attack, hold and decay times as well as the
 * third field of two of the points. The hold curve is built before the decay curve, which searches
 * it for a position.
 */
#include "engine/ShapeEnvelope.h"

#include <algorithm>

namespace korvel
{

namespace
{
/** Warps the macro so that the middle of its travel is spread out. */
double warpedShape (double shape) noexcept
{
    const MSEGEnvelope<3> warp { { 0.0, 0.0f, 2.0 }, { 0.5, 0.5f, 0.4 }, { 1.0, 1.0f, 1.0 } };
    return warp.valueAt (shape);
}

MSEGEnvelope<4> attackTimeCurve (double duration) noexcept
{
    const auto d = (float) duration, part = (float) (0.17 * duration);

    if (duration <= 0.025)
        return { { 0.54, 0.0f, 1.0 }, { 0.85, part, 1.0 }, { 1.0, d, 1.0 }, { 2.0, d, 1.0 } };

    // Longer regions reach a 25 ms attack early, so the first part of the knob stays useful.
    if (0.17 * duration > 0.025)
        return { { 0.54, 0.0f, 2.0 }, { 0.7341030, 0.025f, 1.0 }, { 0.85, part, 1.0 }, { 1.0, d, 1.0 } };

    // Here 17% of the duration is at most 25 ms, as with 0.1 s where it is 17 ms. A point for it
    // at 0.85 would make the attack fall back from 25 ms, so it is left out.
    return { { 0.54, 0.0f, 2.0 }, { 0.7341030, 0.025f, 1.0 }, { 1.0, d, 1.0 }, { 2.0, d, 1.0 } };
}

MSEGEnvelope<5> holdTimeCurve (double duration) noexcept
{
    const auto d = (float) duration;

    if (duration < 0.5)
    {
        const auto firstHold = duration < 0.04 ? 0.01f : 0.02f;
        return { { 0.0, firstHold, 1.0 }, { 0.47, d, 1.0 }, { 1.0, d, 1.0 }, { 1.0, d, 1.0 }, { 1.0, d, 1.0 } };
    }

    return { { 0.01, 0.02f, 1.0 }, { 0.3, 0.3f, 1.0 }, { 0.47, d, 1.0 }, { 0.52, d, 1.0 }, { 1.0, 0.0f, 1.0 } };
}

MSEGEnvelope<3> decayTimeCurve (double duration, double warped, const MSEGEnvelope<5>& holdTime) noexcept
{
    MSEGEnvelope<3> decay { { 0.0, 0.001f, 0.8 }, { 0.0, 0.005f, 0.8 }, { 0.25, (float) duration, 1.0 } };

    if (warped < 0.5)
    {
        if (duration > 0.03)
        {
            // Let the decay grow only once the hold has passed 30 ms.
            const auto positions = holdTime.findPositions (0.03);
            if (! positions.isEmpty())
                decay[1].position = positions[0];
        }
        else if (duration < 0.03)
        {
            decay[1] = { 0.0, 0.001f, 0.8 };
        }
    }

    return decay;
}
} // namespace

ShapeEnvelope buildShapeEnvelope (double shape, double duration) noexcept
{
    const auto w = warpedShape (shape);
    const auto holdTime = holdTimeCurve (duration);

    const double attack = attackTimeCurve (duration).valueAt (w);
    // From the middle upwards the hold takes what the attack leaves and the decay stays zero: a 2
    // s region with a 0.5 s attack gets points at 0, 0.5, 2 and 2.
    double hold = duration - attack, decay = 0.0;

    if (w < 0.5)
    {
        hold = holdTime.valueAt (w);
        decay = decayTimeCurve (duration, w, holdTime).valueAt (w);
    }

    const MSEGEnvelope<2> attackCurve { { 0.9, 0.5f, 0.5 }, { 1.0, 1.0f, 1.0 } };
    const MSEGEnvelope<3> decayCurve { { 0.0, 2.0f, 1.0 }, { 0.2, 3.5f, 1.0 }, { 0.4, 1.0f, 1.0 } };

    // Hold and decay come from separate curves and can add up to more than the region, so the last
    // point is capped at its duration.
    return { { 0.0, 0.0f, attackCurve.valueAt (w) },
            { attack, 1.0f, 1.0 },
            { attack + hold, 1.0f, decayCurve.valueAt (w) },
            { std::min (duration, attack + hold + decay), 0.0f, 1.0 } };
}

} // namespace korvel
