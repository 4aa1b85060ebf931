#pragma once

#include "analysis/SharedJobThreads.h"
#include "common/SharedSingleton.h"

#include <functional>
#include <memory>

namespace korvel
{

/** One owner's queue of background jobs, run on the threads all queues of the process
    share. Jobs run in the order queued, at most `maxRunning` of them at once; removing a
    job works as on a framework thread pool. The queue removes and waits for its jobs when
    it goes, so nothing of an owner runs after the owner has gone. */
class JobQueue : public Object
{
public:
    /** `maxRunning` 0: as many at once as there are shared threads. */
    explicit JobQueue (int maxRunning = 0);
    ~JobQueue() override;

    juce::String getClassName() const override { return "JobQueue"; }

    /** With `deleteJobWhenFinished` the queue owns the job; otherwise whoever queued it
        does, and removes it before deleting it. */
    void addJob (juce::ThreadPoolJob* job, bool deleteJobWhenFinished);
    void addJob (std::function<void()> job);

    /** A waiting job is taken out at once; a running one is asked to stop when
        `interruptIfRunning` is set and waited for at most `timeoutMs` (-1: as long as it
        takes). False when it still runs. */
    bool removeJob (juce::ThreadPoolJob* job, bool interruptIfRunning, int timeoutMs);
    bool removeAllJobs (bool interruptRunningJobs, int timeoutMs);
    /** For a running job that did not stop when asked: the queue forgets it and it is
        deleted when it ends, whenever that is. False when it was not running (the caller
        still owns it). */
    bool abandonJob (juce::ThreadPoolJob* job);
    bool waitForJobToFinish (const juce::ThreadPoolJob* job, int timeoutMs) const;

    bool contains (const juce::ThreadPoolJob* job) const;
    bool isJobRunning (const juce::ThreadPoolJob* job) const;
    int getNumJobs() const;

    /** How many threads the process's queues share now. */
    int getNumSharedThreads() const { return threads->getNumThreads(); }

private:
    SharedSingleton<SharedJobThreads> threads;
    std::shared_ptr<SharedJobThreads::Queue> queue;

    JUCE_DECLARE_NON_COPYABLE (JobQueue)
};

} // namespace korvel
