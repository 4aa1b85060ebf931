#pragma once

#include "engine/MessageChannel.h"

#include <juce_events/juce_events.h>

namespace korvel
{

/** Deleter for objects shared between the message thread and the audio thread: the last
    owner letting go on the message thread deletes at once; on any other thread the raw
    pointer is posted to a channel whose handler deletes it on the message thread. When
    that channel is full the object stays allocated, which is the lesser evil on an audio
    thread. Without a channel the object is deleted at once. */
template <typename T, typename Owner>
class DeferredDeleter
{
public:
    using DeletionChannel = Channel<Owner, T*>;
    using Handler = typename DeletionChannel::Member;

    DeferredDeleter() = default;
    DeferredDeleter (DeletionChannel* channelToUse, Handler handlerToCall)
        : channel (channelToUse), handler (handlerToCall) {}

    void operator() (T* object) const
    {
        if (object == nullptr)
            return;

        if (channel == nullptr || juce::MessageManager::existsAndIsCurrentThread())
        {
            delete object;
            return;
        }

        channel->post (handler, object);
    }

private:
    DeletionChannel* channel = nullptr;
    Handler handler = nullptr;
};

} // namespace korvel
