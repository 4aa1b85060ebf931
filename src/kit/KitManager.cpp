#include "kit/KitManager.h"
#include "common/FlacFormat.h"
#include "common/Log.h"
#include "kit/Keys.h"
#include "kit/RecentlyUsedList.h"
#include "kit/SafeFileWriter.h"
#include "kit/StateLoader.h"

#include <filesystem>

namespace korvel
{

namespace
{
constexpr const char* kitPattern = "*.korvel";

/** The `kit` (or `state`) node a document wraps. */
juce::ValueTree documentTop (const juce::ValueTree& document)
{
    // When neither node exists the result is an invalid tree, whose children read as empty, so
    // callers can chain lookups without checking.
    const auto kit = document.getChildWithName (Keys::kit);
    return kit.isValid() ? kit : document.getChildWithName (Keys::state);
}

/** True when some pad's sample is a file named relative to the kit file, which a plain
    copy of the kit file elsewhere would lose. */
bool referencesFilesBesideTheKit (const juce::ValueTree& document)
{
    for (const auto& sound : documentTop (document).getChildWithName (Keys::sounds))
    {
        const auto external = sound[Keys::external].toString();
        if (sound.hasType (Keys::sound) && sound[Keys::internal].toString().isEmpty() && external.isNotEmpty()
            && ! external.startsWith ("file://") && ! external.startsWith ("home://"))
            return true;
    }
    return false;
}

/** Copies through a temporary file beside the destination, swapped in when complete. */
bool copyWhole (const juce::File& source, const juce::File& destination)
{
    const auto copied = SafeFileWriter::replaceWithFileContents (destination, source);
    if (copied.failed())
        KORVEL_LOG ("Couldn't copy kit", copied.getErrorMessage());
    return copied.wasOk();
}
} // namespace

bool KitManager::isHiddenOrTemporary (const juce::File& file)
{
    return file.getFileName().startsWithChar ('.') || SafeFileWriter::isTemporaryFile (file);
}

KitManager::KitManager()
{
    // The format manager is shared, so another holder may have filled it already; registering only
    // into an empty one avoids duplicate formats.
    if (formats->getNumKnownFormats() == 0)
        FlacFormat::registerFormats (*formats);

    for (auto& folder : factoryKitFolders())
        scanFolder (folder);

    // The folder has to exist before the scan, which returns nothing for a missing directory.
    userKitFolder().createDirectory();
    scanFolder (userKitFolder());
}

KitManager::~KitManager() = default;

KitManager::KitPointer KitManager::createKit (const juce::File& kitFile) const
{
    return std::make_shared<Kit> (kitFile);
}

// Walks the folder recursively and returns the library's kit for each file name. If the name is
// already taken, the kit held there is returned, even when it belongs to another file.
std::vector<KitManager::KitPointer> KitManager::scanFolder (const juce::File& folder)
{
    std::vector<KitPointer> found;
    if (! folder.isDirectory())
        return found;

    for (const auto& item : juce::RangedDirectoryIterator (folder, true, kitPattern, juce::File::findFiles))
    {
        const auto file = item.getFile();
        // Hidden files are no kits: among them the temporary file of a save that died.
        if (isHiddenOrTemporary (file))
            continue;
        const auto name = file.getFileNameWithoutExtension();
        // Locked per file rather than for the whole walk, so lookups from other threads need not
        // wait for the disk.
        const juce::ScopedLock sl (lock);
        // Indexing inserts a null slot for a new name; it is filled before the lock is released,
        // so other threads never see it empty.
        auto& known = kits[name];
        if (known == nullptr)
        {
            known = createKit (file);
            known->setFoundByName (true);
        }
        found.push_back (known);
    }
    return found;
}

KitManager::KitPointer KitManager::findKit (const juce::String& name) const
{
    const juce::ScopedLock sl (lock);
    const auto it = kits.find (name);
    return it != kits.end() ? it->second : nullptr;
}

void KitManager::registerKit (const KitPointer& kit)
{
    if (kit == nullptr)
        return;
    const juce::ScopedLock sl (lock);
    // The displaced kit must lose its found-by-name flag here, since it may live on through other
    // pointers. Registering the same kit again skips that step and leaves the flag set.
    auto& named = kits[kit->getName()];
    if (named != nullptr && named != kit)
        named->setFoundByName (false);
    named = kit;
    kit->setFoundByName (true);
}

KitManager::KitPointer KitManager::kitForFile (const juce::File& kitFile)
{
    KitPointer kit;
    {
        const juce::ScopedLock sl (lock);
        auto& named = kits[kitFile.getFileNameWithoutExtension()];
        if (named != nullptr && named->getFile() == kitFile)
            return named;

        const auto takesTheName = named == nullptr;
        // Suppose the library holds "Foo" from a factory folder and /tmp/Foo.korvel is opened: the
        // new kit goes aside under its full path with the flag false, and opening that path again
        // reuses the same object.
        auto& aside = takesTheName ? named : kitsNamedLikeOthers[kitFile.getFullPathName()];
        if (aside == nullptr)
        {
            aside = createKit (kitFile);
            aside->setFoundByName (takesTheName);
        }
        kit = aside;
    }
    // Runs after the lock is released, so reading the archive does not block other lookups.
    kit->load();
    return kit;
}

juce::String KitManager::creatorOf (const juce::File& kitFile)
{
    const auto path = kitFile.getFullPathName();
    {
        const juce::ScopedLock sl (lock);
        if (const auto it = creators.find (path); it != creators.end())
            return it->second;
    }
    // Read outside the lock: opening the archive may take a while.
    const auto creator = createKit (kitFile)->getCreator();
    const juce::ScopedLock sl (lock);
    // Two threads may both have read the file by now; emplace keeps the first stored text, so both
    // return the same one.
    return creators.emplace (path, creator).first->second;
}

KitManager::KitPointer KitManager::defaultKit() const { return findKit (defaultKitName); }

std::vector<KitManager::KitPointer> KitManager::kitsOfKind (int kind) const
{
    std::vector<KitPointer> result;
    // Map order gives the name order. Kits kept aside in `kitsNamedLikeOthers` are not listed.
    const juce::ScopedLock sl (lock);
    for (auto& [name, kit] : kits)
        if (kit->locationKind() == kind)
            result.push_back (kit);
    return result;
}

std::vector<KitManager::KitPointer> KitManager::rescanUserKits() { return scanFolder (userKitFolder()); }

KitManager::KitPointer KitManager::copyKitToUserKits (const juce::File& source, const juce::String& name)
{
    const auto folder = userKitFolder();
    // A name such as "../x" resolves to a file whose parent is no longer the user folder, which
    // the check below rejects.
    const auto destination =
        folder.getChildFile (name.isNotEmpty() ? name + Kit::fileExtension : source.getFileName());
    // A name is a file name: separators or ".." must not place the copy elsewhere.
    if (destination.getParentDirectory() != folder || ! folder.createDirectory())
    {
        KORVEL_LOG ("invalid kit name", name);
        return nullptr;
    }

    const auto sourceKit = createKit (source);
    auto stream = sourceKit->createStateStream();
    if (stream == nullptr)
    {
        KORVEL_LOG ("invalid file");
        return nullptr;
    }

    juce::MemoryBlock bytes;
    // Reads at most one byte past the limit, which bounds memory use while leaving an oversized
    // document recognisable by its size.
    stream->readIntoMemoryBlock (bytes, (ssize_t) StateLoader::maximumDocumentBytes + 1);
    // The stream keeps the archive open, so it is released before the source is used again.
    stream.reset();
    const auto document = StateLoader::parseDocument (bytes.getData(), bytes.getSize());
    if (! document.isValid())
    {
        KORVEL_LOG ("state is no valid xml document");
        return nullptr;
    }

    // The first pass proves that the document can be restored and yields its version, on which the
    // choice between copying and rewriting depends. A failure here leaves before the destination
    // is written.
    juce::ValueTree scratch (Keys::state);
    StateLoader firstPass (scratch, this, StateLoader::Options::copyKitFirstPass());
    if (! firstPass.restoreState (document, sourceKit))
        return nullptr;

    const auto version = firstPass.getLoadedVersion();
    if ((version == 4 || version == 5) && referencesFilesBesideTheKit (document))
    {
        // A plain copy would lose samples found relative to the source, so the state is restored
        // again with locations resolved and then saved as a new kit at the destination.
        StateLoader secondPass (scratch, this, StateLoader::Options::openKit());
        if (! secondPass.restoreState (document, sourceKit))
        {
            KORVEL_LOG ("Couldn't load kit with location resolving");
            return nullptr;
        }
        const auto padParameters = documentTop (document).getChildWithName (Keys::sounds);
        if (! Kit::saveKit (createKit (destination), scratch, padParameters, {}, this, {}))
        {
            KORVEL_LOG ("Couldn't save kit");
            return nullptr;
        }
    }
    else if (! copyWhole (source, destination))
    {
        KORVEL_LOG ("Couldn't copy", source, "to", destination);
        return nullptr;
    }

    // Reached only after the copy or save succeeded, so a failed attempt leaves the recently used
    // list alone.
    RecentlyUsedList::removeFrom (recentlyUsedKitsFile(), source);
    return createKit (destination);
}

juce::File KitManager::userDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Korvel");
}

