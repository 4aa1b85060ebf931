/*
 * Runs jobs from many queues on one set of threads that grows on demand. add() puts a job in its
 * queue's waiting list and serveDemand() wakes or starts a thread. In work() a thread moves a job
 * to running with pickNext(), runs it without the lock, and lets finished() requeue it, mark it
 * for deletion or leave it to its owner. One mutex guards the queues, counters and abandoned list;
 * jobEnded makes the waiting callers and the destructor check their conditions again.
 */
#include "analysis/SharedJobThreads.h"

#include <algorithm>
#include <chrono>

namespace korvel
{

SharedJobThreads::SharedJobThreads() = default;

SharedJobThreads::~SharedJobThreads()
{
    std::unique_lock<std::mutex> l (lock);
    stopping = true;
    workAvailable.notify_all();

    const auto inAbandonedJob = [this] (const Worker& w)
    { return w.job != nullptr && std::find (abandoned.begin(), abandoned.end(), w.job) != abandoned.end(); };
    const auto allExited = [this]
    { return std::all_of (threads.begin(), threads.end(), [] (const auto& w) { return w->exited; }); };
    // Every queue has waited for its jobs or given up on them before it went: only
    // abandoned jobs may still run, and those get a little longer to end.
    jobEnded.wait (l,
                   [&]
                   {
                       return std::all_of (threads.begin(), threads.end(),
                                           [&] (const auto& w) { return w->exited || inAbandonedJob (*w); });
                   });
    jobEnded.wait_for (l, std::chrono::milliseconds (abandonedJobGraceMs), allExited);
    l.unlock();

    std::vector<std::unique_ptr<Worker>> workers;
    {
        // Taken before the threads' lock, as a thread back from a job takes them.
        const std::lock_guard<std::mutex> g (lifeline->mutex);
        l.lock();
        lifeline->ownerGone = true;
        workers = std::move (threads);
        l.unlock();
    }
    for (auto& worker : workers)
    {
        // Joining a thread stuck in a job would block as long as the job does, and destroying a
        // std::thread that is neither joined nor detached ends the process.
        if (worker->exited)
            worker->thread.join();
        else
            worker->thread.detach(); // still inside an abandoned job, which it deletes when it ends
    }
}

int SharedJobThreads::maxThreads() { return juce::jmax (1, juce::SystemStats::getNumCpus()); }

int SharedJobThreads::getNumThreads() const
{
    const std::lock_guard<std::mutex> l (lock);
    return (int)threads.size();
}

bool SharedJobThreads::abandon (Queue& queue, juce::ThreadPoolJob* job)
{
    const std::lock_guard<std::mutex> l (lock);
    auto& running = queue.running;
    const auto found = std::find_if (running.begin(), running.end(), [job] (const Entry& e) { return e.job == job; });
    if (found == running.end())
        return false;
    // From here the thread deletes the job when it ends, even one added with deleteWhenFinished
    // false, so the caller must give up ownership once this returns true.
    running.erase (found);
    abandoned.push_back (job);
    job->signalJobShouldExit();
    jobEnded.notify_all();
    return true;
}

void SharedJobThreads::attach (const std::shared_ptr<Queue>& queue)
{
    const std::lock_guard<std::mutex> l (lock);
    queues.push_back (queue);
}

void SharedJobThreads::detach (const std::shared_ptr<Queue>& queue)
{
    const std::lock_guard<std::mutex> l (lock);
    // A thread inside one of the queue's jobs holds the queue through its Picked, so finished()
    // can still use it after this.
    queues.erase (std::remove (queues.begin(), queues.end(), queue), queues.end());
}

void SharedJobThreads::add (Queue& queue, juce::ThreadPoolJob* job, bool deleteWhenFinished)
{
    const std::lock_guard<std::mutex> l (lock);
    queue.waiting.push_back ({job, deleteWhenFinished, false});
    serveDemand();
}

void SharedJobThreads::serveDemand()
{
    // Jobs that could start now, against the threads already on their way to them: a queue
    // at its limit (a kit's loads, one at a time) asks for no thread however much it holds.
    int demand = 0;
    // With five jobs waiting, a limit of 4 and one running, a queue adds min(5, 3) = 3; with a
    // limit of 1 and one running it adds 0.
    for (const auto& queue : queues)
        demand +=
            juce::jmin ((int)queue->waiting.size(), juce::jmax (0, queue->maxRunning - (int)queue->running.size()));
    if (demand <= woken + starting)
        return;

    // idle still counts threads that were notified but have not resumed, so just the excess over
    // woken is free to be notified.
    if (idle > woken)
    {
        ++woken;
        workAvailable.notify_one();
    }
    else if ((int)(threads.size() - abandoned.size()) < maxThreads()) // a thread stuck in an abandoned job is lost
    {
        ++starting;
        auto worker = std::make_unique<Worker>();
        auto* w = worker.get();
        threads.push_back (std::move (worker));
        // The thread first takes the lock, held here, so the worker is complete before it looks.
        w->thread = std::thread ([this, w, life = lifeline] { work (*w, life); });
    }
}

void SharedJobThreads::work (Worker& self, std::shared_ptr<Lifeline> life)
{
    juce::Thread::setCurrentThreadName ("Korvel jobs");
    std::vector<juce::ThreadPoolJob*> toDelete;
    std::unique_lock<std::mutex> l (lock);
    --starting;
    while (!stopping)
    {
        // The lock is held from this look until the wait below releases it, so a job added in
        // between cannot slip past a thread about to sleep.
        const auto picked = pickNext();
        if (picked.job == nullptr)
        {
            ++idle;
            workAvailable.wait (l);
            --idle;
            // A spurious wake-up was not counted in woken, hence the floor at 0.
            woken = juce::jmax (0, woken - 1);
            continue;
        }

        self.job = picked.job;
        l.unlock();
        const bool runAgain = picked.job->runJob() == juce::ThreadPoolJob::jobNeedsRunningAgain;
        {
            // The threads' lock is a member of an object that may be gone by now, so ownerGone is
            // read first, from the lifeline this thread shares.
            const std::lock_guard<std::mutex> g (life->mutex);
            if (life->ownerGone)
            {
                // Only a job given up on outlives the threads; nothing else of them is left.
                delete picked.job;
                // l does not hold the lock here, so its destructor leaves the mutex alone.
                return;
            }
            l.lock();
        }
        self.job = nullptr;
        finished (picked, runAgain, toDelete);
        jobEnded.notify_all();

        if (!toDelete.empty())
        {
            // The mutex is not recursive: a job whose destructor called numJobs(), say, would
            // deadlock if the lock were kept.
            l.unlock();
            deleteAll (toDelete);
            l.lock();
        }
    }
    self.exited = true;
    jobEnded.notify_all();
}

SharedJobThreads::Picked SharedJobThreads::pickNext()
{
    // Round robin: the queue after the one served last comes first.
    for (size_t i = 0; i < queues.size(); ++i)
    {
        // nextQueue may lie past the end after the last queue was served or one was detached; with
        // three queues a value of 3 starts again at 0.
        const auto index = (nextQueue + i) % queues.size();
        auto& queue = *queues[index];
        if (queue.waiting.empty() || (int)queue.running.size() >= queue.maxRunning)
            continue;
        nextQueue = index + 1;
        queue.running.push_back (queue.waiting.front());
        queue.waiting.pop_front();
        return {queues[index], queue.running.back().job};
    }
    return {};
}

void SharedJobThreads::finished (const Picked& picked, bool runAgain, std::vector<juce::ThreadPoolJob*>& toDelete)
{
    auto& running = picked.queue->running;
    const auto found =
        std::find_if (running.begin(), running.end(), [&] (const Entry& e) { return e.job == picked.job; });
    // A job missing from running was abandoned while it ran; runAgain is ignored then and the job
    // is deleted.
    if (found == running.end())
    {
        const auto given = std::find (abandoned.begin(), abandoned.end(), picked.job);
        if (given != abandoned.end())
        {
            abandoned.erase (given);
            toDelete.push_back (picked.job);
        }
        return;
    }
    auto entry = *found;
    running.erase (found);
    // A job that wants another run goes behind the queue's waiting ones, unless remove() or
    // removeAll() marked it meanwhile. An entry that takes neither branch stays with its owner.
    if (runAgain && !entry.removed)
        picked.queue->waiting.push_back (entry);
    else if (entry.deleteWhenFinished)
        toDelete.push_back (entry.job);
}

bool SharedJobThreads::runs (const Queue& queue, const juce::ThreadPoolJob* job)
{
    return std::any_of (queue.running.begin(), queue.running.end(), [job] (const Entry& e) { return e.job == job; });
}

template <typename Condition>
bool SharedJobThreads::waitUntil (std::unique_lock<std::mutex>& l, int timeoutMs, Condition&& done) const
{
    if (timeoutMs < 0)
    {
        jobEnded.wait (l, done);
        return true;
    }
    return jobEnded.wait_for (l, std::chrono::milliseconds (timeoutMs), done);
}

void SharedJobThreads::deleteAll (std::vector<juce::ThreadPoolJob*>& jobs)
{
    for (auto* job : jobs)
        delete job;
    jobs.clear();
}

bool SharedJobThreads::remove (Queue& queue, juce::ThreadPoolJob* job, bool interrupt, int timeoutMs)
{
    std::vector<juce::ThreadPoolJob*> toDelete;
    std::unique_lock<std::mutex> l (lock);

    auto& waiting = queue.waiting;
    const auto queued = std::find_if (waiting.begin(), waiting.end(), [job] (const Entry& e) { return e.job == job; });
    if (queued != waiting.end())
    {
        if (queued->deleteWhenFinished)
            toDelete.push_back (job);
        waiting.erase (queued);
        l.unlock();
        deleteAll (toDelete);
        return true;
    }

    for (auto& entry : queue.running)
        if (entry.job == job)
        {
            // Without this mark a job asking to run again would go back to waiting after its owner
            // was told it is out. It stays set after a timeout, so the current run is still the
            // last.
            entry.removed = true;
            // Under the lock: a job deleted when finished cannot go away meanwhile.
            if (interrupt)
                job->signalJobShouldExit();
        }
    // Compares the pointer without following it, since the thread may have deleted the job by
    // then.
    return waitUntil (l, timeoutMs, [&] { return !runs (queue, job); });
}

bool SharedJobThreads::removeAll (Queue& queue, bool interrupt, int timeoutMs)
{
    std::vector<juce::ThreadPoolJob*> toDelete;
    std::unique_lock<std::mutex> l (lock);
    for (auto& entry : queue.waiting)
        if (entry.deleteWhenFinished)
            toDelete.push_back (entry.job);
    queue.waiting.clear();
    for (auto& entry : queue.running)
    {
        entry.removed = true;
        if (interrupt)
            entry.job->signalJobShouldExit();
    }
    l.unlock();
    deleteAll (toDelete);
    l.lock();
    return waitUntil (l, timeoutMs, [&] { return queue.running.empty(); });
}

bool SharedJobThreads::waitFor (const Queue& queue, const juce::ThreadPoolJob* job, int timeoutMs) const
{
    std::unique_lock<std::mutex> l (lock);
    // Covers waiting too, unlike the wait in remove(): a job that runs again moves from running to
    // waiting under one hold of the lock, so this does not end between its runs.
    return waitUntil (l, timeoutMs, [&] { return !holds (queue, job); });
}

bool SharedJobThreads::holds (const Queue& queue, const juce::ThreadPoolJob* job)
{
    const auto in = [job] (const auto& entries)
    { return std::any_of (entries.begin(), entries.end(), [job] (const Entry& e) { return e.job == job; }); };
    return in (queue.waiting) || in (queue.running);
}

bool SharedJobThreads::contains (const Queue& queue, const juce::ThreadPoolJob* job) const
{
    const std::lock_guard<std::mutex> l (lock);
    return holds (queue, job);
}

bool SharedJobThreads::isRunning (const Queue& queue, const juce::ThreadPoolJob* job) const
{
    const std::lock_guard<std::mutex> l (lock);
    return runs (queue, job);
}

int SharedJobThreads::numJobs (const Queue& queue) const
{
    const std::lock_guard<std::mutex> l (lock);
    // Abandoned jobs have left running and are not counted.
    return (int)(queue.waiting.size() + queue.running.size());
}

} // namespace korvel
