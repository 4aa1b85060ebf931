#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>

namespace korvel
{

/** Where a command talks to its user: results on the output stream, failures and progress
    on the error stream. Tests hand in string streams; the tool hands in its own. */
class Console
{
public:
    /** Exit statuses of the tool. */
    enum Status
    {
        success = 0,
        failure = 1,
        usageError = 2
    };

    Console (std::ostream& output, std::ostream& errors, bool errorsGoToTerminal = false);

    std::ostream& out() noexcept { return output; }
    std::ostream& err() noexcept { return errors; }

    /** True when the error stream is a terminal, where a progress bar can redraw itself. */
    bool errorsGoToTerminal() const noexcept { return terminal; }

    /** Writes "korvel-cli: " and the message as one line on the error stream (line breaks
        inside the message become spaces) and returns `status`. */
    int fail (const juce::String& message, int status = failure);

    /** The same for a failure that concerns one file: "korvel-cli: FILE: message". */
    int fail (const juce::File& file, const juce::String& message, int status = failure);

    /** Writes text on the output stream, followed by a line break when it has none. */
    void print (const juce::String& text);

private:
    std::ostream& output;
    std::ostream& errors;
    bool terminal;
};

} // namespace korvel
