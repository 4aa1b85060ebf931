/*
 * Turns one macro value into a full set of compressor settings by reading the threshold, ratio and
 * optional make-up curves at that value.
 */
#include "engine/CompressorSettings.h"

namespace korvel
{

MSEGEnvelope<2> CompressorSettings::defaultThresholdCurve() noexcept
{
    return { { 0.0, 0.0f, 2.25 }, { 1.0, -20.0f, 1.0 } };
}

MSEGEnvelope<2> CompressorSettings::defaultRatioCurve() noexcept { return { { 0.5, 2.0f, 1.0 }, { 1.0, 6.0f, 1.0 } }; }

CompressorSettings CompressorSettings::forAmount (double amount, const MSEGEnvelope<2>& thresholdCurve,
                                                  const MSEGEnvelope<2>& ratioCurve,
                                                  const MSEGEnvelope<10>* makeupCurve) noexcept
{
    // Attack, release and knee keep the struct's defaults, because no curve drives them.
    CompressorSettings settings;
    settings.thresholdDb = thresholdCurve.valueAt (amount);
    settings.ratio = ratioCurve.valueAt (amount);
    settings.makeupGain = makeupCurve != nullptr ? makeupCurve->valueAt (amount) : 1.0f;
    return settings;
}

} // namespace korvel
