#pragma once

#include "engine/MSEGEnvelope.h"

namespace korvel
{

/** The settings of a pad's compressor for one value of the `compression` macro. */
struct CompressorSettings
{
    float thresholdDb = 0.0f;
    float ratio = 2.0f;
    double attackSeconds = 0.002;
    double releaseSeconds = 0.01;
    float kneeDb = 6.0f;
    float makeupGain = 1.0f;

    /** Threshold in dB over the macro before the sample has been analysed: 0 dB at 0
        down to -20 dB at 1. The analysis replaces the second value. */
    static MSEGEnvelope<2> defaultThresholdCurve() noexcept;

    /** Ratio over the macro: 2 up to 0.5, then up to 6 at 1. */
    static MSEGEnvelope<2> defaultRatioCurve() noexcept;

    /** The settings for the macro value `amount` from a sound's curves; `makeupCurve` is
        null while the sound has no make-up analysis (make-up 1 then). */
    static CompressorSettings forAmount (double amount, const MSEGEnvelope<2>& thresholdCurve,
                                         const MSEGEnvelope<2>& ratioCurve,
                                         const MSEGEnvelope<10>* makeupCurve) noexcept;
};

} // namespace korvel
