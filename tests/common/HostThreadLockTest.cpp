#include "common/HostThreadLock.h"
#include "engine/AudioProcessor.h"
#include "kit/LogCapture.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"
#include "updates/UpdateServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace korvel;

// The message thread needs no lock of its own: nothing to wait for, nothing to release.
TEST (HostThreadLock, TheMessageThreadTakesNoLock)
{
    HostThreadLock lock;
    EXPECT_TRUE (lock.acquire (100));
    EXPECT_FALSE (lock.isHeld());
}

// Taken on a host's thread while the message thread dispatches: nothing queued runs until
// the lock has gone, and then it does.
TEST (HostThreadLock, KeepsTheMessageThreadStillUntilReleased)
{
    std::atomic<bool> acquired{false}, held{false}, release{false}, done{false};
    std::atomic<bool> callbackRan{false}, ranWhileHeld{false};

    std::thread host (
        [&]
        {
            {
                HostThreadLock lock;
                acquired = lock.acquire();
                held = lock.isHeld();
                juce::MessageManager::callAsync (
                    [&]
                    {
                        callbackRan = true;
                        ranWhileHeld = !release.load();
                    });
                juce::Thread::sleep (200);
                release = true;
            }
            done = true;
        });
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return done && callbackRan; }, 20000));
    host.join();
    EXPECT_TRUE (acquired);
    EXPECT_TRUE (held);
    EXPECT_FALSE (ranWhileHeld) << "a queued callback ran while the host thread held the lock";
}

// A message thread that does not dispatch (here: it waits for the host thread) costs the
// bounded wait and no more; the lock is not held, and a later lock still works.
TEST (HostThreadLock, GivesUpWhenTheMessageThreadDoesNotAnswer)
{
    test::LogCapture log;
    bool acquired = true, held = true;
    std::thread host (
        [&]
        {
            HostThreadLock lock;
            acquired = lock.acquire (300);
            held = lock.isHeld();
        });
    host.join();
    EXPECT_FALSE (acquired);
    EXPECT_FALSE (held);
    EXPECT_TRUE (log.contains ("did not answer within 300 ms")) << log.text();

    // The abandoned request still reaches the message thread and must block nothing.
    test::runMessageLoopFor (50);
    std::atomic<bool> later{false};
    std::thread again (
        [&]
        {
            HostThreadLock lock;
            later = lock.acquire() && lock.isHeld();
            // The framework's lock is signalled once more just after it is handed over.
            juce::Thread::sleep (50);
        });
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return later.load(); }, 20000));
    again.join();
}

// A host that creates and destroys the instance on a thread of its own while the message
// thread runs (the factory kit loading meanwhile, its completions due on the message
// thread, and the start-up update check's timer still running): construction and teardown
// run under the lock, so the framework finds its timers stopped by a thread that holds the
// message thread (it asserts otherwise), and they never wait the lock out, since nothing
// they wait for needs the message thread.
TEST (HostThreadLock, AProcessorMadeAndDestroyedOnAHostThreadHoldsTheMessageThread)
{
    for (int round = 0; round < 3; ++round)
    {
        test::LogCapture log;
        std::atomic<bool> done{false};
        std::thread host (
            [&]
            {
                std::unique_ptr<AudioProcessor> processor;
                {
                    test::ScopedWrapperType wrapper (juce::AudioProcessor::wrapperType_LV2);
                    processor = std::make_unique<AudioProcessor> (true, true);
                }
                // Should the update check start before the teardown, it meets a closed port.
                auto& settings = *processor->getSettings();
                settings.setValue (UpdateServer::settingsKey, "http://127.0.0.1:1/");
                processor->prepareToPlay (48000.0, 256);
                juce::Thread::sleep (20 * round);
                settings.removeValue (UpdateServer::settingsKey);
                processor.reset();
                done = true;
            });
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return done.load(); }, 60000)) << "round " << round;
        host.join();
        EXPECT_FALSE (log.contains ("did not answer")) << log.text();
        EXPECT_FALSE (log.contains ("in time")) << log.text();
    }
}
