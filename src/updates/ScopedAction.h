#pragma once

#include "common/Object.h"

#include <functional>

namespace korvel
{

/** Runs one action when it goes out of scope, on every path out of a function. */
class ScopedAction : public Object
{
public:
    explicit ScopedAction (std::function<void()> a) : action (std::move (a)) {}
    ~ScopedAction() override
    {
        if (action)
            action();
    }

    juce::String getClassName() const override { return "ScopedAction"; }

private:
    std::function<void()> action;

    JUCE_DECLARE_NON_COPYABLE (ScopedAction)
};

} // namespace korvel