juce::File KitManager::installFolder()
{
    // For a plug-in this is the bundle's shared library, not the host.
    return installFolderFor (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
}

namespace
{
    juce::String environmentPath (const char* name)
    {
        const auto value = juce::SystemStats::getEnvironmentVariable (name, {});
        // A relative value is treated like an unset variable.
        return juce::File::isAbsolutePath (value) ? value : juce::String();
    }

    /** The XDG data folders in search order: the user's first, then the system's. */
    juce::Array<juce::File> dataFolders()
    {
        juce::Array<juce::File> folders;
        const auto home = environmentPath ("XDG_DATA_HOME");
        folders.add (home.isNotEmpty() ? juce::File (home)
                                       : juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                             .getChildFile (".local/share"));

        auto system = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_DIRS", {});
        if (system.isEmpty())
            system = "/usr/local/share:/usr/share";
        for (auto& path : juce::StringArray::fromTokens (system, ":", {}))
            if (juce::File::isAbsolutePath (path)) // relative entries are ignored, as the XDG rules say
                folders.add (juce::File (path));
        return folders;
    }
}

juce::File KitManager::installFolderFor (const juce::File& binary)
{
    if (const auto fromEnvironment = environmentPath ("KORVEL_INSTALL_DIR"); fromEnvironment.isNotEmpty())
        return juce::File (fromEnvironment);

    // Data lives in <prefix>/share/korvel; binaries in <prefix>/bin, or deeper inside a
    // plug-in bundle (<prefix>/lib/vst3/Korvel.vst3/Contents/x86_64-linux/Korvel.so), so
    // the nearest ancestor holding share/korvel is the prefix.
    for (auto folder = binary.getParentDirectory(); ! folder.isRoot(); folder = folder.getParentDirectory())
    {
        const auto candidate = folder.getChildFile ("share").getChildFile ("korvel");
        if (candidate.isDirectory())
            return candidate;
    }

    // A bundle copied on its own (~/.lv2, ~/.vst3) finds the data of a user or system install.
    for (auto& folder : dataFolders())
        if (const auto candidate = folder.getChildFile ("korvel"); candidate.isDirectory())
            return candidate;

    // Nothing was found, so this path may not exist: /opt/k/bin/korvel gives /opt/k/share/korvel.
    return binary.getParentDirectory().getParentDirectory().getChildFile ("share").getChildFile ("korvel");
}

juce::Array<juce::File> KitManager::factoryKitFolders()
{
    return { installFolder().getChildFile ("Factory Kits"), userDataFolder().getChildFile ("Factory Kits") };
}

juce::File KitManager::userKitFolder() { return userDataFolder().getChildFile ("User Kits"); }

juce::File KitManager::recentlyUsedKitsFile() { return userDataFolder().getChildFile ("RecentlyUsedKits"); }

juce::File KitManager::recentlyUsedSampleFoldersFile()
{
    return userDataFolder().getChildFile ("RecentlyUsedSampleDirectories");
}

juce::File KitManager::realPathOf (const juce::File& file)
{
    // A file that does not exist yet (a save's destination) lies where its nearest existing
    // folder really is.
    juce::StringArray missing;
    for (auto existing = file;; existing = existing.getParentDirectory())
    {
        std::error_code error;
        const auto real = std::filesystem::canonical (existing.getFullPathName().toStdString(), error);
        if (!error)
        {
            auto result = juce::File (juce::String (real.string()));
            for (int i = missing.size(); --i >= 0;)
                result = result.getChildFile (missing[i]);
            return result;
        }
        if (existing.isRoot())
            return file;
        missing.add (existing.getFileName());
    }
}

int KitManager::locationKindOf (const juce::File& kitFile)
{
    // By the path as given and by the real path: a link inside a folder counts for that
    // folder (writing replaces the link there), and so does a link that leads into it.
    const auto real = realPathOf (kitFile);
    const auto isInside = [&] (const juce::File& folder)
    {
        const auto realFolder = realPathOf (folder);
        return kitFile.isAChildOf (folder) || real.isAChildOf (realFolder);
    };
    for (auto& folder : factoryKitFolders())
        if (isInside (folder))
            return Kit::factory;
    if (isInside (userKitFolder()))
        return Kit::user;
    return Kit::external;
}

} // namespace korvel
