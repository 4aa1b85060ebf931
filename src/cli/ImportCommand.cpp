/*
 * Turns another program's kit into a Korvel kit in one synchronous pass. The source is read into
 * an import object, its creator is replaced if asked, and the object is written to the
 * destination. The same object then supplies the report, as JSON or as plain lines, so a report
 * appears only after the kit has been written.
 */
#include "cli/ImportCommand.h"

#include "cli/CliArguments.h"
#include "kit/Keys.h"
#include "kit/KitImportWriter.h"
#include "kit/KitImporter.h"

namespace korvel
{

const char* ImportCommand::help()
{
    return "usage: korvel-cli import SOURCE OUT.korvel [--creator TEXT] [--json]\n"
           "\n"
           "Makes a Korvel kit of a kit another program plays: a Hydrogen drumkit (its\n"
           "folder, its drumkit.xml or a .h2drumkit archive) or an SFZ file. Every sample\n"
           "is stored inside OUT.korvel byte for byte, under Samples/ at its path in the\n"
           "source folder. Prints the pads made, with their names and layer counts, and\n"
           "everything that could not be carried over. OUT.korvel is written only when a\n"
           "kit could be made, and whole.\n"
           "\n"
           "  --creator TEXT   store TEXT as the kit's creator (otherwise the source's\n"
           "                   author, when it names one)\n"
           "  --json           print the report as JSON\n"
           "\n"
           "Exit status: 0 when a kit was written, 1 when nothing could be imported,\n"
           "2 for a command line that is not understood.\n";
}

// Failures name the file they concern: the source while it is checked and read, the destination
// once writing is at stake.
int ImportCommand::run (const juce::StringArray& args, Console& console)
{
    CliArguments arguments ({{"--creator", CliArguments::Kind::value}, {"--json", CliArguments::Kind::flag}});
    if (!arguments.parse (args, 2))
        return console.fail ("import: " + arguments.getError() + " (see korvel-cli import --help)",
                             Console::usageError);
    if (arguments.wantsHelp())
    {
        console.print (help());
        return Console::success;
    }
    if (arguments.positionals().size() != 2)
        return console.fail ("import: give a source and the kit file to write (see korvel-cli import --help)",
                             Console::usageError);

    const auto source = CliArguments::fileFrom (arguments.positionals()[0]);
    const auto destination = CliArguments::fileFrom (arguments.positionals()[1]);
    // Folders pass this test too, since a Hydrogen drumkit may be given as its folder.
    if (!source.exists())
        return console.fail (source, "no such file or folder");
    if (!KitImporter::canImport (source))
        return console.fail (source, "not a kit Korvel can import (a Hydrogen drumkit or an SFZ file)");
    // Checked before the source is read, so a mistyped destination costs no import work.
    if (!destination.getParentDirectory().isDirectory())
        return console.fail (destination, "its folder does not exist");

    auto import = KitImporter::read (source);
    if (import.failed())
        return console.fail (source, import.getError());
    // Without the option, the creator read from the source must stay; setting the empty fallback
    // would wipe it. This has to come before the write to reach the kit.
    if (arguments.has ("--creator"))
        import.setMeta (Keys::creator, arguments.value ("--creator"));
    if (const auto written = KitImportWriter::write (import, destination); written.failed())
        return console.fail (destination, written.getErrorMessage());

    if (arguments.has ("--json"))
    {
        auto report = import.toJson();
        // The var shares its object by reference, so a property set through the pointer appears in
        // the printed report. toJson() must therefore return an object.
        report.getDynamicObject()->setProperty ("written", destination.getFullPathName());
        console.print (juce::JSON::toString (report));
        return Console::success;
    }

    // Lines are joined without a final break, because print() adds one.
    juce::StringArray lines;
    lines.add ("Wrote " + destination.getFullPathName() + " from " + import.getKitName().quoted());
    lines.addArray (import.padReport());
    // The heading appears only when something was left out.
    if (const auto leftOut = import.leftOutReport(); !leftOut.isEmpty())
    {
        lines.add ("Left out:");
        for (const auto& line : leftOut)
            lines.add ("  " + line);
    }
    console.print (lines.joinIntoString ("\n"));
    return Console::success;
}

} // namespace korvel
