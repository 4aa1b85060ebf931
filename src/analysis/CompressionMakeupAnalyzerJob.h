#pragma once

#include "analysis/CompressionMakeupAnalyzer.h"
#include "engine/Compressor.h"

namespace korvel
{

/** Runs the voices' compressor over the region's first channel with one entry's threshold
    and ratio and stores the RMS level of the result. A silent result stores 1, so that
    the make-up gain stays finite. One job may also measure the dry RMS level. */
class CompressionMakeupAnalyzerJob : public SampleAnalyzer::Job
{
public:
    /** `inputRms` is null for the jobs that do not measure the dry level. */
    CompressionMakeupAnalyzerJob (CompressionMakeupAnalyzer::Entry& entry, float* inputRms,
                                  const AnalysisRegion& region, double sampleRate);

    juce::String getClassName() const override { return "CompressionMakeupAnalyzerJob"; }

    /** The compressor settings of an entry: its threshold and ratio, the voices' attack,
        release and knee, no make-up. */
    static CompressorSettings settingsFor (const CompressionMakeupAnalyzer::Entry& entry) noexcept;

protected:
    bool compute() override;

private:
    CompressionMakeupAnalyzer::Entry& entry;
    float* inputRms;
    AnalysisRegion region;
    Compressor compressor;
};

} // namespace korvel
