/*
 * Spreads one level measurement per compression amount over the pool and joins the results into a
 * gain curve. analyse fills the entries and queues jobs that write back into them. When the last
 * job has finished, runFinished calls buildResult, which computes the gains and publishes them.
 */
#include "analysis/CompressionMakeupAnalyzer.h"
#include "analysis/CompressionMakeupAnalyzerJob.h"

namespace korvel
{

CompressionMakeupAnalyzer::CompressionMakeupAnalyzer (JobQueue& pool)
    : SampleAnalyzer (pool)
    , jobs (pool)
{
    jobs.runFinished.connect (this, &CompressionMakeupAnalyzer::buildResult);
}

CompressionMakeupAnalyzer::~CompressionMakeupAnalyzer() { jobs.stop(); }

void CompressionMakeupAnalyzer::analyse (const AnalysisRegion& region, double sampleRate,
                                         const MSEGEnvelope<2>& thresholdCurve, const MSEGEnvelope<2>& ratioCurve)
{
    // The running jobs refer to `entries` and `inputRms`, so they must be gone before the loop
    // rewrites the entries.
    jobs.stop();

    for (int k = 1; k <= numEntries; ++k)
    {
        const auto amount = (double) k / numEntries;
        auto& entry = entries[(size_t) k - 1];
        entry.thresholdDb = thresholdCurve.valueAt (amount);
        entry.ratio = ratioCurve.valueAt (amount);

        // The dry level is measured by the first job, keeping the message thread free of it.
        auto* input = k == 1 ? &inputRms : nullptr;
        jobs.add (std::make_shared<CompressionMakeupAnalyzerJob> (entry, input, region, sampleRate));
    }
}

void CompressionMakeupAnalyzer::buildResult()
{
    result[0] = { 0.0, 1.0f, 1.0 };

    for (int k = 1; k <= numEntries; ++k)
    {
        const auto& entry = entries[(size_t) k - 1];
        // A dry level of 0.2 against a compressed level of 0.1 gives a gain of 2.
        result[k] = { (double) (float) ((double) k / numEntries), (float) (inputRms / entry.compressedRms), 1.0 };
    }

    publishResult();
}

} // namespace korvel
