#pragma once

#include "cli/Console.h"

namespace korvel
{

/** A one-line progress bar on the error stream for work that takes a while. It appears
    only when the error stream is a terminal and the work has run for more than a second,
    redraws itself in place, and erases itself when destroyed. */
class ConsoleProgressBar
{
public:
    ConsoleProgressBar (Console& console, const juce::String& label);
    ~ConsoleProgressBar();

    /** Shows the share of the work done, 0 … 1. */
    void update (double fraction);

    /** Shows that work of unknown length goes on (the seconds it has taken). */
    void pulse();

private:
    static juce::String lineFor (const juce::String& label, double fraction);
    bool shouldDraw();
    void draw (const juce::String& line);

    Console& console;
    const juce::String label;
    const juce::uint32 startMs;
    juce::String lastLine;
    bool drawn = false;

    JUCE_DECLARE_NON_COPYABLE (ConsoleProgressBar)
};

} // namespace korvel
