/*
 * Runs InterruptibleInputStream over an in-memory source that can be made to stall, and checks
 * both its normal reading and its way out of a stuck read. The stream is given its source and a
 * callback that says whether to go on. Test and source share one block of flags: the source
 * reports through it that a read has begun or that it was destroyed, and the test holds or
 * releases reads through it. The stall test depends on order: hold first, wait for the read to
 * begin, then withdraw permission.
 */
#include "common/InterruptibleInputStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

using namespace korvel;

namespace
{
/** A stream over bytes whose reads can be held, as a stalled disk holds them, and which
    notes when it is gone. */
struct HeldStream : juce::MemoryInputStream
{
    struct Controls
    {
        // Manual reset: once signalled it stays signalled, so a release given before the source
        // starts to wait is not lost.
        juce::WaitableEvent release{true};
        std::atomic<bool> reading{false};
        std::atomic<bool> destroyed{false};
        std::atomic<bool> hold{false};
    };

    // The bytes are copied (the true below), since the stall test passes a temporary block that is
    // gone before the first read.
    HeldStream (const juce::MemoryBlock& bytes, std::shared_ptr<Controls> c)
        : juce::MemoryInputStream (bytes, true)
        , controls (std::move (c))
    {
    }
    ~HeldStream() override { controls->destroyed = true; }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        // Set before the wait, so that the test can tell a read is inside the source while it is
        // held there.
        controls->reading = true;
        if (controls->hold)
            controls->release.wait (-1);
        return juce::MemoryInputStream::read (destBuffer, maxBytesToRead);
    }

    // Shared with the test, which can therefore still read destroyed after this stream has gone.
    std::shared_ptr<Controls> controls;
};

juce::MemoryBlock countingBytes (int size)
{
    juce::MemoryBlock bytes ((size_t)size);
    for (int i = 0; i < size; ++i)
        bytes[i] = (char)(i * 7);
    return bytes;
}

bool waitFor (const std::function<bool()>& condition, double limitMs = 10000.0)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + limitMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}
} // namespace

TEST (InterruptibleInputStream, ReadsAndSeeksAsItsSource)
{
    const auto bytes = countingBytes (100000);
    auto controls = std::make_shared<HeldStream::Controls>();
    InterruptibleInputStream stream (std::make_unique<HeldStream> (bytes, controls), [] { return true; });
    juce::MemoryInputStream reference (bytes, false);

    EXPECT_EQ (stream.getTotalLength(), 100000);
    char got[3000], expected[3000];
    // The third case runs past the end: 99000 + 3000 exceeds 100000, so both streams must return
    // 1000 bytes and be exhausted.
    for (const auto& [seek, count] : {std::pair{0, 3000}, {50000, 1234}, {99000, 3000}, {10, 1}})
    {
        ASSERT_TRUE (stream.setPosition (seek));
        reference.setPosition (seek);
        const auto n = stream.read (got, count);
        ASSERT_EQ (n, reference.read (expected, count)) << seek;
        EXPECT_EQ (std::memcmp (got, expected, (size_t)n), 0) << seek;
        EXPECT_EQ (stream.getPosition(), reference.getPosition()) << seek;
        EXPECT_EQ (stream.isExhausted(), reference.isExhausted()) << seek;
    }
}

TEST (InterruptibleInputStream, AStuckReadIsGivenUpAndNeverDelaysDestruction)
{
    auto controls = std::make_shared<HeldStream::Controls>();
    controls->hold = true;
    std::atomic<bool> goOn{true};
    auto stream = std::make_unique<InterruptibleInputStream> (
        std::make_unique<HeldStream> (countingBytes (1000), controls), [&goOn] { return goOn.load(); });

    // -2 means that read has not returned yet; the expected result, 0, differs from it.
    std::atomic<int> result{-2};
    std::thread reader (
        [&]
        {
            char buffer[100];
            result = stream->read (buffer, 100);
        });
    ASSERT_TRUE (waitFor ([&] { return controls->reading.load(); }));
    goOn = false;
    const auto gaveUp = waitFor ([&] { return result != -2; });
    if (!gaveUp)
        controls->release.signal(); // lets the thread end before the test fails
    // Joined before the assertion, because leaving the test with a joinable std::thread would
    // terminate the program.
    reader.join();
    ASSERT_TRUE (gaveUp) << "the read waited for its source";
    EXPECT_EQ (result, 0);
    EXPECT_TRUE (stream->wasAbandoned());

    // Everything later fails at once, and the stream goes while its source is still stuck.
    char buffer[10];
    EXPECT_EQ (stream->read (buffer, 10), 0);
    EXPECT_FALSE (stream->setPosition (0));
    EXPECT_TRUE (stream->isExhausted());
    const auto start = juce::Time::getMillisecondCounterHiRes();
    stream.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
    EXPECT_FALSE (controls->destroyed);

    // When the read returns, its thread frees the source.
    controls->release.signal();
    EXPECT_TRUE (waitFor ([&] { return controls->destroyed.load(); }));
}
