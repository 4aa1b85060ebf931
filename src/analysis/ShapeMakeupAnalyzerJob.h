#pragma once

#include "analysis/ShapeMakeupAnalyzer.h"

namespace korvel
{

/** Applies the shape envelope of one entry's shape value to the region's first channel
    and stores the RMS level of the result. A silent result stores 1, so that the make-up
    gain stays finite. One job may also measure the dry RMS level. */
class ShapeMakeupAnalyzerJob : public SampleAnalyzer::Job
{
public:
    /** `inputRms` is null for the jobs that do not measure the dry level. */
    ShapeMakeupAnalyzerJob (ShapeMakeupAnalyzer::Entry& entry, float* inputRms, const AnalysisRegion& region,
                            double sampleRate);

    juce::String getClassName() const override { return "ShapeMakeupAnalyzerJob"; }

protected:
    bool compute() override;

private:
    ShapeMakeupAnalyzer::Entry& entry;
    float* inputRms;
    AnalysisRegion region;
    double sampleRate;
};

} // namespace korvel
