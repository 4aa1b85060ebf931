/*
 * Builds a curve of make-up gain over the shape value: analyse() queues ten jobs that write into
 * entries and inputRms, and when the set reports its run finished, buildResult() divides the dry
 * level by each shaped level and publishes.
 */
#include "analysis/ShapeMakeupAnalyzer.h"
#include "analysis/ShapeMakeupAnalyzerJob.h"
#include "engine/SampledSound.h"

namespace korvel
{

ShapeMakeupAnalyzer::ShapeMakeupAnalyzer (JobQueue& pool)
    : SampleAnalyzer (pool)
    , jobs (pool)
{
    jobs.runFinished.connect (this, &ShapeMakeupAnalyzer::buildResult);
}

ShapeMakeupAnalyzer::~ShapeMakeupAnalyzer() { jobs.stop(); }

void ShapeMakeupAnalyzer::start (const SampledSound& sound)
{
    analyse (AnalysisRegion::of (sound), sound.getSampleRate());
}

void ShapeMakeupAnalyzer::analyse (const AnalysisRegion& region, double sampleRate)
{
    // Earlier jobs hold references into entries and inputRms, so they must end before the loop
    // rewrites those.
    jobs.stop();

    for (int i = 0; i < numEntries; ++i)
    {
        auto& entry = entries[(size_t) i];
        entry.shape = (float) i / numEntries;

        // The dry level is measured by the first job, keeping the message thread free of it.
        auto* input = i == 0 ? &inputRms : nullptr;
        jobs.add (std::make_shared<ShapeMakeupAnalyzerJob> (entry, input, region, sampleRate));
    }
}

void ShapeMakeupAnalyzer::buildResult()
{
    for (int i = 0; i < numEntries; ++i)
    {
        const auto& entry = entries[(size_t) i];
        // A dry level of 0.2 and a shaped level of 0.1 give a gain of 2.
        result[i] = { (double) (float) ((double) i / numEntries), (float) (inputRms / entry.shapedRms), 1.0 };
    }

    publishResult();
}

} // namespace korvel
