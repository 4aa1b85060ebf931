/*
 * Checks the queue that carries member function calls between threads, the consumer that drains
 * several such queues, and the deleter that uses them to move destruction to the message thread. A
 * posted call waits in its channel with its argument and runs on whichever thread drains it.
 * Target records the calls it receives, and Tracked counts live objects and notes where the latest
 * one died. Two of the deleter tests register Owner's channels with a consumer, drop the last
 * references on other threads and then run the message loop, which is where the deletes take
 * place.
 */
#include "engine/DeferredDeleter.h"
#include "engine/UIThreadMessageChannelConsumer.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

using namespace korvel;

namespace
{
struct Target
{
    std::vector<int> received;
    // Shared by several targets when set, so that the order between their channels becomes
    // visible.
    std::vector<juce::String>* order = nullptr;
    juce::String name;
    std::function<void()> onFirst;

    void take (int v)
    {
        received.push_back (v);
        if (order != nullptr)
            order->push_back (name);
        // std::exchange empties the member before the call, so the hook runs for the first message
        // only.
        if (onFirst)
            std::exchange (onFirst, nullptr)();
    }
    // Records -1, a value that no test posts to take().
    void ping() { received.push_back (-1); }
};
} // namespace

TEST (MessageChannel, FullChannelDropsNewMessages)
{
    Target t;
    Channel<Target, int> channel (&t);
    // Messages 0 to 1022 fill the channel. The next is refused with false, and none of the waiting
    // ones is overwritten.
    for (int i = 0; i < 1023; ++i)
        ASSERT_TRUE (channel.post (&Target::take, i));
    EXPECT_FALSE (channel.post (&Target::take, 1023));

    channel.process();
    ASSERT_EQ (t.received.size(), 1023u);
    EXPECT_EQ (t.received.front(), 0);
    EXPECT_EQ (t.received.back(), 1022);

    // A drained message must not be delivered a second time.
    channel.process();
    EXPECT_EQ (t.received.size(), 1023u);
    EXPECT_TRUE (channel.post (&Target::take, 5)); // room again once drained
}

TEST (MessageChannel, DeliversInPostingOrderAcrossWrapAround)
{
    Target t;
    Channel<Target, int> channel (&t);
    Channel<Target> pings (&t);
    int next = 0;
    // Each round of 700 fits in the channel, but 3500 in all pass its capacity of 1023 several
    // times over, so its storage has to be reused.
    for (int round = 0; round < 5; ++round)
    {
        for (int i = 0; i < 700; ++i)
            ASSERT_TRUE (channel.post (&Target::take, next++));
        channel.process();
    }
    ASSERT_EQ (t.received.size(), 3500u);
    for (int i = 0; i < 3500; ++i)
        ASSERT_EQ (t.received[(size_t) i], i);

    pings.post (&Target::ping);
    pings.process();
    EXPECT_EQ (t.received.back(), -1);
}

TEST (MessageChannel, OneProducerOneConsumerLoseNothingBelowCapacity)
{
    Target t;
    Channel<Target, int> channel (&t);
    std::atomic<bool> done { false };
    std::thread producer ([&] {
        // A full channel refuses the message, so the producer retries the same number until the
        // consumer has made room; skipping it would leave a gap.
        for (int i = 0; i < 100000; ++i)
            while (! channel.post (&Target::take, i))
                std::this_thread::yield();
        done = true;
    });
    // The order of the two tests matters: once `done` is seen nothing more is posted, so an empty
    // channel then really means the end. Checked the other way round, a last message could slip in
    // between.
    while (! done || channel.getNumPending() > 0)
        channel.process();
    producer.join();
    ASSERT_EQ (t.received.size(), 100000u);
    for (int i = 0; i < 100000; ++i)
        ASSERT_EQ (t.received[(size_t) i], i);
}

TEST (MessageChannelConsumer, DrainsNewestChannelFirst)
{
    std::vector<juce::String> order;
    Target a, b;
    a.order = b.order = &order;
    a.name = "A", b.name = "B";
    Channel<Target, int> ca (&a), cb (&b);
    MessageChannelConsumer consumer;
    consumer.add (&ca);
    consumer.add (&cb);
    // Channel A gets its message first, so the expected B, A can come only from the order in which
    // the channels were added.
    ca.post (&Target::take, 1);
    cb.post (&Target::take, 2);

    consumer.processAll();
    EXPECT_EQ (order, (std::vector<juce::String> { "B", "A" }));
}

TEST (MessageChannelConsumer, HandlerMayRemoveItsOwnChannel)
{
    Target a, b;
    Channel<Target, int> ca (&a), cb (&b);
    MessageChannelConsumer consumer;
    consumer.add (&ca);
    consumer.add (&cb); // drained first
    b.onFirst = [&] { consumer.remove (&cb); };
    cb.post (&Target::take, 1);
    cb.post (&Target::take, 2);
    ca.post (&Target::take, 3);

    consumer.processAll();
    EXPECT_EQ (b.received, (std::vector<int> { 1, 2 })); // the running drain finishes
    EXPECT_EQ (a.received, (std::vector<int> { 3 }));
    EXPECT_FALSE (consumer.contains (&cb));

    // The post reaches a channel the consumer no longer knows, so the message stays undelivered.
    cb.post (&Target::take, 4);
    consumer.processAll();
    EXPECT_EQ (b.received.size(), 2u);
}

