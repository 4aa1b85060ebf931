#pragma once

#include "analysis/AnalysisJobSet.h"
#include "analysis/AnalysisRegion.h"
#include "analysis/SampleAnalyzer.h"

#include <atomic>

namespace korvel
{

/** Suggests the threshold the compressor reaches at full compression: 20 dB below the
    peak of the region's level envelope, so that the compression macro bites equally on
    loud and quiet samples. */
class CompressionThresholdAnalyzer : public SampleAnalyzer
{
public:
    /** The level follower's times and what the last completed run found. */
    struct Record
    {
        double attackTime = 0.0009;
        double releaseTime = 0.01;
        std::atomic<float> peakLevel { 0.0f };
        float thresholdDb = -20.0f;
    };

    explicit CompressionThresholdAnalyzer (JobQueue& pool);
    ~CompressionThresholdAnalyzer() override;

    juce::String getClassName() const override { return "CompressionThresholdAnalyzer"; }

    /** Supersedes the running analysis with one of the region. Message thread. */
    void analyse (const AnalysisRegion& region, double sampleRate);
    void start (const SampledSound& sound) override;

    /** Valid once hasResult() is true. */
    float getThresholdDb() const noexcept { return record.thresholdDb; }
    float getPeakLevel() const noexcept { return record.peakLevel.load(); }

private:
    Record record;
    AnalysisJobSet jobs; // after the record, which its jobs write

    JUCE_DECLARE_NON_COPYABLE (CompressionThresholdAnalyzer)
};

} // namespace korvel
