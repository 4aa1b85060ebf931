/*
 * Runs one kit conversion from the command line and turns its outcome into an exit status.
 * Arguments and paths are checked first, so an obvious mistake is reported before the converter
 * starts. The converter then works while the message loop runs, and its completion is polled. Its
 * result message finally decides which file the failure line names: the destination for a save
 * error, the source for everything else.
 */
#include "cli/ConvertCommand.h"
#include "cli/CliArguments.h"
#include "cli/HeadlessSession.h"
#include "cli/ConsoleProgressBar.h"
#include "kit/Kit.h"
#include "kit/KitImporter.h"
#include "kit/RecentlyUsedList.h"
#include "standalone/StandaloneConverter.h"

namespace korvel
{

namespace
{
// 600000 ms; the timeout message divides by 1000 and so reports 600 s.
constexpr int conversionLimitMs = 10 * 60 * 1000;

/** The kit converter reports only that loading failed; the kit file itself can say why. */
juce::String whyNotAKit (const juce::File& source)
{
    // The kit is loaded only for its error and dropped again. An empty text tells run() that the
    // file loaded, so it goes on to the converter.
    LoadError error;
    if (std::make_shared<Kit> (source)->load (&error))
        return {};
    return error.message;
}
} // namespace

const char* ConvertCommand::help()
{
    return "usage: korvel-cli convert SOURCE.korvel DEST.korvel [--creator TEXT]\n"
           "                          [--search FOLDER ...]\n"
           "\n"
           "Re-writes a kit file, of this or an older format, in the current format:\n"
           "every pad's sample is loaded and analysed, then the kit is saved with its\n"
           "samples stored inside. DEST is written only when everything worked, and\n"
           "whole; SOURCE and DEST may be the same file.\n"
           "\n"
           "  --creator TEXT   store TEXT as the kit's creator (otherwise the source\n"
           "                   kit's creator stays)\n"
           "  --search FOLDER  look for samples that have moved in FOLDER and its\n"
           "                   subfolders, as korvel-cli relink does (may be repeated)\n";
}

// Returns usageError (2) for a command line that cannot be used and failure (1) once the arguments
// are understood but the work fails.
int ConvertCommand::run (const juce::StringArray& args, Console& console)
{
    // A conversion is no use of a kit by the user: their recently used lists stay as they are.
    const RecentlyUsedList::ScopedReadOnly leaveRecentListsAlone;
    CliArguments arguments ({{"--creator", CliArguments::Kind::value}, {"--search", CliArguments::Kind::repeated}});
    if (! arguments.parse (args, 2))
        return console.fail ("convert: " + arguments.getError() + " (see korvel-cli convert --help)",
                             Console::usageError);
    if (arguments.wantsHelp())
    {
        console.print (help());
        return Console::success;
    }
    if (arguments.positionals().size() != 2)
        return console.fail ("convert: give a source and a destination kit file (see korvel-cli convert --help)",
                             Console::usageError);

    const auto source = CliArguments::fileFrom (arguments.positionals()[0]);
    const auto destination = CliArguments::fileFrom (arguments.positionals()[1]);
    // A file with the kit extension always takes the kit route, whatever KitImporter says of it.
    // An importable source skips both checks below, because it need not be a regular file and
    // could not load as a Kit.
    const auto imports = ! source.hasFileExtension (Kit::fileExtension) && KitImporter::canImport (source);
    if (! imports && ! source.existsAsFile())
        return console.fail (source, source.isDirectory() ? "is a folder, not a kit file" : "no such file");
    if (const auto why = imports ? juce::String() : whyNotAKit (source); why.isNotEmpty())
        return console.fail (source, why);
    // Only the parent folder must exist; the destination itself may be new or already there.
    if (! destination.getParentDirectory().isDirectory())
        return console.fail (destination, "its folder does not exist");

    juce::Array<juce::File> folders;
    if (juce::File missing; !arguments.folders ("--search", folders, missing))
        return console.fail (missing, "no such folder");

    StandaloneConverter converter (source, destination, arguments.value ("--creator"));
    converter.setSearchFolders (folders);
    // False here means that the work did not start, with the reason already in the result. True
    // only means it is under way, so the result must wait for hasCompleted().
    if (! converter.run())
        return console.fail (source, converter.getResult().message);

    {
        // The inner block ends the progress bar's life before the result is printed, so its line
        // is erased first.
        ConsoleProgressBar progress (console, "Converting");
        if (! HeadlessSession::runMessageLoopUntil ([&] { return converter.hasCompleted(); }, conversionLimitMs,
                                                    [&] { progress.pulse(); }))
            return console.fail (source, "the conversion did not finish within "
                                             + juce::String (conversionLimitMs / 1000) + " s");
    }

    const auto& result = converter.getResult();
    if (result.succeeded)
    {
        console.print ("Wrote " + destination.getFullPathName());
        return Console::success;
    }
    // The converter tells its failures apart by message text alone. These comparisons depend on
    // its exact wording: a reworded message would fall through to the last return and be blamed on
    // a pad's sample.
    if (result.message == "Error saving kit")
        return console.fail (destination, result.message + ": the kit could not be written there");
    if (result.message.startsWith ("Error importing kit"))
        return console.fail (source, result.message);
    return console.fail (source, result.message + ": a pad's sample could not be loaded");
}

} // namespace korvel
