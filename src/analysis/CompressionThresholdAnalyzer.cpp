/*
 * Runs a single job per analysis, which writes into the record, and publishes once that job has
 * finished.
 */
#include "analysis/CompressionThresholdAnalyzer.h"
#include "analysis/CompressionThresholdAnalyzerJob.h"
#include "engine/SampledSound.h"

namespace korvel
{

CompressionThresholdAnalyzer::CompressionThresholdAnalyzer (JobQueue& pool)
    : SampleAnalyzer (pool)
    , jobs (pool)
{
    jobs.runFinished.connect (this, &CompressionThresholdAnalyzer::publishResult);
}

CompressionThresholdAnalyzer::~CompressionThresholdAnalyzer() { jobs.stop(); }

void CompressionThresholdAnalyzer::start (const SampledSound& sound)
{
    analyse (AnalysisRegion::of (sound), sound.getSampleRate());
}

void CompressionThresholdAnalyzer::analyse (const AnalysisRegion& region, double sampleRate)
{
    // Both runs write the same record, so the old job must have ended before the new one is
    // queued.
    jobs.stop();
    jobs.add (std::make_shared<CompressionThresholdAnalyzerJob> (record, region, sampleRate));
}

} // namespace korvel
