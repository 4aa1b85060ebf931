#include "support/RealtimeGuard.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>
#include <pthread.h>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define KORVEL_HAS_ASAN 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__)
 #define KORVEL_HAS_ASAN 1
#endif
#if defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define KORVEL_HAS_TSAN 1
 #endif
#endif
#if defined(__SANITIZE_THREAD__)
 #define KORVEL_HAS_TSAN 1
#endif

namespace korvel::test
{

namespace
{
thread_local RealtimeGuard* activeGuard = nullptr;
thread_local int insideHook = 0;
} // namespace

RealtimeGuard::RealtimeGuard() : previous (activeGuard)
{
    activeGuard = this;
}

RealtimeGuard::~RealtimeGuard()
{
    activeGuard = previous;
}

void RealtimeGuard::noteHeapCall() noexcept
{
    if (activeGuard != nullptr && insideHook == 0)
        ++activeGuard->heapCalls;
}

void RealtimeGuard::noteLockCall() noexcept
{
    if (activeGuard != nullptr && insideHook == 0)
    {
        ++activeGuard->lockCalls;
        if (std::getenv ("KORVEL_GUARD_TRACE") != nullptr)
        {
            ++insideHook;
            void* frames[40];
            const auto n = backtrace (frames, 40);
            backtrace_symbols_fd (frames, n, 2);
            write (2, "----\n", 5);
            --insideHook;
        }
    }
}

} // namespace korvel::test

#if KORVEL_HAS_TSAN
// ThreadSanitizer intercepts the lock calls itself and must keep seeing them.
bool korvel::test::RealtimeGuard::hooksLocks() noexcept { return false; }
#else
// The executable's definitions come first for every library (the tests link with
// --export-dynamic), so the framework's critical sections, std::mutex and the standard
// library's own mutexes all pass through here. The real functions are looked up without
// a function-local static, whose guard could itself take a lock.
namespace
{
template <typename Function>
Function realFunction (std::atomic<Function>& cache, const char* name) noexcept
{
    auto function = cache.load (std::memory_order_acquire);
    if (function == nullptr)
    {
        function = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        cache.store (function, std::memory_order_release);
    }
    return function;
}

using MutexCall = int (*) (pthread_mutex_t*);
using TimedMutexCall = int (*) (pthread_mutex_t*, const struct timespec*);
std::atomic<MutexCall> realLock { nullptr }, realTryLock { nullptr };
std::atomic<TimedMutexCall> realTimedLock { nullptr };
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    korvel::test::RealtimeGuard::noteLockCall();
    return realFunction (realLock, "pthread_mutex_lock") (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    korvel::test::RealtimeGuard::noteLockCall();
    return realFunction (realTryLock, "pthread_mutex_trylock") (mutex);
}

extern "C" int pthread_mutex_timedlock (pthread_mutex_t* mutex, const struct timespec* limit)
{
    korvel::test::RealtimeGuard::noteLockCall();
    return realFunction (realTimedLock, "pthread_mutex_timedlock") (mutex, limit);
}

bool korvel::test::RealtimeGuard::hooksLocks() noexcept { return true; }
#endif

#if KORVEL_HAS_ASAN
// AddressSanitizer calls these for every malloc, free, new and delete.
extern "C" void __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));

namespace
{
void onMalloc (const volatile void*, size_t) { korvel::test::RealtimeGuard::noteHeapCall(); }
void onFree (const volatile void* p)
{
    if (p != nullptr)
        korvel::test::RealtimeGuard::noteHeapCall();
}

struct HookInstaller
{
    HookInstaller() { __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree); }
} hookInstaller;
} // namespace

bool korvel::test::RealtimeGuard::hooksMalloc() noexcept { return true; }

#else
// Without the sanitizer runtime, operator new and delete are replaced; plain malloc from
// framework code goes unseen in such builds.
void* operator new (std::size_t size)
{
    korvel::test::RealtimeGuard::noteHeapCall();
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size) { return operator new (size); }
void operator delete (void* p) noexcept
{
    if (p != nullptr)
        korvel::test::RealtimeGuard::noteHeapCall();
    std::free (p);
}
void operator delete[] (void* p) noexcept { operator delete (p); }
void operator delete (void* p, std::size_t) noexcept { operator delete (p); }
void operator delete[] (void* p, std::size_t) noexcept { operator delete (p); }

bool korvel::test::RealtimeGuard::hooksMalloc() noexcept { return false; }
#endif
