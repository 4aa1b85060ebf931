/*
 * Checks how job queues that share one set of threads order, run, remove and abandon their jobs,
 * first with bare jobs and then through whole processors loading samples. GatedJob occupies a
 * thread until the test opens its gate or the queue asks it to exit, which lets a test fix what is
 * running at a given moment. The job flags and StartLog carry what happened back to the test
 * thread, which polls them with a time limit. Jobs added by pointer belong to the test, so they
 * must be finished or removed before they go out of scope.
 */
#include "analysis/JobQueue.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <mutex>
#include <vector>

using namespace korvel;

namespace
{
// A ceiling for waits that are expected to succeed, so a broken queue fails a test instead of
// hanging it.
constexpr int limitMs = 20000;

/** A job that says when it starts and then waits until it is let go or asked to exit. */
class GatedJob : public juce::ThreadPoolJob
{
public:
    GatedJob (int idToUse, std::function<void (int)> onStart = {})
        : juce::ThreadPoolJob ("gated")
        , id (idToUse)
        , started (std::move (onStart))
    {
    }

    JobStatus runJob() override
    {
        // Set once and never cleared, so it tells that the job has started, not that it is running
        // now.
        running = true;
        if (started)
            started (id);
        // The wait is cut into 5 ms slices so that a request to exit is noticed even if nobody
        // opens the gate.
        while (!gate.wait (5))
            if (shouldExit())
            {
                interrupted = true;
                break;
            }
        // Interrupted runs count too, so a test that needs an undisturbed run has to look at the
        // interrupted flag as well.
        ++runs;
        return jobHasFinished;
    }

    void release() { gate.signal(); }

    const int id;
    std::function<void (int)> started;
    // Manual reset: once released the gate stays open, so a job may be released before it has
    // started and then runs straight through.
    juce::WaitableEvent gate{true};
    std::atomic<bool> running{false}, interrupted{false};
    std::atomic<int> runs{0};
};

/** The order in which jobs started, from any thread. */
struct StartLog
{
    // The mutex makes the log impossible to copy, so tests hand it to jobs through std::ref and
    // all of them write to the same list.
    void operator() (int id)
    {
        const std::lock_guard<std::mutex> l (lock);
        ids.push_back (id);
    }
    std::vector<int> snapshot()
    {
        const std::lock_guard<std::mutex> l (lock);
        return ids;
    }
    size_t size() { return snapshot().size(); }

    std::mutex lock;
    std::vector<int> ids;
};

// Polls without running the message loop, so it suits only conditions that worker threads fulfil
// by themselves. The condition is tested before the clock, and one that already holds returns true
// at once.
bool waitFor (const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)limitMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::yield();
    }
    return true;
}

// Linux lists one entry per thread of the process in this folder. The entries "." and ".." are
// left out, and a folder that can't be opened counts as 0.
int processThreads()
{
    int count = 0;
    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
            count += entry->d_name[0] != '.' ? 1 : 0;
        closedir (dir);
    }
    return count;
}
} // namespace

TEST (JobQueue, ALoadQueueRunsOneJobAtATimeInTheOrderQueued)
{
    JobQueue queue (1);
    StartLog log;
    std::vector<std::unique_ptr<GatedJob>> jobs;
    for (int i = 0; i < 4; ++i)
    {
        jobs.push_back (std::make_unique<GatedJob> (i, std::ref (log)));
        queue.addJob (jobs.back().get(), false);
    }

    for (size_t i = 0; i < jobs.size(); ++i)
    {
        // Job i can start only after job i - 1 was released and has ended. The running job still
        // counts as queued, so the four rounds see 4, 3, 2 and 1 jobs.
        ASSERT_TRUE (waitFor ([&] { return log.size() == i + 1; }));
        // Nothing else starts while one runs, however many threads there are.
        EXPECT_EQ (queue.getNumJobs(), (int)(jobs.size() - i));
        jobs[i]->release();
    }
    EXPECT_EQ (log.snapshot(), (std::vector<int>{0, 1, 2, 3}));
    // The last job may still be returning from runJob. The vector is destroyed before the queue,
    // so the queue has to let go of the jobs here.
    EXPECT_TRUE (queue.removeAllJobs (false, limitMs));
}

