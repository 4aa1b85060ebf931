/*
 * Forwards each operation to the threads shared by the process, passing its own queue along so
 * that jobs of different owners stay apart. The constructor attaches the queue before a job can be
 * added, and the destructor empties it before detaching.
 */
#include "analysis/JobQueue.h"

namespace korvel
{

namespace
{
/** How long a queue that goes waits for its running jobs, as a framework pool does. */
constexpr int finalTimeoutMs = 5000;

class FunctionJob : public juce::ThreadPoolJob
{
public:
    explicit FunctionJob (std::function<void()> f)
        : juce::ThreadPoolJob ("function")
        , function (std::move (f))
    {
    }
    JobStatus runJob() override
    {
        // The function runs once: reporting the job as finished keeps it from being scheduled
        // again.
        function();
        return jobHasFinished;
    }

private:
    std::function<void()> function;
};
} // namespace

JobQueue::JobQueue (int maxRunning)
    : queue (std::make_shared<SharedJobThreads::Queue>())
{
    // Zero or a negative limit becomes the shared maximum, while 2 stays 2. It is set before
    // attaching, so the threads never see the queue without its limit.
    queue->maxRunning = maxRunning > 0 ? maxRunning : SharedJobThreads::maxThreads();
    threads->attach (queue);
}

JobQueue::~JobQueue()
{
    if (!threads->removeAll (*queue, true, finalTimeoutMs))
        jassertfalse; // a job that ignores its exit flag; the threads still know its entry
    threads->detach (queue);
}

void JobQueue::addJob (juce::ThreadPoolJob* job, bool deleteJobWhenFinished)
{
    jassert (job != nullptr);
    threads->add (*queue, job, deleteJobWhenFinished);
}

// Passing true hands the new job to the queue, which deletes it. The caller gets no pointer, so it
// can't remove this job individually.
void JobQueue::addJob (std::function<void()> job) { addJob (new FunctionJob (std::move (job)), true); }

bool JobQueue::removeJob (juce::ThreadPoolJob* job, bool interruptIfRunning, int timeoutMs)
{
    return threads->remove (*queue, job, interruptIfRunning, timeoutMs);
}

bool JobQueue::removeAllJobs (bool interruptRunningJobs, int timeoutMs)
{
    return threads->removeAll (*queue, interruptRunningJobs, timeoutMs);
}

bool JobQueue::abandonJob (juce::ThreadPoolJob* job) { return threads->abandon (*queue, job); }

bool JobQueue::waitForJobToFinish (const juce::ThreadPoolJob* job, int timeoutMs) const
{
    return threads->waitFor (*queue, job, timeoutMs);
}

bool JobQueue::contains (const juce::ThreadPoolJob* job) const { return threads->contains (*queue, job); }
bool JobQueue::isJobRunning (const juce::ThreadPoolJob* job) const { return threads->isRunning (*queue, job); }
int JobQueue::getNumJobs() const { return threads->numJobs (*queue); }

} // namespace korvel
