#pragma once

#include <juce_core/juce_core.h>

namespace korvel
{

/** Installs a downloaded update: an archive of plug-in bundles ("Korvel.vst3/...",
    "Korvel.lv2/...") goes into the user's plug-in folders. Refuses while other instances
    run, and refuses an archive with any entry that could land outside its folder. */
class UpdateHelper
{
public:
    enum ExitCode
    {
        installed = 0,
        standaloneRunning = 1,
        pluginsRunning = 2,
        badArguments = 3,
        archiveRefused = 4,
        installFailed = 5
    };

    struct Folders
    {
        juce::File instances, vst3, lv2;
        static Folders forUser();
    };

    /** Runs the helper's command line ("/PREPARE" and the archive's path). */
    static int run (const juce::StringArray& arguments, const Folders&, int callerProcessId);

    /** The running instances other than the caller's; entries of ended processes are removed. */
    static juce::StringArray runningInstances (const juce::File& folder, int callerProcessId);
    /** False for an absolute name, a ".." part, a backslash or an empty name. */
    static bool isSafeEntryName (const juce::String& name);
    static int install (const juce::File& archive, const Folders&);

private:
    static juce::File targetFolderFor (const juce::String& bundle, const Folders&);
};

} // namespace korvel
