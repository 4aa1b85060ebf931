#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <thread>

namespace korvel
{

/** A stream whose reads and seeks run on a thread of its own, so that the thread using it
    can give up on one that does not return (a stalled disk or network file system): it
    waits in short slices, asks `keepGoing` between them, and once that says no, the call
    fails and every later call fails at once without touching the source. Destroying the
    stream never waits for a stuck read: its thread then ends, and frees the source, when
    the read returns. */
class InterruptibleInputStream : public juce::InputStream
{
public:
    InterruptibleInputStream (std::unique_ptr<juce::InputStream> source, std::function<bool()> keepGoing);
    ~InterruptibleInputStream() override;

    /** True once a call was given up: the stream reads nothing from then on. */
    bool wasAbandoned() const noexcept { return abandoned; }

    juce::int64 getTotalLength() override { return totalLength; }
    juce::int64 getPosition() override { return position; }
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    bool setPosition (juce::int64 newPosition) override;

private:
    struct Shared;

    /** Hands a request to the thread and waits for it, or gives up; false when given up. */
    bool run (int bytesToRead, juce::int64 seekTo);

    std::shared_ptr<Shared> shared;
    std::thread worker;
    std::function<bool()> keepGoing;
    juce::int64 totalLength = -1;
    juce::int64 position = 0;
    bool exhausted = false;
    bool abandoned = false;

    JUCE_DECLARE_NON_COPYABLE (InterruptibleInputStream)
};

} // namespace korvel
