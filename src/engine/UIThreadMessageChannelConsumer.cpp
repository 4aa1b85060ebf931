/*
 * Calls processAll from a timer that starts with the object and is stopped before its base classes
 * are destroyed.
 */
#include "engine/UIThreadMessageChannelConsumer.h"

namespace korvel
{

UIThreadMessageChannelConsumer::UIThreadMessageChannelConsumer (void* ownerObject)
    : MessageChannelConsumer (ownerObject)
{
    startTimer (intervalMs);
}

UIThreadMessageChannelConsumer::~UIThreadMessageChannelConsumer()
{
    stopTimer();
}

void UIThreadMessageChannelConsumer::timerCallback()
{
    processAll();
}

} // namespace korvel