TEST (JobQueue, QueuesShareThreadsNoMoreThanTheCores)
{
    const int cores = SharedJobThreads::maxThreads();
    std::vector<std::unique_ptr<JobQueue>> queues;
    std::vector<std::unique_ptr<GatedJob>> jobs;
    std::atomic<int> started{0};
    for (int q = 0; q < 8; ++q)
    {
        queues.push_back (std::make_unique<JobQueue>());
        for (int i = 0; i < cores; ++i)
        {
            jobs.push_back (std::make_unique<GatedJob> (i, [&started] (int) { ++started; }));
            queues.back()->addJob (jobs.back().get(), false);
        }
    }

    // With the gates closed no started job can end, so the count settles at the number of threads:
    // with 4 cores, 4 of the 32 jobs start and 28 wait.
    ASSERT_TRUE (waitFor ([&] { return started.load() == cores; }));
    EXPECT_EQ (queues.front()->getNumSharedThreads(), cores);
    for (auto& job : jobs)
        job->release();
    EXPECT_TRUE (waitFor ([&] { return started.load() == (int)jobs.size(); }));
    for (auto& queue : queues)
        EXPECT_TRUE (queue->removeAllJobs (false, limitMs));
    EXPECT_LE (queues.front()->getNumSharedThreads(), cores);
}

TEST (JobQueue, AQueueFullOfWorkDoesNotHoldBackAnotherQueuesJob)
{
    const int threads = SharedJobThreads::maxThreads();
    JobQueue busy, other;
    StartLog log;
    std::vector<std::unique_ptr<GatedJob>> jobs;
    // Four jobs per thread: with 4 threads, 4 jobs run and 12 are waiting when the other queue
    // gets its job.
    for (int i = 0; i < 4 * threads; ++i)
    {
        jobs.push_back (std::make_unique<GatedJob> (i, std::ref (log)));
        busy.addJob (jobs.back().get(), false);
    }
    ASSERT_TRUE (waitFor ([&] { return (int)log.size() == threads; }));

    constexpr int otherId = -1;
    GatedJob late (otherId, std::ref (log));
    other.addJob (&late, false);
    // Opened ahead of time, so this job needs only a thread and never holds one up.
    late.release();
    for (auto& job : jobs)
        job->release();
    ASSERT_TRUE (busy.removeAllJobs (false, limitMs) && other.removeAllJobs (false, limitMs));

    // Served in turn: as soon as one of the first jobs ends, the other queue's job is next,
    // not behind the three rounds still waiting in the busy queue.
    const auto order = log.snapshot();
    const auto at = std::find (order.begin(), order.end(), otherId) - order.begin();
    // With 4 threads, plain first-come order would put the job at index 16. Serving the queues in
    // turn puts it shortly after the first 4, and the bound of 8 leaves room for several threads
    // picking up work at the same moment.
    EXPECT_LE (at, 2 * threads) << "started " << at << "th of " << order.size();
}

