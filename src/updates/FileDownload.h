#pragma once

#include "common/Signal.h"
#include "updates/WebStreamThread.h"

#include <atomic>

namespace korvel
{

/** Copies one address into a file on a thread of its own. Nothing of the transfer, not even
    connecting, happens on the thread that starts or stops it. */
class FileDownload : public WebStreamThread
{
public:
    static constexpr int chunkSize = 0x8000;

    FileDownload (juce::URL, juce::File target);
    ~FileDownload() override;

    juce::String getClassName() const override { return "FileDownload"; }

    /** On the message thread once the transfer has ended on its own: whether the whole body
        was written, and the server's status code (0 without an answer). Not emitted after
        `stop`. */
    Signal<bool, int> finished;

    void handleAsyncUpdate() override { finished (succeeded.load(), statusCode.load()); }

private:
    void transfer (juce::WebInputStream&) override;
    bool copy (juce::WebInputStream&);

    juce::File target;
    std::atomic<bool> succeeded { false };
    std::atomic<int> statusCode { 0 };
};

} // namespace korvel
