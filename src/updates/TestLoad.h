#pragma once

#include "common/Object.h"
#include "common/Signal.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace korvel
{

/** Fetches a page once on a thread of its own, to learn whether it can be shown. */
class TestLoad : public juce::Thread, public juce::AsyncUpdater, public Object
{
public:
    explicit TestLoad (juce::URL);
    ~TestLoad() override;

    juce::String getClassName() const override { return "TestLoad"; }

    /** On the message thread: true when the page answered with status 200. */
    Signal<bool> finished;

    void run() override;
    void handleAsyncUpdate() override { finished (succeeded.load()); }

private:
    juce::URL url;
    std::atomic<bool> succeeded { false };
};

} // namespace korvel
