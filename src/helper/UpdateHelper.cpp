/*
 * Checks a downloaded archive and puts its plug-in bundles in place of the installed ones. Control
 * enters at run, which validates the arguments, asks runningInstances whether another process
 * still uses the plug-in, and only then calls install. Running instances are known by files in a
 * shared folder whose names carry a process id. No state is kept between calls; each outcome is an
 * ExitCode.
 */
#include "UpdateHelper.h"

#include <cerrno>
#include <csignal>
#include <map>

namespace korvel
{

namespace
{
// Takes the digits between the last "(" and the next ")", so "Korvel (1234)" gives 1234. Returns 0
// when that text is empty or holds anything but digits.
int processIdOf (const juce::String& entry)
{
    const auto inBrackets = entry.fromLastOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false);
    return inBrackets.containsOnly ("0123456789") && inBrackets.isNotEmpty() ? inBrackets.getIntValue() : 0;
}

// Signal 0 delivers nothing and only tests whether the process exists. EPERM means it exists but
// may not be signalled, so it counts as alive. Ids of 0 and below are ruled out first because kill
// would address process groups with them.
bool isAlive (int processId) { return processId > 0 && (kill (processId, 0) == 0 || errno == EPERM); }
} // namespace

UpdateHelper::Folders UpdateHelper::Folders::forUser()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return {juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("KorvelInstances"),
            home.getChildFile (".vst3"), home.getChildFile (".lv2")};
}

juce::StringArray UpdateHelper::runningInstances (const juce::File& folder, int callerProcessId)
{
    juce::StringArray running;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto name = entry.getFile().getFileName();
        // A " #" suffix is cut off before the id is read, so "Korvel (1234) #2" also gives 1234.
        const auto id = processIdOf (name.upToLastOccurrenceOf (" #", false, false));
        if (id == callerProcessId && id != 0)
            continue;
        if (id != 0 && ! isAlive (id))
        {
            // Left behind by an instance that crashed.
            entry.getFile().deleteFile();
            continue;
        }
        // Names without a readable id (0) arrive here too: they cannot be checked, so they count
        // as running and are not deleted.
        running.add (name);
    }
    return running;
}

bool UpdateHelper::isSafeEntryName (const juce::String& name)
{
    if (name.isEmpty() || name.startsWithChar ('/') || name.containsChar ('\\') || name.containsChar (':'))
        return false;
    for (const auto& part : juce::StringArray::fromTokens (name, "/", {}))
        if (part == "..")
            return false;
    return true;
}

juce::File UpdateHelper::targetFolderFor (const juce::String& bundle, const Folders& folders)
{
    if (bundle.endsWith (".vst3"))
        return folders.vst3;
    if (bundle.endsWith (".lv2"))
        return folders.lv2;
    return {};
}

int UpdateHelper::install (const juce::File& archive, const Folders& folders)
{
    juce::ZipFile zip (archive);
    // An archive that is missing or cannot be read also shows no entries and is refused here.
    if (zip.getNumEntries() == 0)
        return archiveRefused;

    // Every entry is checked before anything is written.
    std::map<juce::String, juce::Array<int>> bundles;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        const auto bundle = entry->filename.upToFirstOccurrenceOf ("/", false, false);
        // A symbolic link could lead later entries out of the folder, so it is refused like a ".."
        // part. targetFolderFor answers an empty File for a bundle that is neither .vst3 nor .lv2,
        // which refuses the whole archive.
        if (entry->isSymbolicLink || ! isSafeEntryName (entry->filename)
            || targetFolderFor (bundle, folders) == juce::File() || bundle.startsWithChar ('.'))
            return archiveRefused;
        bundles[bundle].add (i);
    }

    for (const auto& [bundle, indexes] : bundles)
    {
        const auto target = targetFolderFor (bundle, folders);
        if (! target.createDirectory())
            return installFailed;
        // Unpacked beside the bundle, then swapped in: a failure leaves the old bundle whole.
        const auto staging = target.getChildFile ("." + bundle + ".new");
        staging.deleteRecursively();
        for (auto index : indexes)
            if (zip.uncompressEntry (index, staging).failed())
                return installFailed;
        const auto installedBundle = target.getChildFile (bundle);
        const auto old = target.getChildFile ("." + bundle + ".old");
        old.deleteRecursively();
        if (installedBundle.exists() && ! installedBundle.moveFileTo (old))
            return installFailed;
        // Entry names begin with the bundle's own name, so Korvel.vst3 was unpacked to
        // .Korvel.vst3.new/Korvel.vst3, and that inner folder is what moves.
        if (! staging.getChildFile (bundle).moveFileTo (installedBundle))
            return installFailed;
        old.deleteRecursively();
        staging.deleteRecursively();
    }
    return installed;
}

int UpdateHelper::run (const juce::StringArray& arguments, const Folders& folders, int callerProcessId)
{
    if (arguments.size() != 2 || arguments[0] != "/PREPARE" || ! juce::File::isAbsolutePath (arguments[1]))
        return badArguments;

    const auto running = runningInstances (folders.instances, callerProcessId);
    if (! running.isEmpty())
    {
        // A standalone instance takes precedence: one name starting with "Korvel (" decides the
        // result even when plug-in instances are listed as well.
        for (const auto& name : running)
            if (name.startsWith ("Korvel ("))
                return standaloneRunning;
        return pluginsRunning;
    }
    return install (juce::File (arguments[1]), folders);
}

} // namespace korvel