TEST (JobQueue, RemovingTakesWaitingJobsOutAndWaitsForRunningOnesWithinTheLimit)
{
    JobQueue queue (1);
    GatedJob running (0), waiting (1), stubborn (2);
    queue.addJob (&running, false);
    queue.addJob (&waiting, false);
    ASSERT_TRUE (waitFor ([&] { return running.running.load(); }));

    // A limit of 0 is enough because a job that has not started needs no waiting for.
    EXPECT_TRUE (queue.removeJob (&waiting, true, 0)) << "a waiting job goes at once";
    EXPECT_FALSE (queue.contains (&waiting));

    // A removal that times out leaves the job in the queue, which is why it can be asked for again
    // below.
    EXPECT_FALSE (queue.removeJob (&running, false, 50)) << "not asked to stop, it runs on";
    EXPECT_TRUE (queue.isJobRunning (&running));
    EXPECT_TRUE (queue.removeJob (&running, true, limitMs));
    EXPECT_TRUE (running.interrupted.load());
    EXPECT_FALSE (waiting.running.load());

    // Without a limit, removing waits as long as the job runs.
    queue.addJob (&stubborn, false);
    ASSERT_TRUE (waitFor ([&] { return stubborn.running.load(); }));
    EXPECT_EQ (queue.getNumJobs(), 1);
    std::atomic<bool> removed{false};
    // The removal blocks until the job ends, so it needs a thread of its own while this one opens
    // the gate. Whichever of the two comes first, the removal must report success.
    std::thread remover ([&] { removed = queue.removeJob (&stubborn, false, -1); });
    stubborn.release();
    remover.join();
    EXPECT_TRUE (removed.load());
    EXPECT_EQ (queue.getNumJobs(), 0);
}

TEST (JobQueue, AJobThatAsksToRunAgainRunsAgainUnlessRemoved)
{
    struct Repeating : juce::ThreadPoolJob
    {
        Repeating()
            : juce::ThreadPoolJob ("repeating")
        {
        }
        // The first two runs ask for another and the third finishes, so the counter ends at 3.
        JobStatus runJob() override { return ++runs < 3 ? jobNeedsRunningAgain : jobHasFinished; }
        std::atomic<int> runs{0};
    } job;

    JobQueue queue (1);
    queue.addJob (&job, false);
    EXPECT_TRUE (queue.waitForJobToFinish (&job, limitMs));
    EXPECT_EQ (job.runs.load(), 3);

    std::atomic<bool> ran{false};
    queue.addJob ([&ran] { ran = true; });
    // The flag is set inside the job, when the queue may still count it, so both conditions are
    // needed.
    EXPECT_TRUE (waitFor ([&] { return ran.load() && queue.getNumJobs() == 0; }));
}

TEST (JobQueue, AQueueThatGoesStopsOnlyItsOwnJobs)
{
    JobQueue kept (1);
    GatedJob keptRunning (0), keptWaiting (1);
    kept.addJob (&keptRunning, false);
    kept.addJob (&keptWaiting, false);

    // Declared outside the block so that their flags can still be read once their queue is gone.
    GatedJob goneRunning (2), goneWaiting (3);
    {
        JobQueue gone (1);
        gone.addJob (&goneRunning, false);
        gone.addJob (&goneWaiting, false);
        ASSERT_TRUE (waitFor ([&] { return keptRunning.running.load() && goneRunning.running.load(); }));
    }

    // Nobody opens this job's gate, so only the exit request from its queue's destructor can have
    // ended it.
    EXPECT_TRUE (goneRunning.interrupted.load());
    EXPECT_FALSE (goneWaiting.running.load());
    EXPECT_FALSE (keptRunning.shouldExit()) << "the other queue's job was told to stop";
    EXPECT_TRUE (kept.isJobRunning (&keptRunning));

    keptRunning.release();
    keptWaiting.release();
    // This queue runs one job at a time in order, so the end of the second job implies the end of
    // the first.
    EXPECT_TRUE (kept.waitForJobToFinish (&keptWaiting, limitMs));
    EXPECT_EQ (keptRunning.runs.load() + keptWaiting.runs.load(), 2);
    EXPECT_FALSE (keptWaiting.interrupted.load());
}

