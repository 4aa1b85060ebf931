#include "engine/ToneModel.h"

#include <cmath>

namespace korvel
{

// Both spans start out matching the default corners, so a model used before any
// analysis reaches the default high corner at 1 rather than stopping at 100 Hz.
ToneModel::ToneModel()
    : lowSpan (std::log2 (22000.0f / defaultLowCorner))
    , highSpan (std::log2 (defaultHighCorner / 100.0f))
{
}

void ToneModel::setAnalysis (double newLowCorner, double midLow, double midHigh, double newHighCorner) noexcept
{
    lowCorner = (float) newLowCorner;
    highCorner = (float) newHighCorner;
    lowSpan = std::log2 (22000.0f / lowCorner);
    highSpan = std::log2 (highCorner / 100.0f);
    shelfFrequencyCurve[0].value = (float) midLow;
    shelfFrequencyCurve[1].value = (float) midHigh;
}

void ToneModel::setTone (float x) noexcept
{
    lowPassHz = x < 0.315f ? lowCorner * std::exp2 ((x / 0.315f) * lowSpan) : 22000.0f;
    highPassHz = x > 0.8f ? 100.0f * std::exp2 ((1.0f - (1.0f - x) / 0.2f) * highSpan) : highPassCurve.valueAt (x);
    shelfHz = shelfFrequencyCurve.valueAt (x);
    shelfGainDb = shelfGainCurve.valueAt (x);
    shelfBandwidth = shelfBandwidthCurve.valueAt (x);
    toneValue = x;
}

} // namespace korvel
