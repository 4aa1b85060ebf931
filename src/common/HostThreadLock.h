#pragma once

#include <juce_events/juce_events.h>

namespace korvel
{

/** Keeps the message thread still while a host's thread builds or tears down an object
    made for the message thread. Some hosts create and destroy a plug-in instance on a
    thread of their own while the framework's message thread goes on dispatching, so a
    timer, an asynchronous update or a queued call of the object could otherwise run
    halfway through its construction or destruction. The lock is taken only by a thread
    that is neither the message thread nor already holding its lock, and the wait for it
    is bounded: a message thread that never answers costs a wait, not a hang. */
class HostThreadLock
{
public:
    static constexpr int defaultTimeoutMs = 5000;

    HostThreadLock() = default;
    /** With true, acquires at once (for a first member, before the others are built). */
    explicit HostThreadLock (bool acquireNow);
    /** Releases the lock when it is held. */
    ~HostThreadLock();

    /** Takes the message manager's lock when this thread needs it. False only when the
        message thread did not answer in time; true when the lock is now held by this
        thread or the thread needs none (it is the message thread, already holds the lock,
        or there is no message manager). */
    bool acquire (int timeoutMs = defaultTimeoutMs);

    /** Lets the message thread go on, when `acquire` took the lock. */
    void release();

    /** True while the lock taken by `acquire` is held. */
    bool isHeld() const noexcept { return held; }

private:
    // Kept for the object's life rather than per acquisition: the message thread signals
    // the framework's lock once more just after handing it over.
    juce::MessageManager::Lock lock;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (HostThreadLock)
};

} // namespace korvel
