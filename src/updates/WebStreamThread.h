#pragma once

#include "common/Object.h"

#include <juce_events/juce_events.h>

namespace korvel
{

/** A thread that opens one address as a network stream and works on it, then reports its
    end on the message thread (`handleAsyncUpdate`), however it ended. Stopping breaks off
    a connection or read in progress and waits until the thread has ended: the thread is
    never killed, so nothing it owns is left behind. Derived classes call `stop` in their
    destructors. */
class WebStreamThread : public juce::Thread, public juce::AsyncUpdater, public Object
{
public:
    WebStreamThread (const juce::String& threadName, juce::URL);
    ~WebStreamThread() override;

    /** Ends the work, cancelling the stream, and waits for the thread; drops the report of
        its end when it has not been delivered yet. */
    void stop();

    void run() final;

protected:
    /** Sets up the stream before it connects (time-outs, headers). */
    virtual void prepare (juce::WebInputStream&) {}
    /** Connects and reads; `threadShouldExit` tells when to give up. */
    virtual void transfer (juce::WebInputStream&) = 0;

    const juce::URL url;

private:
    juce::CriticalSection streamLock;
    juce::WebInputStream* activeStream = nullptr;
};

} // namespace korvel
