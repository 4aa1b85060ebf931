#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace korvel
{

/** Hands objects from the message thread to the audio thread without the audio thread
    ever freeing one, waiting or taking a lock. The message thread publishes into
    `pending`; the audio thread takes it over, moving the old current object into
    `retired`, which only the message thread empties.

    Each publication travels in a box the message thread allocates, and the three places
    are plain atomic box pointers: the audio thread only exchanges pointers, and only the
    message thread deletes boxes. The audio thread takes `pending` by exchange (so a
    racing publication cannot drop it under its feet) and retires the old current box only
    while `retired` is empty. Audio-thread users of getCurrent() drop their copy before the
    next takePending(). */
template <typename T>
class PublishedSlot
{
public:
    using Pointer = std::shared_ptr<T>;

    PublishedSlot() = default;
    explicit PublishedSlot (Pointer initial) : current (new Box { initial }), latest (std::move (initial)) {}

    ~PublishedSlot()
    {
        delete pending.load();
        delete current.load();
        delete retired.load();
    }

    PublishedSlot (const PublishedSlot&) = delete;
    PublishedSlot& operator= (const PublishedSlot&) = delete;

    /** Message thread. A publication never taken over is released here. */
    void publish (Pointer object)
    {
        releaseRetired();
        {
            const std::lock_guard<std::mutex> lock (latestLock);
            latest = object;
        }
        delete pending.exchange (new Box { std::move (object) }, std::memory_order_acq_rel);
        // A takeover that happened just before the exchange retired a box; collect it now
        // so the next publication is not held back.
        releaseRetired();
    }

    /** Message thread: frees what the audio thread retired. */
    void releaseRetired() { delete retired.exchange (nullptr, std::memory_order_acq_rel); }

    /** Audio thread, once per block: makes the newest publication current. Returns true
        when something was taken over. */
    bool takePending() noexcept
    {
        if (retired.load (std::memory_order_acquire) != nullptr)
            return false;
        // Most blocks have nothing new: answer that without a read-modify-write.
        if (pending.load (std::memory_order_acquire) == nullptr)
            return false;

        auto* next = pending.exchange (nullptr, std::memory_order_acq_rel);
        if (next == nullptr)
            return false;

        retired.store (current.exchange (next, std::memory_order_acq_rel), std::memory_order_release);
        return true;
    }

    /** Audio thread: the object in use now, without touching its reference count. */
    T* getCurrentObject() const noexcept
    {
        const auto* box = current.load (std::memory_order_acquire);
        return box != nullptr ? box->object.get() : nullptr;
    }

    /** The object the audio thread uses now. */
    Pointer getCurrent() const noexcept
    {
        const auto* box = current.load (std::memory_order_acquire);
        return box != nullptr ? box->object : Pointer();
    }

    /** The newest publication, whether or not the audio thread has taken it. Any thread
        but the audio thread, which uses getCurrent(): a copy of a publication could outlive
        it there. */
    Pointer newest() const
    {
        const std::lock_guard<std::mutex> lock (latestLock);
        return latest;
    }

private:
    struct Box
    {
        Pointer object;
    };

    std::atomic<Box*> pending { nullptr }, current { nullptr }, retired { nullptr };
    // What newest() answers; the audio thread never touches it.
    mutable std::mutex latestLock;
    Pointer latest;
};

} // namespace korvel
