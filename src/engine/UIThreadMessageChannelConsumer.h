#pragma once

#include "common/Object.h"
#include "engine/MessageChannelConsumer.h"

#include <juce_events/juce_events.h>

namespace korvel
{

/** Drains the channels whose calls must run on the message thread, every 16 ms. */
class UIThreadMessageChannelConsumer : public Object,
                                       public MessageChannelConsumer,
                                       private juce::Timer
{
public:
    static constexpr int intervalMs = 16;

    explicit UIThreadMessageChannelConsumer (void* ownerObject = nullptr);
    ~UIThreadMessageChannelConsumer() override;

    juce::String getClassName() const override { return "UIThreadMessageChannelConsumer"; }

private:
    void timerCallback() override;
};

} // namespace korvel
