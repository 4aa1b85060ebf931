#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <iosfwd>

namespace korvel
{

/** The tool's logger. The program's log lines are for developers and stay quiet unless
    asked for; framework assertion messages always reach the error stream, as they point
    at a fault. Lines come from any thread. */
class CliLogger : public juce::Logger
{
public:
    explicit CliLogger (std::ostream& errors);

    void setVerbose (bool shouldShowEverything) noexcept { verbose = shouldShowEverything; }

    void logMessage (const juce::String& message) override;

private:
    std::ostream& errors;
    std::atomic<bool> verbose { false };
    juce::CriticalSection lock;
};

} // namespace korvel