TEST (MessageChannelConsumer, HandlerMayRemoveALaterChannel)
{
    Target a, b;
    Channel<Target, int> ca (&a), cb (&b);
    MessageChannelConsumer consumer;
    consumer.add (&ca);
    consumer.add (&cb);
    // `ca` was added first and is drained last, so it is removed while its turn is still to come
    // and its waiting message is never delivered.
    b.onFirst = [&] { consumer.remove (&ca); };
    cb.post (&Target::take, 1);
    ca.post (&Target::take, 2);

    consumer.processAll();
    EXPECT_TRUE (a.received.empty());
    EXPECT_FALSE (consumer.contains (&ca));
}

namespace
{
struct Tracked
{
    // The counter is shared by the tests in this program, so each one has to leave it at zero for
    // the next. It is atomic because objects die on several threads.
    static inline std::atomic<int> alive { 0 };
    static inline std::atomic<bool> deletedOnMessageThread { false };
    Tracked() { ++alive; }
    ~Tracked()
    {
        --alive;
        // Holds the result for the latest destruction alone; earlier ones are overwritten.
        deletedOnMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    }
};

struct Owner
{
    Channel<Owner, Tracked*> deletions { this }, otherDeletions { this };
    std::mutex otherLock;
    // Runs when a channel is drained, and so on the draining thread.
    void deleteObject (Tracked* t) { delete t; }

    // The deleter points to this object's channels and lock, so the Owner must outlive the shared
    // pointers made with it.
    DeferredDeleter<Tracked, Owner> deleter()
    {
        return { { &deletions, &otherDeletions, &otherLock }, &Owner::deleteObject };
    }
};
} // namespace

TEST (DeferredDeleter, LastOwnerOnAnotherThreadDeletesOnMessageThread)
{
    Owner owner;
    UIThreadMessageChannelConsumer consumer;
    consumer.add (&owner.deletions);
    consumer.add (&owner.otherDeletions);

    std::shared_ptr<Tracked> shared (new Tracked(), owner.deleter());
    // Moving the pointer in leaves the thread with the sole reference, so reset() is certain to
    // invoke the deleter there.
    std::thread audio ([s = std::move (shared)]() mutable {
        const AudioThreadScope audioThread;
        test::RealtimeGuard guard;
        s.reset();
        // Letting go on the audio thread must not take a lock, not even `otherLock`.
        EXPECT_EQ (guard.getNumLockCalls(), 0);
    });
    audio.join();

    // The object is still alive after the thread has ended, because its deletion is waiting for
    // the message loop.
    EXPECT_EQ (Tracked::alive, 1);
    EXPECT_TRUE (test::runMessageLoopUntil ([] { return Tracked::alive == 0; }, 2000));
    EXPECT_TRUE (Tracked::deletedOnMessageThread);
    consumer.remove (&owner.deletions);
    consumer.remove (&owner.otherDeletions);
}

TEST (DeferredDeleter, HostThreadsAndTheAudioThreadLetGoTogether)
{
    Owner owner;
    UIThreadMessageChannelConsumer consumer;
    consumer.add (&owner.deletions);
    consumer.add (&owner.otherDeletions);

    // Each thread drops the last reference to its own share of the objects at once.
    constexpr int perThread = 200;
    std::vector<std::vector<std::shared_ptr<Tracked>>> shares (4);
    for (auto& share : shares)
        for (int i = 0; i < perThread; ++i)
            share.emplace_back (new Tracked(), owner.deleter());

    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;
    for (size_t t = 0; t < shares.size(); ++t)
        threads.emplace_back ([&, t] {
            // Thread 0 plays the audio thread; the other three act as host threads and compete
            // with one another.
            const bool audio = t == 0;
            ++ready;
            // Holds each thread until all four have started, so that the releases overlap.
            while (ready < (int) shares.size())
                std::this_thread::yield();
            if (audio)
            {
                const AudioThreadScope audioThread;
                shares[t].clear();
            }
            else
            {
                shares[t].clear();
            }
        });
    for (auto& thread : threads)
        thread.join();

    EXPECT_TRUE (test::runMessageLoopUntil ([] { return Tracked::alive == 0; }, 5000)) << Tracked::alive;
    EXPECT_TRUE (Tracked::deletedOnMessageThread);
    consumer.remove (&owner.deletions);
    consumer.remove (&owner.otherDeletions);
}

TEST (DeferredDeleter, MessageThreadOrMissingChannelDeletesAtOnce)
{
    Owner owner;
    {
        // The test runs on the message thread, so the object dies at the closing brace without the
        // loop being run.
        std::shared_ptr<Tracked> s (new Tracked(), owner.deleter());
    }
    EXPECT_EQ (Tracked::alive, 0);

    // A default-constructed deleter has no channel to post to, so the other thread deletes the
    // object itself.
    std::shared_ptr<Tracked> s (new Tracked(), DeferredDeleter<Tracked, Owner>());
    std::thread other ([s = std::move (s)]() mutable { s.reset(); });
    other.join();
    EXPECT_EQ (Tracked::alive, 0);
}
