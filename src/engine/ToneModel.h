#pragma once

#include "engine/MSEGEnvelope.h"

namespace korvel
{

/** Turns the `tone` macro (0 … 1, neutral at 0.5) into the settings of a low-pass, a
    high-pass and a band shelf. Below 0.315 the low-pass closes towards the analysed low
    corner; around 0.4 the shelf cuts the low mids; above 0.5 the high-pass opens and the
    shelf boosts a centre that moves from the analysed mid-low to mid-high frequency; at 1
    the high-pass sits at the analysed high corner. */
class ToneModel
{
public:
    static constexpr float defaultLowCorner = 40.0f, defaultMidLow = 400.0f, defaultMidHigh = 4000.0f,
                           defaultHighCorner = 10000.0f;

    ToneModel();

    /** The corner frequencies found by the sample's tone analysis. */
    void setAnalysis (double lowCorner, double midLow, double midHigh, double highCorner) noexcept;

    /** Computes the five filter settings for a tone value. */
    void setTone (float value) noexcept;

    float toneValue = 0.5f;
    float lowCorner = defaultLowCorner;
    float highCorner = defaultHighCorner;
    float lowPassHz = 22000.0f;
    float highPassHz = 1.0f;
    float shelfHz = 400.0f;
    float shelfGainDb = 0.0f;
    float shelfBandwidth = 0.4f;
    float lowSpan;
    float highSpan;

    MSEGEnvelope<3> highPassCurve { { 0.5, 1.0f, 1.0 }, { 0.8, 100.0f, 2.8 }, { 1.0, 10000.0f, 1.0 } };
    MSEGEnvelope<2> shelfFrequencyCurve { { 0.63, 400.0f, 3.0 }, { 0.77, 4000.0f, 1.0 } };
    MSEGEnvelope<6> shelfGainCurve { { 0.3, 0.0f, 1.0 },   { 0.4, -17.0f, 1.0 }, { 0.475, 0.0f, 1.0 },
                                   { 0.525, 0.0f, 0.5 }, { 0.7, 10.0f, 1.0 },  { 0.85, 0.0f, 1.0 } };
    MSEGEnvelope<2> shelfBandwidthCurve { { 0.5, 3.5f, 1.0 }, { 0.53, 1.5f, 1.0 } };
};

} // namespace korvel
