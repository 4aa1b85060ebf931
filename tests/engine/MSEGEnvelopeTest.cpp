#include "engine/MSEGEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace korvel;

namespace
{
// A linear rise, a falling cubic, a zero-length jump, a falling square and a rising square.
const MSEGEnvelope<6> envelope { { 0.0, 0.0f, 1.0 }, { 1.0, 1.0f, 3.0 }, { 2.0, 0.5f, 1.0 },
                               { 2.0, 4.0f, 2.0 }, { 3.0, 2.0f, 2.0 }, { 4.0, 6.0f, 1.0 } };
} // namespace

TEST (MSEGEnvelope, EvaluatesEachKindOfSegmentByItsFormula)
{
    struct Case
    {
        double x;
        float expected;
    };
    const Case cases[] = {
        { -1.0, 0.0f },                  // before the first point
        { 0.5, 0.5f },                   // linear
        { 1.5, 0.5f + 0.5f * 0.125f },   // falling, curve 3: g = 1 - f = 0.5
        { 2.0, 4.0f },                   // zero-length segment passed over
        { 2.5, 2.0f + 2.0f * 0.25f },    // falling square
        { 2.75, 2.0f + 2.0f * 0.0625f }, //
        { 3.5, 2.0f + 4.0f * 0.25f },    // rising square: g = f = 0.5
        { 4.0, 6.0f },                   // at the last point
        { 100.0, 6.0f },                 // after it
    };

    for (const auto& c : cases)
        EXPECT_NEAR (envelope.valueAt (c.x), c.expected, 1.0e-6f) << "x = " << c.x;
}

TEST (MSEGEnvelope, CurveAtOrBelowZeroStillStartsAtTheSegmentsFirstValue)
{
    const MSEGEnvelope<2> steep { { 0.0, 0.0f, 0.0 }, { 1.0, 1.0f, 1.0 } };
    EXPECT_EQ (steep.valueAt (0.0), 0.0f);
    EXPECT_NEAR (steep.valueAt (0.5), 1.0f, 1.0e-5f);
    EXPECT_FALSE (std::isnan (steep.valueAt (0.25)));
}

TEST (MSEGEnvelope, RunMultipliesByTheValuesAtEvenlySpacedPositions)
{
    // A run that starts before the first point and ends after the last one, over content
    // that is not 1, so both the segment tracking and the multiplication show.
    const int count = 23;
    const double x0 = -0.5, x1 = 5.25;
    std::vector<float> samples (count, 2.0f);

    envelope.process (samples.data(), count, x0, x1);

    const auto step = (x1 - x0) / count;
    for (int i = 0; i < count; ++i)
        EXPECT_FLOAT_EQ (samples[(size_t) i], 2.0f * envelope.valueAt (x0 + i * step)) << "i = " << i;
}

TEST (MSEGEnvelope, FindsOnePositionPerSegmentThatStrictlyEnclosesTheValue)
{
    struct Case
    {
        double value;
        std::vector<double> positions;
    };
    const Case cases[] = {
        { 0.75, { 0.75, 1.0 + (1.0 - std::cbrt (0.5)) } },
        // The zero-length jump from 0.5 to 4 is not a segment that reaches 3.
        { 3.0, { 2.0 + (1.0 - std::sqrt (0.5)), 3.5 } },
        { 1.0, {} }, // only ever reached at a point, never strictly inside
        { 7.0, {} },
    };

    for (const auto& c : cases)
    {
        const auto found = envelope.findPositions (c.value);
        ASSERT_EQ (found.size(), (int) c.positions.size()) << "value " << c.value;
        for (int i = 0; i < found.size(); ++i)
        {
            EXPECT_NEAR (found[i], c.positions[(size_t) i], 1.0e-12);
            EXPECT_NEAR (envelope.valueAt (found[i]), c.value, 1.0e-6);
        }
    }
}
