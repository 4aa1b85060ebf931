/*
 * Keeps a list of channels and drains them in turn on the thread that calls processAll. One
 * re-entrant lock guards the list and is held through the whole drain, so add and remove from
 * other threads wait until it ends, while calls made by a delivered message get through. The
 * removals stack tells remove whether a drain is running.
 */
#include "engine/MessageChannelConsumer.h"

#include <algorithm>

namespace korvel
{

void MessageChannelConsumer::add (MessageChannelBase* channel)
{
    const juce::ScopedLock sl (lock);
    // A channel added during a drain is absent from that drain's snapshot and gets its first turn
    // in the next one.
    channels.insert (channels.begin(), channel);
}

void MessageChannelConsumer::remove (MessageChannelBase* channel)
{
    const juce::ScopedLock sl (lock);
    if (! removals.empty())
        removals.back().push_back (channel);
    else
        unlink (channel);
}

bool MessageChannelConsumer::contains (const MessageChannelBase* channel) const
{
    const juce::ScopedLock sl (lock);
    return std::find (channels.begin(), channels.end(), channel) != channels.end();
}

void MessageChannelConsumer::unlink (MessageChannelBase* channel)
{
    channels.erase (std::remove (channels.begin(), channels.end(), channel), channels.end());
}

void MessageChannelConsumer::processAll()
{
    const juce::ScopedLock sl (lock);

    // Channels removed during the drain are only marked; the walk uses a snapshot and
    // skips anything removed meanwhile, so a channel is never drained after removal.
    const auto snapshot = channels;
    std::vector<MessageChannelBase*> removedSoFar;

    for (auto* channel : snapshot)
    {
        if (std::find (removedSoFar.begin(), removedSoFar.end(), channel) != removedSoFar.end())
            continue;

        // This entry makes remove defer instead of unlinking while the channel runs.
        removals.emplace_back();
        channel->process();
        const auto gone = std::move (removals.back());
        removals.pop_back();

        for (auto* g : gone)
        {
            unlink (g);
            removedSoFar.push_back (g);
        }
    }
}

} // namespace korvel
