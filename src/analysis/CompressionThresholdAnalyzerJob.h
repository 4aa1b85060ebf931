#pragma once

#include "analysis/CompressionThresholdAnalyzer.h"

namespace korvel
{

/** Follows the level of the region's first channel with a fast attack and a short
    release and stores the follower's peak and the threshold 20 dB below it. */
class CompressionThresholdAnalyzerJob : public SampleAnalyzer::Job
{
public:
    CompressionThresholdAnalyzerJob (CompressionThresholdAnalyzer::Record& result, const AnalysisRegion& region,
                                     double sampleRate);

    juce::String getClassName() const override { return "CompressionThresholdAnalyzerJob"; }

    /** The threshold suggested for a follower peak: its level in dB (not below -100)
        less 20 dB. */
    static float thresholdForPeak (float peakLevel) noexcept;

protected:
    bool compute() override;

private:
    CompressionThresholdAnalyzer::Record& result;
    AnalysisRegion region;
    double sampleRate;
};

} // namespace korvel
