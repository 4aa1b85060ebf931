#pragma once

#include "common/Object.h"
#include "common/SharedSingleton.h"
#include "kit/Kit.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <map>
#include <vector>

namespace korvel
{

/** The kit library: every kit file the program knows by name (factory kits, user kits,
    and kits met elsewhere), the folders they live in, and the files of the recently used
    lists kept beside them. Lookups may come from any thread. */
class KitManager : public Object
{
public:
    using KitPointer = std::shared_ptr<Kit>;

    static constexpr const char* defaultKitName = "Vodoz 808";

    /** Scans the factory folders, then the user folder (created when missing). */
    KitManager();
    ~KitManager() override;

    juce::String getClassName() const override { return "KitManager"; }

    KitPointer findKit (const juce::String& name) const;
    /** Stores the kit under its name, replacing any kit of that name. */
    void registerKit (const KitPointer& kit);
    KitPointer defaultKit() const;
    /** Kits of location kind 1 (factory) or 2 (user), in name order. */
    std::vector<KitPointer> kitsOfKind (int kind) const;
    /** Scans the user folder again; returns the kits found there (shadowed names give the
        kit the library already holds). */
    std::vector<KitPointer> rescanUserKits();

    /** Copies a kit file into the user kit folder as `name` + ".korvel" (the source's own
        file name when `name` is empty). A kit whose samples are referenced relative to
        its own file is written anew with those samples stored inside. Returns a new,
        unloaded and unregistered kit for the copy, or null on failure. */
    KitPointer copyKitToUserKits (const juce::File& source, const juce::String& name);

    /** The loaded kit for a kit file: the library's kit of that name when it is this file;
        else a new kit, registered under its name when the name is free, otherwise kept
        aside so that the library's own kit of that name stays the one found by name. */
    KitPointer kitForFile (const juce::File& kitFile);

    /** The creator text of a kit file, read once per path for the life of the library
        (empty when the manifest cannot be restored); later calls return the stored text. */
    juce::String creatorOf (const juce::File& kitFile);

    /** A new, unloaded and unregistered kit object for a file. */
    KitPointer createKit (const juce::File& kitFile) const;

    const juce::AudioFormatManager& getFormatManager() const { return *formats; }

    /** The per-user data folder: the user's application data folder + "Korvel". */
    static juce::File userDataFolder();
    /** The install folder of the factory content, found from the running binary. */
    static juce::File installFolder();
    /** The install folder for a binary: $KORVEL_INSTALL_DIR if set; else the share/korvel
        folder of the binary's nearest ancestor that has one; else the first "korvel" folder
        among $XDG_DATA_HOME (default ~/.local/share) and $XDG_DATA_DIRS (default
        /usr/local/share:/usr/share); else share/korvel beside the binary's folder. */
    static juce::File installFolderFor (const juce::File& binary);
    static juce::Array<juce::File> factoryKitFolders();
    static juce::File userKitFolder();

    /** Files that folder scans pass over: hidden ones, and the temporary files of saves. */
    static bool isHiddenOrTemporary (const juce::File& file);
    static juce::File recentlyUsedKitsFile();
    static juce::File recentlyUsedSampleFoldersFile();
    /** 1 inside a factory folder, 2 inside the user folder, else 0, by the path as given
        and by the real one (symbolic links followed). */
    static int locationKindOf (const juce::File& kitFile);
    /** The file's path with every symbolic link and "..", ".", resolved; for a file that
        does not exist, that of its nearest existing folder followed by the rest. */
    static juce::File realPathOf (const juce::File& file);

private:
    std::vector<KitPointer> scanFolder (const juce::File& folder);

    SharedSingleton<juce::AudioFormatManager> formats;
    mutable juce::CriticalSection lock;
    std::map<juce::String, KitPointer> kits;
    std::map<juce::String, KitPointer> kitsNamedLikeOthers; // by full path
    std::map<juce::String, juce::String> creators;          // by full path
};

} // namespace korvel
