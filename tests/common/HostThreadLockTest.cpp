#include "common/HostThreadLock.h"
#include "engine/AudioProcessor.h"
#include "kit/LogCapture.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"
#include "updates/UpdateServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace korvel;

namespace
{
/** The plug-in's UI open in a host that pumps the framework's events from its own calls,
    this (the message) thread being the host's UI thread. */
struct ScopedHostDrivenUi
{
    ScopedHostDrivenUi()
    {
        const HostThreadLock::HostCall call;
        HostThreadLock::HostCall::uiOpened();
    }
    ~ScopedHostDrivenUi()
    {
        const HostThreadLock::HostCall call;
        HostThreadLock::HostCall::uiClosed();
    }
};

/** Pumps the events inside a call of the host, as a host's UI loop does with the UI open. */
void pumpInAHostCall (int ms)
{
    const HostThreadLock::HostCall call;
    test::runMessageLoopFor (ms);
}

/** Waits for the host thread's work without pumping anything, as a host that waits for its
    worker does; false when it did not end within the limit (the work is then let go by
    pumping, so that the test ends either way). */
bool waitWithoutPumping (std::future<void>& work)
{
    if (work.wait_for (std::chrono::seconds (20)) == std::future_status::ready)
        return true;
    const HostThreadLock::HostCall call;
    test::runMessageLoopUntil ([&] { return work.wait_for (std::chrono::seconds (0)) == std::future_status::ready; },
                               120000);
    return false;
}
} // namespace

// The message thread needs no lock of its own: nothing to wait for, nothing to release.
TEST (HostThreadLock, TheMessageThreadTakesNoLock)
{
    HostThreadLock lock;
    EXPECT_TRUE (lock.acquire (100));
    EXPECT_FALSE (lock.isHeld());
}

// Taken on a host's thread while the message thread dispatches (the framework's own, or a
// host's pumping the events inside a call into the UI): nothing queued runs until the lock
// has gone, and then it does.
TEST (HostThreadLock, KeepsTheMessageThreadStillUntilReleased)
{
    for (const bool hostDriven : {false, true})
    {
        std::unique_ptr<ScopedHostDrivenUi> ui;
        if (hostDriven)
            ui = std::make_unique<ScopedHostDrivenUi>();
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
        {
            std::unique_ptr<HostThreadLock::HostCall> call;
            if (hostDriven)
                call = std::make_unique<HostThreadLock::HostCall>();
            ASSERT_TRUE (test::runMessageLoopUntil ([&] { return done && callbackRan; }, 20000)) << hostDriven;
        }
        host.join();
        EXPECT_TRUE (acquired) << hostDriven;
        EXPECT_TRUE (held) << hostDriven;
        EXPECT_FALSE (ranWhileHeld) << hostDriven << ": a queued callback ran while the host thread held the lock";
    }
}

// With the UI open in a host that pumps the events itself, a host thread that takes the
// lock while the host waits for it, pumping nothing, holds the host's calls back at once
// instead of waiting for an answer that would never come: a call the host makes meanwhile
// (from another of its threads) waits until the lock has gone.
TEST (HostThreadLock, AHostThatPumpsNothingWhileItWaitsHasItsCallsHeldBack)
{
    test::LogCapture log;
    ScopedHostDrivenUi ui;
    std::atomic<bool> acquired{false}, held{false}, holding{false}, callTried{false}, callRanWhileHeld{false};
    std::thread call;
    auto work = std::async (std::launch::async,
                            [&]
                            {
                                HostThreadLock lock;
                                acquired = lock.acquire (60000);
                                held = lock.isHeld();
                                holding = true;
                                call = std::thread (
                                    [&]
                                    {
                                        callTried = true;
                                        const HostThreadLock::HostCall hostCall;
                                        callRanWhileHeld = holding.load();
                                    });
                                while (!callTried)
                                    std::this_thread::yield();
                                juce::Thread::sleep (100);
                                holding = false;
                            });
    EXPECT_TRUE (waitWithoutPumping (work)) << "the host thread waited for the message thread";
    call.join();
    EXPECT_TRUE (acquired);
    EXPECT_TRUE (held);
    EXPECT_FALSE (callRanWhileHeld) << "a host call ran while the lock was held";
    EXPECT_FALSE (log.contains ("did not answer")) << log.text();
}

// A host thread that asks while a call of the host is in progress, and that call ends
// without pumping the events (a port event, a resize), holds the calls once it has ended.
TEST (HostThreadLock, AHostCallThatEndsWithoutPumpingLetsTheWaitingThreadHoldTheCalls)
{
    test::LogCapture log;
    ScopedHostDrivenUi ui;
    std::atomic<bool> asking{false}, acquired{false}, held{false};
    std::future<void> work;
    {
        const HostThreadLock::HostCall call;
        work = std::async (std::launch::async,
                           [&]
                           {
                               HostThreadLock lock;
                               asking = true;
                               acquired = lock.acquire (60000);
                               held = lock.isHeld();
                           });
        while (!asking)
            std::this_thread::yield();
        juce::Thread::sleep (100);
    }
    EXPECT_TRUE (waitWithoutPumping (work)) << "the host thread waited for the message thread";
    EXPECT_TRUE (acquired);
    EXPECT_TRUE (held);
    EXPECT_FALSE (log.contains ("did not answer")) << log.text();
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
    // The message thread pumps meanwhile (the framework's own), or is a host's with the UI
    // open that waits for its worker and pumps nothing.
    for (const bool hostWaits : {false, true})
        for (int round = 0; round < 3; ++round)
        {
            const auto what = juce::String (hostWaits ? "host waits, " : "pumping, ") + "round " + juce::String (round);
            std::unique_ptr<ScopedHostDrivenUi> ui;
            if (hostWaits)
                ui = std::make_unique<ScopedHostDrivenUi>();
            test::LogCapture log;
            auto work = std::async (std::launch::async,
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
                                    });
            if (hostWaits)
                EXPECT_TRUE (waitWithoutPumping (work)) << what << ": the host thread waited for the message thread";
            else
                ASSERT_TRUE (test::runMessageLoopUntil (
                    [&] { return work.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }, 60000))
                    << what;
            // What the instance handed its message thread runs now, on a whole instance or not at all.
            if (hostWaits)
                pumpInAHostCall (50);
            else
                test::runMessageLoopFor (50);
            EXPECT_FALSE (log.contains ("did not answer")) << what << ": " << log.text();
            EXPECT_FALSE (log.contains ("in time")) << what << ": " << log.text();
        }
}
