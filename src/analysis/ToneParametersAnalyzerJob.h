#pragma once

#include "analysis/ToneParametersAnalyzer.h"

#include <vector>

namespace korvel
{

/** Builds a peak-hold spectrum of the region's first channel (4096-point frames, the first
    2048 points Blackman-windowed, older frames fading by 1 % per frame) and reads the tone
    corners from where it crosses -12 dB from below and -45 dB from above. */
class ToneParametersAnalyzerJob : public SampleAnalyzer::Job
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;
    /** Bins kept of each transform; also the window's length. */
    static constexpr int numBins = fftSize / 2;

    ToneParametersAnalyzerJob (ToneParametersAnalyzer::Result& result, const AnalysisRegion& region, double sampleRate);

    juce::String getClassName() const override { return "ToneParametersAnalyzerJob"; }

    /** Reads the corners from a spectrum of numBins bins normalised to a peak of 1 and
        updates `corners`: a corner not found keeps its value; `midLow` follows the low
        corner (not below 400 Hz) and `midHigh` is 16 kHz. */
    static void findCorners (const float* spectrum, double sampleRate,
                             ToneParametersAnalyzer::Result& corners) noexcept;

protected:
    bool compute() override;

private:
    /** The peak-hold spectrum of the region, scaled to a peak of 1 (all zero for silence);
        false when asked to exit. */
    bool measureSpectrum (std::vector<float>& spectrum) const;

    ToneParametersAnalyzer::Result& result;
    AnalysisRegion region;
    double sampleRate;
};

} // namespace korvel
