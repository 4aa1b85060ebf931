#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace korvel
{

/** Installs a downloaded update: an archive of Korvel's own plug-in bundles ("Korvel.vst3/...",
    "Korvel.lv2/...") goes into the user's plug-in folders, all of it or nothing. Refuses while
    other instances run or another helper installs, and refuses an archive with anything else
    in it, any entry that could land outside its folder, or any damaged entry. */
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
        installFailed = 5,
        anotherHelperInstalling = 6
    };

    struct Folders
    {
        /** The user's private folder (see PrivateTempFolder); nothing when it could not be had. */
        juce::File work;
        juce::File vst3, lv2;

        /** Where running instances keep their entries. */
        juce::File instances() const;
        /** The file whose lock one helper at a time holds for its whole install. */
        juce::File lockFile() const;
        static Folders forUser();
    };

    /** Moves a file or folder to where nothing is yet: the install's only way of changing
        what is installed (tests hand in one that fails). */
    using Move = std::function<bool (const juce::File& from, const juce::File& to)>;
    static bool moveFile (const juce::File& from, const juce::File& to);

    /** An exclusive lock on a file, held for as long as this lives (or the process does). */
    class InstallLock
    {
    public:
        enum State
        {
            held,
            busy,
            failed
        };

        explicit InstallLock (const juce::File&);
        ~InstallLock();

        State getState() const noexcept { return state; }

    private:
        int descriptor = -1;
        State state = failed;

        JUCE_DECLARE_NON_COPYABLE (InstallLock)
    };

    /** Runs the helper's command line ("/PREPARE" and the archive's path). */
    static int run (const juce::StringArray& arguments, const Folders&, int callerProcessId);

    /** The running instances other than the caller's; entries of ended processes are removed. */
    static juce::StringArray runningInstances (const juce::File& folder, int callerProcessId);
    /** False for an absolute name, a ".." part, a backslash or an empty name. */
    static bool isSafeEntryName (const juce::String& name);
    /** True for the bundles the helper installs: "Korvel.vst3" and "Korvel.lv2". */
    static bool isOwnBundle (const juce::String& bundle);
    /** Unpacks every bundle beside the installed one first, then swaps them in one after the
        other; a failure on the way puts back what was swapped already. */
    static int install (const juce::File& archive, const Folders&, const Move& move = moveFile);

private:
    static juce::File targetFolderFor (const juce::String& bundle, const Folders&);
};

} // namespace korvel
