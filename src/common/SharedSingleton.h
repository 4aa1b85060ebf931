#pragma once

#include <juce_core/juce_core.h>

namespace korvel
{

/** Holder of a per-process object that is created by its first holder and destroyed
    with its last (the look and feel, the icon loader, the paste board, the UI pool).
    Holders may come and go on any thread; the count is guarded by a spin lock. */
template <typename T>
class SharedSingleton
{
public:
    SharedSingleton()
    {
        auto& s = state();
        const juce::SpinLock::ScopedLockType sl (s.lock);
        if (s.holders++ == 0)
            s.instance.reset (new T());
        object = s.instance.get();
    }

    ~SharedSingleton()
    {
        auto& s = state();
        std::unique_ptr<T> last;
        {
            const juce::SpinLock::ScopedLockType sl (s.lock);
            if (--s.holders == 0)
                last = std::move (s.instance);
        }
        // Destroyed outside the lock: a destructor may itself take a holder of another singleton.
    }

    SharedSingleton (const SharedSingleton&) = delete;
    SharedSingleton& operator= (const SharedSingleton&) = delete;

    T& get() const noexcept { return *object; }
    T* operator->() const noexcept { return object; }
    T& operator*() const noexcept { return *object; }

    static int getNumHolders()
    {
        auto& s = state();
        const juce::SpinLock::ScopedLockType sl (s.lock);
        return s.holders;
    }

private:
    struct State
    {
        juce::SpinLock lock;
        int holders = 0;
        std::unique_ptr<T> instance;
    };

    static State& state()
    {
        static State s;
        return s;
    }

    T* object = nullptr;
};

} // namespace korvel
