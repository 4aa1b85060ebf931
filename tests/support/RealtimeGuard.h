#pragma once

#include <atomic>
#include <cstddef>

namespace korvel::test
{

/** While alive on a thread, every heap allocation or release and every mutex lock made by
    that thread is counted. Tests wrap the audio callback in it and expect neither. */
class RealtimeGuard
{
public:
    RealtimeGuard();
    ~RealtimeGuard();

    RealtimeGuard (const RealtimeGuard&) = delete;
    RealtimeGuard& operator= (const RealtimeGuard&) = delete;

    /** Heap calls seen on this thread while the guard was alive. */
    int getNumHeapCalls() const noexcept { return heapCalls; }

    /** Mutex locks and lock attempts seen on this thread while the guard was alive. */
    int getNumLockCalls() const noexcept { return lockCalls; }

    /** Neither heap nor locks. */
    bool isClean() const noexcept { return heapCalls == 0 && lockCalls == 0; }

    /** Called by the allocation hooks. */
    static void noteHeapCall() noexcept;
    /** Called by the lock hooks. */
    static void noteLockCall() noexcept;

    /** True when the build sees mutex locks (not under ThreadSanitizer, which owns them). */
    static bool hooksLocks() noexcept;

    /** True when the build hooks every allocation (malloc and operator new). */
    static bool hooksMalloc() noexcept;

private:
    int heapCalls = 0;
    int lockCalls = 0;
    RealtimeGuard* previous = nullptr;
};

} // namespace korvel::test
