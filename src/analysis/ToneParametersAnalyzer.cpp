/*
 * Runs tone-corner jobs on the given pool: start takes region and rate from a sound, and analyse
 * replaces the previous run.
 */
#include "analysis/ToneParametersAnalyzer.h"
#include "analysis/ToneParametersAnalyzerJob.h"
#include "engine/SampledSound.h"

namespace korvel
{

ToneParametersAnalyzer::ToneParametersAnalyzer (JobQueue& pool)
    : SampleAnalyzer (pool)
    , jobs (pool)
{
    jobs.runFinished.connect (this, &ToneParametersAnalyzer::publishResult);
}

ToneParametersAnalyzer::~ToneParametersAnalyzer() { jobs.stop(); }

void ToneParametersAnalyzer::start (const SampledSound& sound)
{
    analyse (AnalysisRegion::of (sound), sound.getSampleRate());
}

void ToneParametersAnalyzer::analyse (const AnalysisRegion& region, double sampleRate)
{
    // Jobs hold a reference to the same result, so the previous run is stopped before another is
    // queued.
    jobs.stop();
    jobs.add (std::make_shared<ToneParametersAnalyzerJob> (result, region, sampleRate));
}

} // namespace korvel
