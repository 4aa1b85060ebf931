#include "updates/WebStreamThread.h"
#include "updates/ScopedAction.h"

namespace korvel
{

WebStreamThread::WebStreamThread (const juce::String& threadName, juce::URL u)
    : juce::Thread (threadName), url (std::move (u))
{
}

WebStreamThread::~WebStreamThread()
{
    // Derived classes have stopped the thread already: it must not run into their parts.
    jassert (! isThreadRunning());
    cancelPendingUpdate();
}

void WebStreamThread::stop()
{
    signalThreadShouldExit();
    {
        const juce::ScopedLock lock (streamLock);
        if (activeStream != nullptr)
            activeStream->cancel();
    }
    // A cancelled stream gives up within one of its socket waits (about a second at most).
    // Waiting for that, rather than killing the thread after a time-out, leaves neither the
    // stream nor a held lock behind.
    waitForThreadToExit (-1);
    cancelPendingUpdate();
}

void WebStreamThread::run()
{
    const ScopedAction reportEnd ([this] { triggerAsyncUpdate(); });
    juce::WebInputStream stream (url, false);
    prepare (stream);
    {
        const juce::ScopedLock lock (streamLock);
        if (threadShouldExit())
            return;
        activeStream = &stream;
    }
    transfer (stream);
    const juce::ScopedLock lock (streamLock);
    activeStream = nullptr;
}

} // namespace korvel
