/*
 * Carries a pool job's result to the message thread, where jobDone() drops the job and publishes.
 */
#include "analysis/SampleAnalyzer.h"

namespace korvel
{

juce::ThreadPoolJob::JobStatus SampleAnalyzer::Job::runJob ()
{
    if (compute () && !shouldExit ())
        triggerAsyncUpdate ();
    return jobHasFinished;
}

void SampleAnalyzer::Job::handleAsyncUpdate ()
{
    // This reference keeps the job alive while jobDone() resets the analyzer's own.
    if (auto self = weak_from_this ().lock ())
        jobFinished.emit (self);
}

SampleAnalyzer::SampleAnalyzer (JobQueue& poolToUse)
    : pool (poolToUse)
{
}

SampleAnalyzer::~SampleAnalyzer () { stopJob (); }

void SampleAnalyzer::stopJob ()
{
    if (job == nullptr)
        return;
    pool.removeJob (job.get (), true, -1);
    // Cancelled only after the job has left the pool, since a running job could still trigger an
    // update.
    job->cancelPendingUpdate ();
    job.reset ();
}

void SampleAnalyzer::startJob (std::shared_ptr<Job> newJob)
{
    newJob->jobFinished.connect (this, &SampleAnalyzer::jobDone);
    stopJob ();
    job = std::move (newJob);
    pool.addJob (job.get (), false);
}

void SampleAnalyzer::jobDone (std::shared_ptr<Job> finished)
{
    // A superseded job must neither remove its successor nor publish.
    if (finished != job)
        return;
    pool.removeJob (job.get (), false, -1);
    job.reset ();
    publishResult ();
}

void SampleAnalyzer::publishResult ()
{
    resultAvailable = true;
    resultChanged.emit ();
}

} // namespace korvel
