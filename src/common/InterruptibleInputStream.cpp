#include "common/InterruptibleInputStream.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

namespace korvel
{

namespace
{
/** How long a caller waits between asking whether to go on. */
constexpr auto waitSlice = std::chrono::milliseconds (20);
} // namespace

/** What the caller and the stream's thread share; the thread keeps it alive for as long
    as it runs, so a read that returns after the stream is gone writes into it, not into
    freed memory. */
struct InterruptibleInputStream::Shared
{
    enum class Request
    {
        none,
        read,
        seek
    };

    std::mutex lock;
    std::condition_variable changed;
    std::unique_ptr<juce::InputStream> source;
    juce::HeapBlock<char> scratch;
    size_t scratchSize = 0;
    Request request = Request::none;
    int bytesToRead = 0;
    juce::int64 seekTo = 0;
    bool busy = false;
    bool quit = false;
    // Results of the last request.
    int bytesRead = 0;
    bool seeked = false;
    juce::int64 position = 0;
    bool exhausted = false;

    void serve()
    {
        std::unique_lock<std::mutex> held (lock);
        for (;;)
        {
            changed.wait (held, [this] { return request != Request::none || quit; });
            if (request == Request::none)
                return;
            const auto what = std::exchange (request, Request::none);
            held.unlock();
            // The source is used here only, while busy is set; the caller touches it only
            // when no request runs.
            int readCount = 0;
            bool seekDone = false;
            if (what == Request::read)
                readCount = source->read (scratch.get(), bytesToRead);
            else
                seekDone = source->setPosition (seekTo);
            const auto newPosition = source->getPosition();
            const auto newExhausted = source->isExhausted();
            held.lock();
            bytesRead = readCount;
            seeked = seekDone;
            position = newPosition;
            exhausted = newExhausted;
            busy = false;
            changed.notify_all();
        }
    }
};

InterruptibleInputStream::InterruptibleInputStream (std::unique_ptr<juce::InputStream> source,
                                                    std::function<bool()> shouldGoOn)
    : shared (std::make_shared<Shared>())
    , keepGoing (std::move (shouldGoOn))
{
    jassert (source != nullptr);
    totalLength = source->getTotalLength();
    position = source->getPosition();
    exhausted = source->isExhausted();
    shared->source = std::move (source);
    worker = std::thread ([keep = shared] { keep->serve(); });
}

InterruptibleInputStream::~InterruptibleInputStream()
{
    {
        const std::lock_guard<std::mutex> held (shared->lock);
        shared->quit = true;
        shared->changed.notify_all();
    }
    // A thread stuck in a read ends by itself when the read returns.
    if (abandoned)
        worker.detach();
    else
        worker.join();
}

bool InterruptibleInputStream::run (int bytesToRead, juce::int64 seekTo)
{
    if (abandoned)
        return false;

    std::unique_lock<std::mutex> held (shared->lock);
    if (bytesToRead > 0)
    {
        if (shared->scratchSize < (size_t)bytesToRead)
        {
            shared->scratch.malloc ((size_t)bytesToRead);
            shared->scratchSize = (size_t)bytesToRead;
        }
        shared->request = Shared::Request::read;
        shared->bytesToRead = bytesToRead;
    }
    else
    {
        shared->request = Shared::Request::seek;
        shared->seekTo = seekTo;
    }
    shared->busy = true;
    shared->changed.notify_all();

    while (!shared->changed.wait_for (held, waitSlice, [this] { return !shared->busy; }))
    {
        if (keepGoing != nullptr && !keepGoing())
        {
            abandoned = true;
            return false;
        }
    }
    position = shared->position;
    exhausted = shared->exhausted;
    return true;
}

bool InterruptibleInputStream::isExhausted() { return abandoned || exhausted; }

int InterruptibleInputStream::read (void* destBuffer, int maxBytesToRead)
{
    if (maxBytesToRead <= 0 || !run (maxBytesToRead, 0))
        return 0;
    const auto count = shared->bytesRead;
    if (count > 0)
        std::memcpy (destBuffer, shared->scratch.get(), (size_t)count);
    return count;
}

bool InterruptibleInputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition == position && !abandoned)
        return true;
    return run (0, newPosition) && shared->seeked;
}

} // namespace korvel
