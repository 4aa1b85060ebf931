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
    /** Stops the threads once their jobs have ended. A thread still inside an abandoned
        job after `abandonedJobGraceMs` is left to finish it on its own: it then deletes
        the job and touches nothing else of these threads. */
    ~SharedJobThreads() override;

    static constexpr int abandonedJobGraceMs = 1000;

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
    /** Gives up on a running job that did not stop when asked (a read the system never
        returns from): it leaves its queue, so nothing waits for it any longer, and is
        deleted when it ends. False when it was not running; its owner still has it. */
    bool abandon (Queue& queue, juce::ThreadPoolJob* job);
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

    /** Shared with every thread: tells a thread back from an abandoned job whether the
        threads' object is still there. */
    struct Lifeline
    {
        std::mutex mutex;
        bool ownerGone = false;
    };

    struct Worker
    {
        std::thread thread;
        /** The job it runs now; null between jobs. */
        juce::ThreadPoolJob* job = nullptr;
        bool exited = false;
    };

    /** Wakes or starts a thread when more jobs could run than threads are about to take
        them. With the lock held. */
    void serveDemand();
    void work (Worker& self, std::shared_ptr<Lifeline> life);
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
    std::vector<std::unique_ptr<Worker>> threads;
    /** Jobs given up on that still run, deleted when they end. */
    std::vector<juce::ThreadPoolJob*> abandoned;
    std::shared_ptr<Lifeline> lifeline = std::make_shared<Lifeline>();
    int idle = 0, woken = 0, starting = 0;
    bool stopping = false;

    JUCE_DECLARE_NON_COPYABLE (SharedJobThreads)
};

} // namespace korvel
