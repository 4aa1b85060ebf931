#pragma once

#include "cli/Console.h"

namespace korvel
{

/** The command line of korvel-cli: picks the subcommand and hands it the rest of the
    arguments. Runs on the message thread of an initialised framework; no display is
    needed. */
class CliApplication
{
public:
    /** Runs one command line (the arguments after the program's name) and returns the
        exit status: 0 on success, 1 when the work failed, 2 for a command line that is
        not understood. */
    static int run (const juce::StringArray& args, Console& console);

    static const char* help();
};

} // namespace korvel