TEST (JobQueue, TheLastQueueGoneStopsTheSharedThreads)
{
    const int before = processThreads();
    // With a holder left over from elsewhere, shared threads would already be part of the count
    // taken above.
    ASSERT_EQ (SharedSingleton<SharedJobThreads>::getNumHolders(), 0);
    {
        JobQueue first, second (1);
        std::atomic<int> ran{0};
        for (int i = 0; i < 8; ++i)
        {
            first.addJob ([&ran] { ++ran; });
            second.addJob ([&ran] { ++ran; });
        }
        ASSERT_TRUE (waitFor ([&] { return ran.load() == 16; }));
        EXPECT_GT (processThreads(), before);
    }
    EXPECT_EQ (SharedSingleton<SharedJobThreads>::getNumHolders(), 0);
    // Polled because a thread's entry may vanish from the system's list slightly later than the
    // last holder goes.
    EXPECT_TRUE (waitFor ([&] { return processThreads() == before; }))
        << processThreads() << " threads, " << before << " before";
}

// A job stuck where its exit flag is never seen (a read the system does not return from):
// once abandoned nothing waits for it, neither its queue nor the shared threads when the
// last queue goes, and it is deleted when it ends.
TEST (JobQueue, AnAbandonedJobHoldsNothingBackAndIsDeletedWhenItEnds)
{
    // The flags are references to variables of the test, since the job's own members can't be read
    // after it has been deleted.
    struct Stuck : juce::ThreadPoolJob
    {
        Stuck (juce::WaitableEvent& g, std::atomic<bool>& s, std::atomic<bool>& d)
            : juce::ThreadPoolJob ("stuck")
            , gate (g)
            , started (s)
            , deleted (d)
        {
        }
        ~Stuck() override { deleted = true; }
        JobStatus runJob() override
        {
            started = true;
            // Far longer than the 20 seconds the tests wait, so the job doesn't end by itself in
            // the middle of a check.
            gate.wait (60000); // deaf to its exit flag
            return jobHasFinished;
        }
        juce::WaitableEvent& gate;
        std::atomic<bool>& started;
        std::atomic<bool>& deleted;
    };

    for (const bool lastQueueGoes : {false, true})
    {
        SCOPED_TRACE (lastQueueGoes ? "the last queue goes before the job ends" : "the queue stays");
        juce::WaitableEvent gate{true};
        std::atomic<bool> started{false}, deleted{false};
        auto queue = std::make_unique<JobQueue> (1);
        // The test never deletes this job: abandoning it hands over the ownership, and the
        // destructor's flag shows when it was used.
        auto* job = new Stuck (gate, started, deleted);
        queue->addJob (job, false);
        ASSERT_TRUE (waitFor ([&] { return started.load(); }));
        // The job ignores the request and the removal times out, which leaves it in the queue for
        // abandonJob to take.
        EXPECT_FALSE (queue->removeJob (job, true, 50));

        ASSERT_TRUE (queue->abandonJob (job));
        EXPECT_EQ (queue->getNumJobs(), 0);
        EXPECT_TRUE (queue->removeAllJobs (true, 0)) << "the queue still waits for the abandoned job";
        // Another job runs meanwhile: the stuck one's thread is not counted among the threads.
        std::atomic<bool> ran{false};
        queue->addJob ([&ran] { ran = true; });
        EXPECT_TRUE (waitFor ([&] { return ran.load(); }));

        if (lastQueueGoes)
        {
            queue.reset();
            EXPECT_EQ (SharedSingleton<SharedJobThreads>::getNumHolders(), 0);
        }
        EXPECT_FALSE (deleted.load());
        gate.signal();
        // This wait also protects the locals: the job holds references to the gate and the flags,
        // which end with this pass of the loop.
        EXPECT_TRUE (waitFor ([&] { return deleted.load(); }));
    }
}

// Processors of one process: their loads and analyses share the threads, each in its own queue.
class SharedPools : public ::testing::Test
{
protected:
    static constexpr int pads = 16;

    void SetUp() override
    {
        // A tenth of a second per file (4800 frames at 48 kHz) keeps sixteen loads and their
        // analyses short.
        const auto sample = test::makeDecayingSine (2, 4800, 48000.0);
        for (int pad = 0; pad < pads; ++pad)
            ASSERT_TRUE (test::writeAudioFile (folder["pad" + juce::String (pad) + ".wav"], sample, 48000.0, 16));
    }

