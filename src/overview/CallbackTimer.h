#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace korvel
{

/** A timer that calls a function, so that one component can own several timers of its own.
    The function runs on the message thread; destroying the timer stops it. */
class CallbackTimer : private juce::Timer
{
public:
    explicit CallbackTimer (std::function<void ()> callback)
        : onTimer (std::move (callback))
    {
    }
    ~CallbackTimer () override { stopTimer (); }

    void start (int milliseconds) { startTimer (milliseconds); }
    void stop () { stopTimer (); }
    bool isRunning () const noexcept { return isTimerRunning (); }

private:
    void timerCallback () override { onTimer (); }

    std::function<void ()> onTimer;
};

} // namespace korvel
