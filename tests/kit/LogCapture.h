#pragma once

#include <juce_core/juce_core.h>

namespace korvel::test
{

/** Records log lines while alive, passing them on to the logger it replaced. */
class LogCapture : public juce::Logger
{
public:
    LogCapture()
        : previous (juce::Logger::getCurrentLogger())
    {
        juce::Logger::setCurrentLogger (this);
    }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }

    void logMessage (const juce::String& message) override
    {
        // Lines may come from several threads at once (a host's thread, the pools).
        const juce::ScopedLock lock (linesLock);
        lines.add (message);
        // Passes the line on, so framework assertions still fail the test.
        juce::Logger::setCurrentLogger (previous);
        juce::Logger::writeToLog (message);
        juce::Logger::setCurrentLogger (this);
    }

    bool contains (const juce::String& text) const
    {
        const juce::ScopedLock lock (linesLock);
        for (auto& line : lines)
            if (line.contains (text))
                return true;
        return false;
    }

    juce::String text() const
    {
        const juce::ScopedLock lock (linesLock);
        return lines.joinIntoString ("\n");
    }

    juce::StringArray lines;

private:
    juce::Logger* previous;
    juce::CriticalSection linesLock;
};

} // namespace korvel::test
