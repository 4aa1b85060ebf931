#pragma once

#include "common/Signal.h"
#include "updates/WebStreamThread.h"

#include <atomic>

namespace korvel
{

/** Fetches a page once on a thread of its own, to learn whether it can be shown. */
class TestLoad : public WebStreamThread
{
public:
    explicit TestLoad (juce::URL);
    ~TestLoad() override;

    juce::String getClassName() const override { return "TestLoad"; }

    /** On the message thread: true when the page answered with status 200. */
    Signal<bool> finished;

    void handleAsyncUpdate() override { finished (succeeded.load()); }

private:
    void prepare (juce::WebInputStream&) override;
    void transfer (juce::WebInputStream&) override;

    std::atomic<bool> succeeded { false };
};

} // namespace korvel
