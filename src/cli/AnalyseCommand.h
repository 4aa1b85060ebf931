#pragma once

#include "cli/Console.h"

namespace korvel
{

/** `korvel-cli analyse SAMPLE [--json]`: what the program's analyses make of a sample put
    on a pad as a drop puts it there (leading silence trimmed, then the analyses of the
    trimmed region), and the drum hits it finds for slicing. */
class AnalyseCommand
{
public:
    static const char* help();
    static int run (const juce::StringArray& args, Console& console);

    /** Loads and analyses the sample and reports the results. False, with the reason in
        `error`, when the file cannot be read as audio. */
    static bool analyse (const juce::File& sample, Console& console, juce::var& report, juce::String& error);
};

} // namespace korvel
