#pragma once

#include "cli/Console.h"

namespace korvel
{

/** `korvel-cli convert SOURCE DEST [--creator TEXT]`: re-writes a kit file in the current
    format with the kit converter, samples stored inside. */
class ConvertCommand
{
public:
    static const char* help();
    static int run (const juce::StringArray& args, Console& console);
};

} // namespace korvel
