/*
 * Passes the command line, without the program's name, and the parent process's id to the helper,
 * whose result becomes the exit code.
 */
#include "UpdateHelper.h"

#include <unistd.h>

int main (int argc, char** argv)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
    return korvel::UpdateHelper::run (arguments, korvel::UpdateHelper::Folders::forUser(), (int)getppid());
}
