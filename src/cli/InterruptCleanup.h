#pragma once

#include <juce_core/juce_core.h>

namespace korvel
{

/** Removes the file the program is writing when the process is interrupted, terminated or
    loses its terminal (SIGINT, SIGTERM, SIGHUP), then lets the signal end the process as it
    would have. One file at a time; the handlers are in place while an object lives. */
class InterruptCleanup
{
public:
    /** Watches `file`, which need not exist yet. */
    explicit InterruptCleanup (const juce::File& file);
    ~InterruptCleanup();

private:
    JUCE_DECLARE_NON_COPYABLE (InterruptCleanup)
};

} // namespace korvel
