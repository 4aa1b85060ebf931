#pragma once

#include "analysis/AnalysisJobSet.h"
#include "analysis/AnalysisRegion.h"
#include "analysis/SampleAnalyzer.h"
#include "engine/MSEGEnvelope.h"

#include <array>

namespace korvel
{

/** Measures how much the compressor lowers the region's RMS level at nine amounts of the
    compression macro, and turns that into a make-up gain curve over the amount that brings
    the compressed sound back to the level of the dry region. Each amount is one job, so
    the pool measures them in parallel. */
class CompressionMakeupAnalyzer : public SampleAnalyzer
{
public:
    static constexpr int numEntries = 9;

    /** One measured amount. */
    struct Entry
    {
        float thresholdDb = 0.0f;
        float ratio = 0.0f;
        double compressedRms = 0.0;
    };

    using Curve = MSEGEnvelope<10>;

    explicit CompressionMakeupAnalyzer (JobQueue& pool);
    ~CompressionMakeupAnalyzer() override;

    juce::String getClassName() const override { return "CompressionMakeupAnalyzer"; }

    /** Supersedes the running analysis with one of the region, compressed with the
        threshold and ratio the two curves give at the amounts 1/9 … 1. Message thread. */
    void analyse (const AnalysisRegion& region, double sampleRate, const MSEGEnvelope<2>& thresholdCurve,
                  const MSEGEnvelope<2>& ratioCurve);

    /** Gain over the compression amount: 1 at 0, then one point per ninth. Valid once
        hasResult() is true. */
    Curve getResult() const noexcept { return result; }

private:
    void buildResult();

    float inputRms = 0.0f;
    std::array<Entry, numEntries> entries {};
    Curve result;
    AnalysisJobSet jobs; // after the fields its jobs write

    JUCE_DECLARE_NON_COPYABLE (CompressionMakeupAnalyzer)
};

} // namespace korvel
