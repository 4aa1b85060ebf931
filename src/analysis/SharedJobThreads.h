#pragma once

#include "common/Object.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korvel
{

/** The worker threads that every JobQueue of a process shares (held through
    SharedSingleton<SharedJobThreads>, so the last queue gone stops them). Threads start when
    more jobs could run than threads are free, never more than the machine has cores. A free thread takes the next job
    of the queues in turn, so a queue full of work cannot keep another's jobs waiting for
    all of its own. */
class SharedJobThreads : public Object
{
public:
    struct Entry
    {
        juce::ThreadPoolJob* job = nullptr;
        bool deleteWhenFinished = false;
        /** Taken out while running: it must not run again. */
        bool removed = false;
    };

    /** One owner's jobs; only the threads' lock guards it. */
    struct Queue
    {
        int maxRunning = 1;
        std::deque<Entry> waiting;
        std::vector<Entry> running;
    };

    SharedJobThreads();
    /** Waits for the running jobs and stops the threads. */
    ~SharedJobThreads() override;

    juce::String getClassName() const override { return "SharedJobThreads"; }

    /** The most threads a process starts. */
    static int maxThreads();
    int getNumThreads() const;

    void attach (const std::shared_ptr<Queue>& queue);
    void detach (const std::shared_ptr<Queue>& queue);

    void add (Queue& queue, juce::ThreadPoolJob* job, bool deleteWhenFinished);
    /** A waiting job is taken out at once; a running one is asked to stop when
        `interrupt` is set and waited for, at most `timeoutMs` (-1: as long as it takes).
        False when it still runs. */
    bool remove (Queue& queue, juce::ThreadPoolJob* job, bool interrupt, int timeoutMs);
    bool removeAll (Queue& queue, bool interrupt, int timeoutMs);
    bool waitFor (const Queue& queue, const juce::ThreadPoolJob* job, int timeoutMs) const;

    bool contains (const Queue& queue, const juce::ThreadPoolJob* job) const;
    bool isRunning (const Queue& queue, const juce::ThreadPoolJob* job) const;
    int numJobs (const Queue& queue) const;

private:
    struct Picked
    {
        std::shared_ptr<Queue> queue;
        juce::ThreadPoolJob* job = nullptr;
    };

    /** Wakes or starts a thread when more jobs could run than threads are about to take
        them. With the lock held. */
    void serveDemand();
    void work();
    Picked pickNext();
    void finished (const Picked& picked, bool runAgain, std::vector<juce::ThreadPoolJob*>& toDelete);
    // Both with the lock held.
    static bool runs (const Queue& queue, const juce::ThreadPoolJob* job);
    static bool holds (const Queue& queue, const juce::ThreadPoolJob* job);
    /** Waits under `lock` until `done` holds or the time is up; true when it holds. */
    template <typename Condition>
    bool waitUntil (std::unique_lock<std::mutex>& lock, int timeoutMs, Condition&& done) const;
    static void deleteAll (std::vector<juce::ThreadPoolJob*>& jobs);

    mutable std::mutex lock;
    std::condition_variable workAvailable;
    mutable std::condition_variable jobEnded;
    std::vector<std::shared_ptr<Queue>> queues;
    size_t nextQueue = 0;
    std::vector<std::thread> threads;
    int idle = 0, woken = 0, starting = 0;
    bool stopping = false;

    JUCE_DECLARE_NON_COPYABLE (SharedJobThreads)
};

} // namespace korvel
