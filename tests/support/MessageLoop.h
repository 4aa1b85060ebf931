#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace korvel::test
{

/** Runs the message loop until the condition holds or the limit passes; true when it held. */
inline bool runMessageLoopUntil (const std::function<bool()>& condition, int limitMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

/** Runs the message loop for a fixed time, for checks that something does not happen. */
inline void runMessageLoopFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

} // namespace korvel::test
