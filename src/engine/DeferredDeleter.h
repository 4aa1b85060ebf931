#pragma once

#include "engine/AudioThreadScope.h"
#include "engine/MessageChannel.h"

#include <juce_events/juce_events.h>

#include <mutex>

namespace korvel
{

/** Deleter for objects shared between the message thread and the audio thread: the last
    owner letting go on the message thread deletes at once; on the audio thread the raw
    pointer is posted to a channel whose handler deletes it on the message thread; on any
    other thread (a host thread that held the last reference) it is posted, under a lock
    only such threads take, to a second channel, so that each channel keeps one producer
    at a time. When a channel is full the object stays allocated, which is the lesser evil
    on an audio thread. Without channels the object is deleted at once. */
template <typename T, typename Owner>
class DeferredDeleter
{
public:
    using DeletionChannel = Channel<Owner, T*>;
    using Handler = typename DeletionChannel::Member;

    /** The audio thread's channel, and the channel other threads share with its lock. */
    struct Channels
    {
        DeletionChannel* audio = nullptr;
        DeletionChannel* others = nullptr;
        std::mutex* othersLock = nullptr;
    };

    DeferredDeleter() = default;
    DeferredDeleter (Channels channelsToUse, Handler handlerToCall) : channels (channelsToUse), handler (handlerToCall) {}

    void operator() (T* object) const
    {
        if (object == nullptr)
            return;

        if (channels.audio == nullptr)
        {
            delete object;
            return;
        }

        // Checked first: asking the message manager takes its lock.
        if (AudioThreadScope::isActive())
        {
            channels.audio->post (handler, object);
            return;
        }

        if (juce::MessageManager::existsAndIsCurrentThread() || channels.others == nullptr)
        {
            delete object;
            return;
        }

        const std::lock_guard<std::mutex> lock (*channels.othersLock);
        channels.others->post (handler, object);
    }

private:
    Channels channels;
    Handler handler = nullptr;
};

} // namespace korvel
