/*
 * Checks how one tone value between 0 and 1 is turned into low-pass, high-pass and shelf settings.
 * Each test gives the model its analysed corners, or leaves them out, then sets the tone and reads
 * the resulting public fields. No audio is processed.
 */
#include "engine/ToneModel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvel;

TEST (ToneModel, SettingsAtListedToneValues)
{
    struct Case
    {
        float tone;
        double lowPass, highPass, shelfHz, shelfGainDb, shelfBandwidth;
    };
    // Closed forms: low-pass 40 * 2^((x / 0.315) * log2 (22000 / 40)); high-pass linear
    // from 1 Hz at 0.5 to 100 Hz at 0.8, then 100 * 2^((1 - (1 - x) / 0.2) * log2 (100)).
    const Case cases[] = {
        { 0.0f, 40.0, 1.0, 400.0, 0.0, 3.5 },
        { 0.1575f, 40.0 * std::sqrt (550.0), 1.0, 400.0, 0.0, 3.5 },
        { 0.35f, 22000.0, 1.0, 400.0, -8.5, 3.5 },
        { 0.5f, 22000.0, 1.0, 400.0, 0.0, 3.5 },
        { 0.65f, 22000.0, 1.0 + 99.0 * 0.5, 400.0 + 3600.0 * std::pow (0.02 / 0.14, 3.0),
         10.0 * std::sqrt (0.125 / 0.175), 1.5 },
        { 0.9f, 22000.0, 1000.0, 4000.0, 0.0, 1.5 },
        { 1.0f, 22000.0, 10000.0, 4000.0, 0.0, 1.5 },
    };

    ToneModel model;
    model.setAnalysis (40, 400, 4000, 10000);
    // One model serves all cases, so each setTone must replace what the previous tone left behind.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "tone " << c.tone);
        model.setTone (c.tone);
        EXPECT_EQ (model.toneValue, c.tone);
        // Relative tolerance, because the corners range from 1 Hz to 22 kHz.
        EXPECT_NEAR (model.lowPassHz, c.lowPass, c.lowPass * 1.0e-5);
        EXPECT_NEAR (model.highPassHz, c.highPass, c.highPass * 1.0e-5);
        EXPECT_NEAR (model.shelfHz, c.shelfHz, 1.0e-3);
        EXPECT_NEAR (model.shelfGainDb, c.shelfGainDb, 1.0e-4);
        EXPECT_NEAR (model.shelfBandwidth, c.shelfBandwidth, 1.0e-6);
    }
}

TEST (ToneModel, AnalysedCornersMoveTheFilters)
{
    ToneModel model;
    // In order: the low-pass corner at tone 0, the shelf frequency at 0.63 and at 0.77, and the
    // high-pass corner at tone 1.
    model.setAnalysis (80, 500, 16000, 8000);

    model.setTone (0.0f);
    EXPECT_NEAR (model.lowPassHz, 80.0, 1.0e-3);
    model.setTone (0.63f);
    EXPECT_NEAR (model.shelfHz, 500.0, 1.0e-3);
    model.setTone (0.77f);
    EXPECT_NEAR (model.shelfHz, 16000.0, 1.0e-2);
    model.setTone (0.9f);
    // Tone 0.9 is half-way, on a logarithmic scale, from 100 Hz to the analysed 8000 Hz: about 894
    // Hz.
    EXPECT_NEAR (model.highPassHz, 100.0 * std::sqrt (80.0), 1.0e-2);
    model.setTone (1.0f);
    EXPECT_NEAR (model.highPassHz, 8000.0, 1.0e-2);
}

TEST (ToneModel, UnanalysedModelUsesTheDefaultCorners)
{
    ToneModel model;
    model.setTone (1.0f);
    EXPECT_NEAR (model.highPassHz, 10000.0, 0.1);
    model.setTone (0.0f);
    EXPECT_NEAR (model.lowPassHz, 40.0, 1.0e-3);
}
