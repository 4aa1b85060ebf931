#include "common/HostThreadLock.h"
#include "common/Log.h"

#include <thread>

namespace korvel
{

HostThreadLock::HostThreadLock (bool acquireNow)
{
    if (acquireNow)
        acquire();
}

HostThreadLock::~HostThreadLock() { release(); }

bool HostThreadLock::acquire (int timeoutMs)
{
    if (held)
        return true;

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->currentThreadHasLockedMessageManager())
        return true;

    // The framework's lock waits until it is given or aborted; a watchdog aborts it once
    // the time is up. An abort that comes after the lock was given changes nothing.
    juce::WaitableEvent answered;
    std::thread watchdog (
        [this, &answered, timeoutMs]
        {
            if (!answered.wait (timeoutMs))
                lock.abort();
        });
    held = lock.tryEnter();
    answered.signal();
    watchdog.join();
    if (!held)
        KORVEL_LOG ("The message thread did not answer within", timeoutMs, "ms; going on without its lock");
    return held;
}

void HostThreadLock::release()
{
    if (held)
        lock.exit();
    held = false;
}

} // namespace korvel