    void fillPads (AudioProcessor& processor)
    {
        auto sounds = processor.getStateTree().getChildWithName (Keys::sounds);
        for (int pad = 0; pad < pads; ++pad)
        {
            // Both properties are set before the node joins the tree, so listeners to the tree
            // meet a complete sound with slot and file.
            juce::ValueTree node (Keys::sound);
            node.setProperty (Keys::slot, pad, nullptr);
            node.setProperty (Keys::location, juce::URL (folder["pad" + juce::String (pad) + ".wav"]).toString (false),
                              nullptr);
            sounds.appendChild (node, nullptr);
        }
    }

    static int loadedPads (AudioProcessor& processor)
    {
        int count = 0;
        for (int pad = 0; pad < pads; ++pad)
            if (auto sound = processor.getVoiceDispatcher().soundAt (pad); sound != nullptr && sound->isLoaded())
                ++count;
        return count;
    }

    // An empty pad counts as not analysed, so true means that all sixteen pads hold a sound with
    // its results.
    static bool analysed (AudioProcessor& processor)
    {
        for (int pad = 0; pad < pads; ++pad)
            if (auto sound = processor.getVoiceDispatcher().soundAt (pad);
                sound == nullptr || !sound->hasAllAnalysisResults())
                return false;
        return true;
    }

    // As a member of the fixture the folder outlives the processors, which are local to each test
    // and read its files.
    test::TemporaryFolder folder;
};

TEST_F (SharedPools, OneProcessorsStuckLoadDoesNotHoldBackAnothersKit)
{
    if (SharedJobThreads::maxThreads() < 2)
        GTEST_SKIP() << "one core: the stuck job holds the only thread";

    auto stuck = test::makeProcessor();
    auto other = test::makeProcessor();
    GatedJob blocker (0);
    // First in the load queue, so every load that fillPads causes later has to wait behind it.
    stuck->getLoadPool().addJob (&blocker, false);
    ASSERT_TRUE (waitFor ([&] { return blocker.running.load(); }));

    fillPads (*stuck);
    fillPads (*other);
    // Runs the message loop while it polls, unlike waitFor, which would keep this thread from
    // delivering any messages.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return loadedPads (*other) == pads && analysed (*other); }, limitMs));
    EXPECT_EQ (loadedPads (*stuck), 0) << "its loads wait behind its own first job";

    blocker.release();
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return loadedPads (*stuck) == pads && analysed (*stuck); }, limitMs));
    // The blocker was declared after the processors and is destroyed before them, so the pool must
    // be done with it first.
    EXPECT_TRUE (stuck->getLoadPool().waitForJobToFinish (&blocker, limitMs));
}

TEST_F (SharedPools, AProcessorDestroyedMidLoadLeavesTheOthersLoadsAlone)
{
    // Each holds its loads behind a first job, so the one that goes has them all waiting.
    GatedJob goneBlocker (0), keptBlocker (1);
    // Created after the blockers and so destroyed before them, which keeps both jobs valid for as
    // long as a pool may hold them.
    auto gone = test::makeProcessor();
    auto kept = test::makeProcessor();
    gone->getLoadPool().addJob (&goneBlocker, false);
    kept->getLoadPool().addJob (&keptBlocker, false);
    fillPads (*kept);
    fillPads (*gone);
    ASSERT_TRUE (waitFor ([&] { return keptBlocker.running.load() && goneBlocker.running.load(); }));

    // The gate of this processor's blocker is still closed, so the destruction can complete only
    // by asking that job to exit.
    gone.reset();
    EXPECT_TRUE (goneBlocker.interrupted.load());
    EXPECT_FALSE (keptBlocker.shouldExit());
    keptBlocker.release();
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return loadedPads (*kept) == pads && analysed (*kept); }, limitMs));
}
