#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

#if JUCE_INTEL
#include <xmmintrin.h>
#endif

namespace korvel
{

/** Flush-to-zero and denormals-are-zero for as long as it lives, as the framework's
    ScopedNoDenormals, except that the floating-point control register is only written
    when those modes are not on already: a host whose audio thread runs with them pays one
    register read per block instead of a write on entry and another on exit. Whatever the
    mode was, it is the same again after the scope; the sticky exception flags that the
    work inside raised may stay raised. */
class DenormalGuard
{
public:
    DenormalGuard() noexcept
        : previous (readControl())
    {
        if (!alreadyOn())
            writeControl (previous | flushModes);
    }

    ~DenormalGuard()
    {
        if (!alreadyOn())
            writeControl (previous);
    }

    DenormalGuard (const DenormalGuard&) = delete;
    DenormalGuard& operator= (const DenormalGuard&) = delete;

#if JUCE_INTEL
    /** The control-register bits that flush denormal inputs and results to zero. */
    static constexpr std::uintptr_t flushModes = 0x8040; // MXCSR FTZ and DAZ
    /** Bits of the register that report rather than choose a mode. */
    static constexpr std::uintptr_t statusFlags = 0x3F;
    static std::uintptr_t readControl() noexcept { return _mm_getcsr(); }
    static void writeControl (std::uintptr_t value) noexcept { _mm_setcsr ((unsigned int)value); }
#elif JUCE_ARM && JUCE_64BIT
    static constexpr std::uintptr_t flushModes = std::uintptr_t (1) << 24; // FPCR FZ
    static constexpr std::uintptr_t statusFlags = 0;                       // in FPSR
    static std::uintptr_t readControl() noexcept
    {
        std::uintptr_t value;
        asm volatile("mrs %0, fpcr" : "=r"(value));
        return value;
    }
    static void writeControl (std::uintptr_t value) noexcept { asm volatile("msr fpcr, %0" : : "r"(value)); }
#else
    static constexpr std::uintptr_t flushModes = 0;
    static constexpr std::uintptr_t statusFlags = 0;
    static std::uintptr_t readControl() noexcept { return 0; }
    static void writeControl (std::uintptr_t) noexcept {}
#endif

private:
    bool alreadyOn() const noexcept { return (previous & flushModes) == flushModes; }

    const std::uintptr_t previous;
};

} // namespace korvel
