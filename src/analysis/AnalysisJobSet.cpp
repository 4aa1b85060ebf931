#include "analysis/AnalysisJobSet.h"

namespace korvel
{

AnalysisJobSet::AnalysisJobSet (JobQueue& poolToUse)
    : pool (poolToUse)
{
}

AnalysisJobSet::~AnalysisJobSet() { stop(); }

void AnalysisJobSet::stop()
{
    for (const auto& job : liveJobs)
    {
        pool.removeJob (job.get(), true, -1);
        // It may have finished and posted its wake-up before the interruption.
        job->cancelPendingUpdate();
    }
    liveJobs.clear();
}

void AnalysisJobSet::add (JobPointer job)
{
    job->jobFinished.connect (this, &AnalysisJobSet::jobFinished);
    liveJobs.insert (job);
    pool.addJob (job.get(), false);
}

void AnalysisJobSet::jobFinished (JobPointer job)
{
    const auto found = liveJobs.find (job);
    if (found == liveJobs.end())
        return;

    // The job has returned from runJob; this only waits for the pool's own bookkeeping.
    pool.removeJob (job.get(), false, -1);
    liveJobs.erase (found);

    if (liveJobs.empty())
        runFinished.emit();
}

} // namespace korvel
