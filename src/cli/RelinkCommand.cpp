/*
 * Takes a relink from its argument list to the rewritten kit. Arguments and paths are checked
 * first; then KitRelinker opens the kit and lists its missing samples, MissingSampleSearch looks
 * for them, and the matches go back to the relinker to be applied and written. The two classes
 * meet only through lists in the same order: match i answers missing sample i. The destination is
 * handed over in the last step, so a return before it writes no kit.
 */
#include "cli/RelinkCommand.h"
#include "cli/CliArguments.h"
#include "cli/ConsoleProgressBar.h"
#include "kit/KitRelinker.h"
#include "kit/RecentlyUsedList.h"

namespace korvel
{

const char* RelinkCommand::help()
{
    return "usage: korvel-cli relink KIT.korvel --search FOLDER [--search FOLDER ...]\n"
           "                         [--out OUT.korvel]\n"
           "\n"
           "Finds the samples a kit keeps outside itself (beside it, or at a place on\n"
           "disk) whose files are gone, in the folders given and their subfolders: by\n"
           "file name first, then, where the kit knows a sample's content, by content\n"
           "under any name. A file of the right name whose content differs is reported\n"
           "as ambiguous and not taken. Of several copies, the one whose folders match\n"
           "the old place best is taken. The kit is then written with the new places,\n"
           "to OUT or over KIT (whole, or not at all); nothing is written when nothing\n"
           "was found.\n"
           "\n"
           "  --search FOLDER   a folder to search (the first given is searched first)\n"
           "  --out OUT.korvel  write the relinked kit there instead of over KIT\n"
           "\n"
           "Exit status: 0 when every missing sample was found (or none was missing),\n"
           "1 otherwise.\n";
}

int RelinkCommand::run (const juce::StringArray& args, Console& console)
{
    // Needs its name: the guard lasts until run returns, so it covers opening, searching and
    // writing, where an unnamed temporary would end on this line.
    const RecentlyUsedList::ScopedReadOnly leaveRecentListsAlone;
    CliArguments arguments ({{"--search", CliArguments::Kind::repeated}, {"--out", CliArguments::Kind::value}});
    if (!arguments.parse (args, 1))
        return console.fail ("relink: " + arguments.getError() + " (see korvel-cli relink --help)",
                             Console::usageError);
    // Tested before the kit and folder checks, so that `relink --help` works with nothing else
    // given.
    if (arguments.wantsHelp())
    {
        console.print (help());
        return Console::success;
    }
    if (arguments.positionals().isEmpty())
        return console.fail ("relink: which kit? (see korvel-cli relink --help)", Console::usageError);
    if (!arguments.has ("--search"))
        return console.fail ("relink: give a folder to search with --search (see korvel-cli relink --help)",
                             Console::usageError);

    const auto kitFile = CliArguments::fileFrom (arguments.positionals()[0]);
    if (!kitFile.existsAsFile())
        return console.fail (kitFile, kitFile.exists() ? "is a folder, not a kit file" : "no such file");
    juce::Array<juce::File> folders;
    // This `missing` is the folder that was not found and lives only within the if; the `missing`
    // below is the list of samples.
    if (juce::File missing; !arguments.folders ("--search", folders, missing))
        return console.fail (missing, "no such folder");
    const auto destination = arguments.has ("--out") ? CliArguments::fileFrom (arguments.value ("--out")) : kitFile;
    // Checked now so that a mistyped --out fails before a search that may take long.
    if (!destination.getParentDirectory().isDirectory())
        return console.fail (destination, "its folder does not exist");

    KitRelinker relinker (kitFile);
    juce::String error;
    if (!relinker.open (error))
        return console.fail (kitFile, error);
    const auto& missing = relinker.getMissing();
    if (missing.empty())
    {
        console.print ("No sample is missing; nothing written.");
        return Console::success;
    }

    MissingSampleSearch search (MissingSamples::wantedOf (missing));
    {
        // In a block of its own so that the bar is gone before the results are printed.
        ConsoleProgressBar progress (console, "Searching");
        search.run (folders,
                    [&]
                    {
                        const auto fraction = search.getProgress();
                        if (fraction < 0.0)
                            progress.pulse();
                        else
                            progress.update (fraction);
                        return true;
                    });
    }

    const auto& matches = search.getMatches();
    int stillMissing = 0;
    for (size_t i = 0; i < missing.size(); ++i)
    {
        const auto what = MissingSamples::describe (missing[i]);
        const auto& match = matches[i];
        switch (match.outcome)
        {
        case MissingSampleSearch::Outcome::found:
            console.print ((match.renamed ? "found by content: " : "found: ") + what + " -> " +
                           match.file.getFullPathName());
            break;
        case MissingSampleSearch::Outcome::offered:
            // The file is shown but still counts as missing. With a stored md5 the name matched
            // and the content did not; without one, nothing tells several files of that name
            // apart.
            console.print ("ambiguous: " + what + " -> " + match.file.getFullPathName() + " (not taken: " +
                           (missing[i].md5.isNotEmpty() ? "its content differs" : "several files of that name") + ")");
            ++stillMissing;
            break;
        case MissingSampleSearch::Outcome::missing:
            console.print ("missing: " + what);
            ++stillMissing;
            break;
        }
    }
    if (search.reachedLimit())
        console.print ("The search stopped at its limits before it had seen every file.");

    // The count decides whether a file is written at all: with 0, even a given --out is not
    // created.
    if (relinker.apply (matches) == 0)
    {
        console.print ("Nothing found; nothing written.");
        return Console::failure;
    }
    if (const auto written = relinker.write (destination); written.failed())
        return console.fail (destination, "the kit could not be written: " + written.getErrorMessage());
    console.print ("Wrote " + destination.getFullPathName());
    // With two of three missing samples found, the kit is written with two new places and the
    // status is still failure.
    return stillMissing == 0 ? Console::success : Console::failure;
}

} // namespace korvel
