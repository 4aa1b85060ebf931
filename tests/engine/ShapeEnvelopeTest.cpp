#include "engine/ShapeEnvelope.h"

#include <gtest/gtest.h>

using namespace korvel;

// Reference points computed offline with a separate Python implementation of the shape
// rules (each envelope value rounded to float as the engine stores it).
TEST (ShapeEnvelope, MatchesReferenceAttackHoldAndDecay)
{
    struct Case
    {
        double shape, duration;
        double attackEnd, holdEnd, decayEnd;
        double attackCurve, decayCurve;
    };
    const Case cases[] = {
        { 0.0, 1.0, 0.0, 0.0199999996, 0.0209999996, 0.5, 2.0 }, // 20 ms hold, 1 ms decay
        { 0.5, 1.0, 0.0, 1.0, 1.0, 0.5, 1.0 },                   // the region unchanged
        { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 },                   // fade in over all of it
        { 0.75, 1.0, 0.330074579, 1.0, 1.0, 0.5, 1.0 },
        { 0.2, 0.1, 0.0, 0.0336170197, 0.0549976099, 0.5, 2.5999999 },
        { 0.3, 2.0, 0.0, 0.18413794, 1.68062735, 0.5, 3.35000014 },
        { 0.0, 0.02, 0.0, 0.00999999978, 0.0109999998, 0.5, 2.0 }, // very short region
        { 0.9, 0.02, 0.0152750947, 0.02, 0.02, 0.878500581, 1.0 },
        { 0.4, 0.3, 0.0, 0.2106383, 0.3, 0.5, 2.0 }, // decay cut at the region end
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "shape " << c.shape << ", duration " << c.duration);
        const auto e = buildShapeEnvelope (c.shape, c.duration);

        EXPECT_EQ (e[0].position, 0.0);
        EXPECT_EQ (e[0].value, 0.0f);
        EXPECT_NEAR (e[0].curve, c.attackCurve, 1.0e-6);
        EXPECT_NEAR (e[1].position, c.attackEnd, 1.0e-7);
        EXPECT_EQ (e[1].value, 1.0f);
        EXPECT_NEAR (e[2].position, c.holdEnd, 1.0e-7);
        EXPECT_EQ (e[2].value, 1.0f);
        EXPECT_NEAR (e[2].curve, c.decayCurve, 1.0e-6);
        EXPECT_NEAR (e[3].position, c.decayEnd, 1.0e-7);
        EXPECT_EQ (e[3].value, 0.0f);
    }
}

TEST (ShapeEnvelope, MiddleShapePlaysTheWholeRegionAtUnity)
{
    const auto e = buildShapeEnvelope (0.5, 0.8);
    for (double t : { 0.0, 0.001, 0.4, 0.7999 })
        EXPECT_EQ (e.valueAt (t), 1.0f) << t;
    EXPECT_EQ (e.valueAt (0.8), 0.0f);
}

TEST (ShapeEnvelope, FullShapeFadesInLinearlyOverTheRegion)
{
    const auto e = buildShapeEnvelope (1.0, 2.0);
    EXPECT_FLOAT_EQ (e.valueAt (0.5), 0.25f);
    EXPECT_FLOAT_EQ (e.valueAt (1.0), 0.5f);
}
