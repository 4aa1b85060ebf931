/*
 * Reads the arguments as UTF-8, consumes leading --verbose flags and returns the status of
 * CliApplication::run as the exit code.
 */
#include "cli/CliApplication.h"
#include "cli/CliLogger.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    const juce::ScopedJuceInitialiser_GUI framework;
    korvel::CliLogger logger (std::cerr);
    // Past the end, args[0] is an empty string, so an empty list ends the loop.
    while (args[0] == "--verbose")
    {
        logger.setVerbose (true);
        args.remove (0);
    }
    juce::Logger::setCurrentLogger (&logger);

    korvel::Console console (std::cout, std::cerr, isatty (STDERR_FILENO) != 0);
    const auto status = korvel::CliApplication::run (args, console);

    // Detach the logger before this local is destroyed.
    juce::Logger::setCurrentLogger (nullptr);
    return status;
}
