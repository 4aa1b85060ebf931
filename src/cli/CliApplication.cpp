/*
 * Dispatches a korvel-cli command line by its first argument. run answers the help and version
 * requests itself, then looks the word up in the commands table and returns that command's status
 * unchanged. A new command needs a table entry here and a line in the help text.
 */
#include "cli/CliApplication.h"
#include "cli/AnalyseCommand.h"
#include "cli/ConvertCommand.h"
#include "cli/ImportCommand.h"
#include "cli/InfoCommand.h"
#include "cli/RelinkCommand.h"
#include "cli/RenderCommand.h"

namespace korvel
{

namespace
{
using Command = int (*) (const juce::StringArray&, Console&);

// Names are compared exactly, including case. Both spellings, analyse and analyze, lead to the
// same function.
const std::pair<const char*, Command> commands[] = {
    {"render", &RenderCommand::run}, {"convert", &ConvertCommand::run}, {"import", &ImportCommand::run},
    {"info", &InfoCommand::run},     {"relink", &RelinkCommand::run},   {"analyse", &AnalyseCommand::run},
    {"analyze", &AnalyseCommand::run},
};
} // namespace

const char* CliApplication::help()
{
    return "usage: korvel-cli COMMAND [ARGUMENTS]\n"
           "\n"
           "Korvel's sixteen-pad drum-sample player without a window.\n"
           "\n"
           "commands:\n"
           "  render    play a MIDI file through a kit and write a WAV file\n"
           "  convert   re-write a kit file in the current format, samples inside\n"
           "  import    make a kit of a Hydrogen drumkit or an SFZ file\n"
           "  info      show what a kit file holds\n"
           "  relink    find a kit's missing samples in folders and write it again\n"
           "  analyse   show what Korvel's analyses make of a sample\n"
           "\n"
           "options:\n"
           "  --help      this text; \"korvel-cli COMMAND --help\" describes a command\n"
           "  --version   the program's version\n"
           "  --verbose   (before the command) show the program's log lines on stderr\n"
           "\n"
           "Exit status: 0 on success, 1 when the work failed, 2 for a command line that\n"
           "is not understood. Failures are reported in one line on stderr.\n";
}

int CliApplication::run (const juce::StringArray& args, Console& console)
{
    // A bare call gets the same text as --help, but through console.err() and with usageError, so
    // a script notices the missing command.
    if (args.isEmpty())
    {
        console.err() << help();
        return Console::usageError;
    }

    const auto& first = args[0];
    if (first == "--help" || first == "-h" || first == "help")
    {
        console.print (help());
        return Console::success;
    }
    if (first == "--version")
    {
        // The two literals are joined at compile time, so KORVEL_VERSION_STRING has to be a macro
        // that expands to a string literal.
        console.print ("korvel-cli " KORVEL_VERSION_STRING);
        return Console::success;
    }

    // Removing the command name from a copy leaves args intact, which first still refers to, and
    // lets commands count their own arguments from 0.
    juce::StringArray rest (args);
    rest.remove (0);
    for (auto& [name, command] : commands)
        if (first == name)
            return command (rest, console);

    return console.fail ("unknown command " + first.quoted() + " (see korvel-cli --help)", Console::usageError);
}

} // namespace korvel
