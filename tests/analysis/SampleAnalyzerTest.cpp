/*
 * Runs a background analysis job against a real pool and message loop, and checks when its result
 * is published. The job sums integers in chunks on a pool thread, reports its start through an
 * atomic counter and waits at an atomic gate, so a test can replace or destroy the analyzer at a
 * known moment. The result is a plain field: a completed job writes it, and the test reads it only
 * after the change signal has arrived.
 */
#include "analysis/SampleAnalyzer.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
/** Sums 1 + 2 + … + n in chunks, checking for exit between them; a gate holds the job
    at its first chunk until opened, so tests can act while it runs. */
class SummingAnalyzer : public SampleAnalyzer
{
public:
    using SampleAnalyzer::SampleAnalyzer;

    void run (int n) { startJob (std::make_shared<Job> (*this, n)); }

    std::atomic<bool> gateOpen{true};
    std::atomic<int> started{0};
    long long result = 0;
    int publications = 0;

private:
    struct Job : SampleAnalyzer::Job
    {
        Job (SummingAnalyzer& a, int count)
            : SampleAnalyzer::Job ("sum")
            , analyzer (a)
            , n (count)
        {
        }

        bool compute () override
        {
            ++analyzer.started;
            long long sum = 0;
            for (int chunk = 0; chunk * 100 < n; ++chunk)
            {
                while (!analyzer.gateOpen)
                {
                    // Checked inside the wait as well, or a job behind a closed gate could never
                    // be interrupted.
                    if (shouldExit ())
                        return false;
                    juce::Thread::sleep (1);
                }
                if (shouldExit ())
                    return false;
                // Chunk 0 adds 1 to 100 and chunk 1 adds 101 to 200; the minimum cuts the last
                // chunk short, so n = 10 adds 1 to 10, which is 55.
                for (int i = chunk * 100 + 1; i <= juce::jmin (n, chunk * 100 + 100); ++i)
                    sum += i;
            }
            analyzer.result = sum;
            return true;
        }

        SummingAnalyzer& analyzer;
        int n;
    };
};

struct Counter : Object
{
    int count = 0;
};
} // namespace

TEST (SampleAnalyzer, PublishesOnTheMessageThreadAndSupersedesOldJobs)
{
    JobQueue pool (2);
    SummingAnalyzer analyzer (pool);
    Counter published;
    analyzer.resultChanged.connect (&published,
                                    [&]
                                    {
                                        EXPECT_TRUE (juce::MessageManager::getInstance ()->isThisTheMessageThread ());
                                        ++published.count;
                                    });

    analyzer.gateOpen = false;
    analyzer.run (1000);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return analyzer.started == 1; }));
    EXPECT_FALSE (analyzer.hasResult ());

    analyzer.gateOpen = true;
    analyzer.run (10); // interrupts the first job, which publishes nothing
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return published.count > 0; }));
    // Leaves time for a second, unwanted publication to arrive before the count is checked.
    test::runMessageLoopFor (50);
    EXPECT_EQ (published.count, 1);
    EXPECT_EQ (analyzer.result, 55);
    EXPECT_TRUE (analyzer.hasResult ());
    EXPECT_EQ (pool.getNumJobs (), 0);
}

TEST (SampleAnalyzer, DestructionStopsTheRunningJob)
{
    JobQueue pool (1);
    Counter published;
    {
        SummingAnalyzer analyzer (pool);
        analyzer.resultChanged.connect (&published, [&] { ++published.count; });
        analyzer.gateOpen = false;
        analyzer.run (1000);
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return analyzer.started == 1; }));
    }
    // The gate was never opened, so the job can have ended only through its exit check.
    EXPECT_EQ (pool.getNumJobs (), 0);
    test::runMessageLoopFor (50);
    EXPECT_EQ (published.count, 0);
}
