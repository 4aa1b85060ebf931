#pragma once

#include "engine/MessageChannel.h"

#include <vector>

namespace korvel
{

/** Drains a set of channels on one thread. Channels may be added and removed from any
    thread, including from inside a message being delivered: such a removal takes effect
    when the channel being drained returns. */
class MessageChannelConsumer
{
public:
    explicit MessageChannelConsumer (void* ownerObject = nullptr) : owner (ownerObject) {}
    virtual ~MessageChannelConsumer() = default;

    void add (MessageChannelBase* channel);
    void remove (MessageChannelBase* channel);
    void processAll();

    bool contains (const MessageChannelBase* channel) const;
    void* getOwner() const noexcept { return owner; }

private:
    void unlink (MessageChannelBase* channel);

    void* owner;
    juce::CriticalSection lock;
    std::vector<MessageChannelBase*> channels; // newest first
    std::vector<std::vector<MessageChannelBase*>> removals;
};

} // namespace korvel
