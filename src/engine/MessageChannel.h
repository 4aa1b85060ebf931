#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <tuple>

namespace korvel
{

/** A channel as seen by its consumer: something to drain. */
class MessageChannelBase
{
public:
    virtual void process() = 0;
    virtual ~MessageChannelBase() = default;
};

/** Fixed-capacity, lock-free, single-producer single-consumer queue of deferred calls to
    members of one owner. `post` never allocates and never waits; a message that does not
    fit (capacity - 1 pending) is dropped and reported with false.

    Consumed payloads are not cleared: they are overwritten by the next post on the
    producer's thread, so whatever a payload owns (a weak pointer's control block) is
    released on the producer side, never on the consumer. */
template <typename Owner, int Capacity, typename... Args>
class MessageChannel : public MessageChannelBase
{
public:
    using Member = void (Owner::*) (Args...);

    explicit MessageChannel (Owner* ownerToCall) : owner (ownerToCall) {}

    bool post (Member member, Args... args)
    {
        int start1, size1, start2, size2;
        fifo.prepareToWrite (1, start1, size1, start2, size2);

        if (size1 + size2 < 1)
            return false;

        const auto index = size1 > 0 ? start1 : start2;
        calls[(size_t) index] = member;
        if constexpr (sizeof...(Args) > 0)
            payloads[(size_t) index] = std::tuple<Args...> (args...);
        fifo.finishedWrite (1);
        return true;
    }

    void process() override
    {
        const auto ready = juce::jmin (fifo.getNumReady(), Capacity);
        if (ready <= 0)
            return;

        int start1, size1, start2, size2;
        fifo.prepareToRead (ready, start1, size1, start2, size2);
        deliver (start1, size1);
        deliver (start2, size2);
        fifo.finishedRead (size1 + size2);
    }

    int getNumPending() const noexcept { return fifo.getNumReady(); }

private:
    void deliver (int start, int count)
    {
        for (int i = start; i < start + count; ++i)
        {
            auto member = calls[(size_t) i];
            if constexpr (sizeof...(Args) > 0)
                std::apply ([this, member] (auto&... a) { (owner->*member) (a...); }, payloads[(size_t) i]);
            else
                (owner->*member)();
        }
    }

    struct NoPayloads {};
    using Payloads = std::conditional_t<(sizeof...(Args) > 0), std::array<std::tuple<Args...>, (size_t) Capacity>, NoPayloads>;

    Owner* owner;
    juce::AbstractFifo fifo { Capacity };
    std::array<Member, (size_t) Capacity> calls {};
    Payloads payloads {};
};

/** Every channel of the program holds 1024 slots. */
template <typename Owner, typename... Args>
using Channel = MessageChannel<Owner, 1024, Args...>;

} // namespace korvel
