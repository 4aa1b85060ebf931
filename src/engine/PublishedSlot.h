#pragma once

#include <atomic>
#include <memory>

namespace korvel
{

/** Hands objects from the message thread to the audio thread without the audio thread
    ever freeing one. The message thread publishes into `pending`; the audio thread takes
    it over, moving the old current object into `retired`, which only the message thread
    empties.

    The audio thread never holds the last reference to anything: it takes `pending` by
    exchange (so a racing publication cannot drop it under its feet), and moves the old
    current object into `retired` only while the message thread has emptied it, which a
    flag tells without copying the pointer. Audio-thread users of getCurrent() drop their
    copy before the next takePending(). */
template <typename T>
class PublishedSlot
{
public:
    using Pointer = std::shared_ptr<T>;

    PublishedSlot() = default;
    explicit PublishedSlot (Pointer initial) : current (std::move (initial)) {}

    PublishedSlot (const PublishedSlot&) = delete;
    PublishedSlot& operator= (const PublishedSlot&) = delete;

    /** Message thread. A publication never taken over is released here. */
    void publish (Pointer object)
    {
        releaseRetired();
        auto unused = std::atomic_exchange (&pending, std::move (object));
        hasPending.store (true, std::memory_order_release);
        // A takeover that happened just before the exchange retired an object; collect it
        // now so the next publication is not held back.
        releaseRetired();
    }

    /** Message thread: frees what the audio thread retired. */
    void releaseRetired()
    {
        if (retiredFull.load (std::memory_order_acquire))
        {
            std::atomic_store (&retired, Pointer());
            retiredFull.store (false, std::memory_order_release);
        }
    }

    /** Audio thread, once per block: makes the newest publication current. Returns true
        when something was taken over. */
    bool takePending() noexcept
    {
        if (retiredFull.load (std::memory_order_acquire))
            return false;
        // Most blocks have nothing new: answer that without touching the shared pointers.
        if (! hasPending.exchange (false, std::memory_order_acq_rel))
            return false;

        auto next = std::atomic_exchange (&pending, Pointer());
        if (next == nullptr)
            return false;

        auto old = std::atomic_exchange (&current, std::move (next));
        std::atomic_store (&retired, std::move (old)); // retired is empty: nothing is released here
        retiredFull.store (true, std::memory_order_release);
        return true;
    }

    /** The object the audio thread uses now. */
    Pointer getCurrent() const noexcept { return std::atomic_load (&current); }

    /** The newest object, pending or current. Message thread: the audio thread uses
        getCurrent(), since a copy of `pending` could outlive its publication. */
    Pointer newest() const noexcept
    {
        auto p = std::atomic_load (&pending);
        return p != nullptr ? p : std::atomic_load (&current);
    }

private:
    Pointer pending, current, retired;
    std::atomic<bool> retiredFull { false }, hasPending { false };
};

} // namespace korvel
