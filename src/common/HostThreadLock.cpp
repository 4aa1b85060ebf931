#include "common/HostThreadLock.h"
#include "common/Log.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace korvel
{

namespace
{
/** The host's calls into the UI and the host threads that hold them back, for the whole
    process (every instance shares the one message thread). */
struct HostCalls
{
    std::mutex mutex;
    std::condition_variable changed;
    std::thread::id caller;
    int depth = 0;
    bool heldBack = false;
    int openUis = 0;
    /** Counts the calls that ended and the holds let go: a host thread waiting for the
        message thread's answer tries to hold the calls again when it moves. */
    std::uint64_t moves = 0;
};

HostCalls& hostCalls()
{
    static HostCalls calls;
    return calls;
}

/** A thread that takes the message thread's role when a host thread that held the host's
    calls back lets them go, until the host's thread takes it back with its next call: the
    host thread must not stay the framework's message thread once it no longer holds it.
    Runs while a UI is open; ended by the UI's last close (inside that call, so no hold is
    being let go meanwhile). */
class RoleKeeper
{
public:
    static RoleKeeper& get()
    {
        static RoleKeeper keeper;
        return keeper;
    }

    /** Returns once the keeper is the message thread. */
    void takeRole()
    {
        std::unique_lock<std::mutex> guard (mutex);
        if (!thread.joinable())
        {
            stopping = false;
            thread = std::thread ([this] { run(); });
        }
        ++requested;
        changed.notify_all();
        changed.wait (guard, [this] { return served == requested; });
    }

    void end()
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            if (!thread.joinable())
                return;
            stopping = true;
        }
        changed.notify_all();
        thread.join();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> guard (mutex);
        for (;;)
        {
            changed.wait (guard, [this] { return stopping || served != requested; });
            if (stopping)
                return;
            if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
                messageManager->setCurrentThreadAsMessageThread();
            served = requested;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
    std::uint64_t requested = 0, served = 0;
    bool stopping = false;
};
} // namespace

HostThreadLock::HostCall::HostCall()
{
    auto& calls = hostCalls();
    std::unique_lock<std::mutex> guard (calls.mutex);
    const auto self = std::this_thread::get_id();
    if (calls.depth > 0 && calls.caller == self)
    {
        ++calls.depth;
        return;
    }
    calls.changed.wait (guard, [&] { return calls.depth == 0 && !calls.heldBack; });
    calls.caller = self;
    calls.depth = 1;

    // With a UI open this thread is the framework's message thread; a host thread that held
    // the calls back had the role meanwhile.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (calls.openUis > 0 && messageManager != nullptr && !messageManager->isThisTheMessageThread())
        messageManager->setCurrentThreadAsMessageThread();
}

HostThreadLock::HostCall::~HostCall()
{
    auto& calls = hostCalls();
    {
        const std::lock_guard<std::mutex> guard (calls.mutex);
        if (--calls.depth > 0)
            return;
        calls.caller = {};
        ++calls.moves;
    }
    calls.changed.notify_all();
}

void HostThreadLock::HostCall::uiOpened()
{
    const std::lock_guard<std::mutex> guard (hostCalls().mutex);
    ++hostCalls().openUis;
}

void HostThreadLock::HostCall::uiClosed()
{
    {
        const std::lock_guard<std::mutex> guard (hostCalls().mutex);
        hostCalls().openUis = juce::jmax (0, hostCalls().openUis - 1);
        if (hostCalls().openUis > 0)
            return;
    }
    RoleKeeper::get().end();
}

HostThreadLock::HostThreadLock (bool acquireNow)
{
    if (acquireNow)
        acquire();
}

HostThreadLock::~HostThreadLock() { release(); }

bool HostThreadLock::holdHostCalls()
{
    auto& calls = hostCalls();
    const std::lock_guard<std::mutex> guard (calls.mutex);
    // Only a host that drives the framework's events holds them back this way; the
    // framework's own message thread dispatches without asking.
    if (calls.openUis == 0 || calls.depth > 0 || calls.heldBack)
        return false;
    calls.heldBack = true;
    return true;
}

bool HostThreadLock::acquire (int timeoutMs)
{
    if (isHeld())
        return true;

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->currentThreadHasLockedMessageManager())
        return true;

    auto& calls = hostCalls();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        heldCalls = holdHostCalls();
        if (heldCalls)
        {
            // The host's thread runs none of the framework's code until the hold is let go:
            // this thread is the message thread meanwhile, as the framework's own checks
            // expect of a thread that holds it.
            messageManager->setCurrentThreadAsMessageThread();
            return true;
        }

        // The message thread is in a host call, or is the framework's own: ask it. The
        // framework's lock waits until it is given or aborted; a watchdog aborts it when a
        // host call ends or a hold is let go (the calls may be free to hold now), or when
        // the time is up. An abort that comes after the lock was given changes nothing.
        bool answered = false;
        std::uint64_t seen = 0;
        {
            const std::lock_guard<std::mutex> guard (calls.mutex);
            seen = calls.moves;
        }
        std::thread watchdog (
            [&]
            {
                std::unique_lock<std::mutex> guard (calls.mutex);
                calls.changed.wait_until (guard, deadline, [&] { return answered || calls.moves != seen; });
                if (!answered)
                    lock.abort();
            });
        heldLock = lock.tryEnter();
        {
            const std::lock_guard<std::mutex> guard (calls.mutex);
            answered = true;
        }
        calls.changed.notify_all();
        watchdog.join();

        if (heldLock)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
        {
            KORVEL_LOG ("The message thread did not answer within", timeoutMs,
                        "ms; going on without its lock, so its callbacks may run meanwhile");
            return false;
        }
    }
}

void HostThreadLock::release()
{
    if (heldLock)
        lock.exit();
    heldLock = false;

    if (heldCalls)
    {
        RoleKeeper::get().takeRole();
        auto& calls = hostCalls();
        {
            const std::lock_guard<std::mutex> guard (calls.mutex);
            calls.heldBack = false;
            ++calls.moves;
        }
        calls.changed.notify_all();
    }
    heldCalls = false;
}

} // namespace korvel
