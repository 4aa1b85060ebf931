#pragma once

#include <atomic>
#include <cstddef>

namespace korvel::test
{

/** While alive on a thread, every heap allocation or release made by that thread is
    counted. Tests wrap the audio callback in it and expect no heap activity. */
class RealtimeGuard
{
public:
    RealtimeGuard();
    ~RealtimeGuard();

    RealtimeGuard (const RealtimeGuard&) = delete;
    RealtimeGuard& operator= (const RealtimeGuard&) = delete;

    /** Heap calls seen on this thread while the guard was alive. */
    int getNumHeapCalls() const noexcept { return heapCalls; }

    /** Called by the allocation hooks. */
    static void noteHeapCall() noexcept;

    /** True when the build hooks every allocation (malloc and operator new). */
    static bool hooksMalloc() noexcept;

private:
    int heapCalls = 0;
    RealtimeGuard* previous = nullptr;
};

} // namespace korvel::test
