#pragma once

#include "common/Object.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace korvel
{

/** What the processor hands a host that asks for its state from any thread, besides the
    live tree: a state the host set from another thread that the message thread has not
    applied yet, a host state that failed to load (kept, so that the next save of the
    project does not replace it by the default state, until the user changes something),
    and a copy of the live tree that the message thread refreshes after every change, for
    callers on other threads. Also holds the load-failure message for the editor. */
class HostStateKeeper : public Object, private juce::ValueTree::Listener, private juce::AsyncUpdater
{
public:
    using Bytes = std::shared_ptr<const juce::MemoryBlock>;

    /** Keeps a copy of `liveState` from now on. Message thread. */
    explicit HostStateKeeper (juce::ValueTree liveState);
    ~HostStateKeeper() override;

    juce::String getClassName() const override { return "HostStateKeeper"; }

    /** Copies the pending state, else the kept unreadable state, into `destination` and
        returns true; false when neither is held. Any thread. */
    bool copyHeldState (juce::MemoryBlock& destination) const;

    /** A state set from another thread, until `finishPending` with the same bytes. Any thread. */
    void setPending (const Bytes& bytes);
    bool isPending (const Bytes& bytes) const;
    /** Whether any state is pending; lock-free, for the audio thread. */
    bool hasPending() const noexcept { return pendingFlag.load (std::memory_order_acquire); }
    /** Ends a pending state (applied, or replaced by a later one when `bytes` is null). */
    void finishPending (const Bytes& bytes);

    /** A host state that failed to load, with the reason shown to the user. Message thread. */
    void keepUnreadable (const void* data, size_t numBytes, const juce::String& message);
    /** The user changed something: the live state is the project now. Any thread. */
    void dropUnreadable();
    bool isKeepingUnreadable() const;

    /** The message waiting to be shown by the editor ("Loading Project Failed"). Message thread. */
    bool hasPendingLoadFailure() const noexcept { return failurePending; }
    const juce::String& getPendingLoadFailureMessage() const noexcept { return failureMessage; }
    void clearPendingLoadFailure();

    /** A deep copy of the live tree as of the last change the message thread saw. Any thread. */
    juce::ValueTree snapshot() const;
    /** Takes a new copy now. Message thread. */
    void refreshSnapshot();

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { triggerAsyncUpdate(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { triggerAsyncUpdate(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { triggerAsyncUpdate(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { refreshSnapshot(); }

    juce::ValueTree live;
    mutable juce::CriticalSection lock;
    Bytes pending, unreadable;
    std::atomic<bool> pendingFlag { false };
    juce::ValueTree copy;
    bool failurePending = false;
    juce::String failureMessage;
};

} // namespace korvel
