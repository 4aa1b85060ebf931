#pragma once

#include <juce_events/juce_events.h>

namespace korvel
{

/** Keeps the message thread still while a host's thread builds or tears down an object
    made for the message thread. Some hosts create and destroy a plug-in instance on a
    thread of their own while the framework's message thread goes on dispatching, so a
    timer, an asynchronous update or a queued call of the object could otherwise run
    halfway through its construction or destruction. The lock is taken only by a thread
    that is neither the message thread nor already holding its lock.

    The message thread is held in one of two ways. A message thread that dispatches (the
    framework's own, or a host's while it pumps the framework's events) is asked for its
    lock and parks until it is released. A host that pumps the framework's events itself
    (an LV2 host with the plug-in's UI open) runs the framework's code only inside its calls
    into the UI, each wrapped in a `HostCall`: between such calls nothing of the framework
    runs on that thread, so the lock holds back the host's next call instead of waiting for
    an answer that a host waiting for this very thread would never give. Whichever comes
    first wins. The wait is bounded only as a last resort, for a dispatching message thread
    that never answers; that is logged, and `acquire` returns false. */
class HostThreadLock
{
public:
    static constexpr int defaultTimeoutMs = 5000;

    HostThreadLock() = default;
    /** With true, acquires at once (for a first member, before the others are built). */
    explicit HostThreadLock (bool acquireNow);
    /** Releases the lock when it is held. */
    ~HostThreadLock();

    /** Takes the lock when this thread needs it. False only when a dispatching message
        thread did not answer in time; true when the lock is now held by this thread or the
        thread needs none (it is the message thread, already holds the lock, or there is no
        message manager). */
    bool acquire (int timeoutMs = defaultTimeoutMs);

    /** Lets the message thread go on, when `acquire` took the lock. */
    void release();

    /** True while the lock taken by `acquire` is held. */
    bool isHeld() const noexcept { return heldLock || heldCalls; }

    /** One call of a host into the framework's UI code, on the host's thread, held for the
        call's duration: it waits while a host thread holds the lock that way, and tells
        waiting host threads when it ends. Calls nest on one thread. */
    class HostCall
    {
    public:
        HostCall();
        ~HostCall();

        /** Inside a call: a UI of the plug-in was opened or closed. While one is open, the
            host's thread drives the framework's events. */
        static void uiOpened();
        static void uiClosed();

        JUCE_DECLARE_NON_COPYABLE (HostCall)
    };

private:
    bool holdHostCalls();

    // Kept for the object's life rather than per acquisition: the message thread signals
    // the framework's lock once more just after handing it over.
    juce::MessageManager::Lock lock;
    bool heldLock = false, heldCalls = false;

    JUCE_DECLARE_NON_COPYABLE (HostThreadLock)
};

} // namespace korvel
