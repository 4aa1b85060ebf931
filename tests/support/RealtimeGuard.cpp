#include "support/RealtimeGuard.h"

#include <cstdlib>
#include <new>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define KORVEL_HAS_ASAN 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__)
 #define KORVEL_HAS_ASAN 1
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

} // namespace korvel::test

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
