/*
 * Filters log messages first, then writes each under a lock so that lines from different threads
 * do not mix.
 */
#include "cli/CliLogger.h"

#include <ostream>

namespace korvel
{

CliLogger::CliLogger (std::ostream& errorStream)
    : errors (errorStream)
{
}

void CliLogger::logMessage (const juce::String& message)
{
    if (! verbose && ! message.contains ("JUCE Assertion failure"))
        return;
    const juce::ScopedLock sl (lock);
    errors << message.toStdString() << std::endl;
}

} // namespace korvel
