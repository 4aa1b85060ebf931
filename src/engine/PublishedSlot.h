#pragma once

#include <atomic>
#include <memory>

namespace korvel
{

/** Hands objects from the message thread to the audio thread without the audio thread
    ever freeing one. The message thread publishes into `pending`; the audio thread takes
    it over, moving the old current object into `retired`, which only the message thread
    empties (on its next publication or through releaseRetired()).

    The audio thread takes over only while `retired` is empty, and clears `pending` only
    if it still holds what it took; so an object whose last reference it could drop is
    never released on that thread, even when publications race with a takeover. */
template <typename T>
class PublishedSlot
{
public:
    using Pointer = std::shared_ptr<T>;

    PublishedSlot() = default;
    explicit PublishedSlot (Pointer initial) { std::atomic_store (&current, std::move (initial)); }

    PublishedSlot (const PublishedSlot&) = delete;
    PublishedSlot& operator= (const PublishedSlot&) = delete;

    /** Message thread. */
    void publish (Pointer object)
    {
        releaseRetired();
        // The previous pending object, if never taken over, is released here.
        std::atomic_store (&pending, std::move (object));
    }

    /** Message thread: frees what the audio thread retired. */
    void releaseRetired() { std::atomic_store (&retired, Pointer()); }

    /** Audio thread, once per block: makes the newest publication current. Returns true
        when something was taken over. */
    bool takePending() noexcept
    {
        auto next = std::atomic_load (&pending);
        if (next == nullptr)
            return false;

        Pointer empty;
        auto old = std::atomic_load (&current);
        if (! std::atomic_compare_exchange_strong (&retired, &empty, old))
            return false; // the message thread has not collected the last one yet

        std::atomic_store (&current, next);
        auto expected = next;
        std::atomic_compare_exchange_strong (&pending, &expected, Pointer());
        // `next`, `old` and `expected` all still have owners elsewhere (current, retired,
        // or a newer pending), so leaving this scope frees nothing.
        return true;
    }

    /** The object the audio thread uses now. */
    Pointer getCurrent() const noexcept { return std::atomic_load (&current); }

    /** Either thread: the newest object, pending or current. */
    Pointer newest() const noexcept
    {
        auto p = std::atomic_load (&pending);
        return p != nullptr ? p : std::atomic_load (&current);
    }

private:
    Pointer pending, current, retired;
};

} // namespace korvel
