#pragma once

#include "analysis/SampleAnalyzer.h"

#include <memory>
#include <set>

namespace korvel
{

/** The live jobs of one analyzer's current run. Starting a run removes the previous run's
    jobs from the pool, interrupting them and waiting as long as it takes, so a superseded
    job never reports. When the last job of a run has finished, `runFinished` is emitted on
    the message thread. Destroying the set stops its jobs, so an analyzer declares it after
    the fields its jobs write. */
class AnalysisJobSet : public Object
{
public:
    using JobPointer = std::shared_ptr<SampleAnalyzer::Job>;

    Signal<> runFinished;

    explicit AnalysisJobSet (JobQueue& pool);
    ~AnalysisJobSet() override;

    juce::String getClassName() const override { return "AnalysisJobSet"; }

    /** Interrupts and removes every live job. */
    void stop();

    /** Adds a job to the current run and queues it. */
    void add (JobPointer job);

    bool isRunning() const noexcept { return ! liveJobs.empty(); }

private:
    void jobFinished (JobPointer job);

    JobQueue& pool;
    std::set<JobPointer> liveJobs;

    JUCE_DECLARE_NON_COPYABLE (AnalysisJobSet)
};

} // namespace korvel
