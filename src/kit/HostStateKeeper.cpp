/*
 * Guards three things behind one lock: pending host bytes, unreadable host bytes and a deep copy
 * of the live tree. Tree changes trigger an async update that renews the copy on the message
 * thread, while the atomic flag mirrors `pending` for readers that must not lock.
 */
#include "kit/HostStateKeeper.h"

namespace korvel
{

HostStateKeeper::HostStateKeeper (juce::ValueTree liveState)
    : live (std::move (liveState))
{
    refreshSnapshot();
    live.addListener (this);
}

HostStateKeeper::~HostStateKeeper()
{
    live.removeListener (this);
    cancelPendingUpdate();
}

bool HostStateKeeper::copyHeldState (juce::MemoryBlock& destination) const
{
    Bytes held;
    {
        const juce::ScopedLock sl (lock);
        // Holding the shared pointer lets the bytes be copied after the lock is released.
        held = pending != nullptr ? pending : unreadable;
    }
    if (held == nullptr)
        return false;
    destination = *held;
    return true;
}

void HostStateKeeper::setPending (const Bytes& bytes)
{
    const juce::ScopedLock sl (lock);
    pending = bytes;
    pendingFlag = pending != nullptr;
}

bool HostStateKeeper::isPending (const Bytes& bytes) const
{
    const juce::ScopedLock sl (lock);
    // Compares the pointers, not the contents.
    return pending == bytes;
}

void HostStateKeeper::finishPending (const Bytes& bytes)
{
    const juce::ScopedLock sl (lock);
    // A newer state set meanwhile has another pointer and stays pending.
    if (bytes == nullptr || pending == bytes)
        pending.reset();
    pendingFlag = pending != nullptr;
}

void HostStateKeeper::keepUnreadable (const void* data, size_t numBytes, const juce::String& message)
{
    {
        const juce::ScopedLock sl (lock);
        unreadable = std::make_shared<const juce::MemoryBlock> (data, numBytes);
    }
    failurePending = true;
    failureMessage = message;
}

void HostStateKeeper::dropUnreadable()
{
    const juce::ScopedLock sl (lock);
    unreadable.reset();
}

bool HostStateKeeper::isKeepingUnreadable() const
{
    const juce::ScopedLock sl (lock);
    return unreadable != nullptr;
}

void HostStateKeeper::clearPendingLoadFailure()
{
    failurePending = false;
    failureMessage.clear();
}

juce::ValueTree HostStateKeeper::snapshot() const
{
    const juce::ScopedLock sl (lock);
    return copy;
}

void HostStateKeeper::refreshSnapshot()
{
    // The deep copy is made before locking, so other threads wait just for the assignment.
    auto fresh = live.createCopy();
    const juce::ScopedLock sl (lock);
    // The old copy is released here; readers that hold it keep their own reference.
    copy = fresh;
}

} // namespace korvel
