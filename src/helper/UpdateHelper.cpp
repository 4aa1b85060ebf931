/*
 * Installs plug-in bundles from a zip archive as an all-or-nothing update. run() checks the
 * arguments, takes a lock, refuses while other instances are running, then calls install(). That
 * validates every entry name, unpacks all bundles into staging folders with checksum tests, and
 * finally swaps them in by moves, putting the former bundles back if one move fails. The return
 * codes tell a bad archive from a failure on the local disk.
 */
#include "UpdateHelper.h"
#include "ZipEntryChecksums.h"
#include "common/PrivateTempFolder.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace korvel
{

namespace
{
// Takes the digits in the last pair of brackets, so "Korvel (4321)" gives 4321. Other text there
// gives 0, which callers treat as an unknown process.
int processIdOf (const juce::String& entry)
{
    const auto inBrackets = entry.fromLastOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false);
    return inBrackets.containsOnly ("0123456789") && inBrackets.isNotEmpty() ? inBrackets.getIntValue() : 0;
}

// Signal 0 only tests for existence. EPERM means the process exists but belongs to someone else.
// Ids not above 0 are excluded because kill() would address process groups with them.
bool isAlive (int processId) { return processId > 0 && (kill (processId, 0) == 0 || errno == EPERM); }

// Keeps the archive's faults apart from the disk's: install() turns damaged into archiveRefused
// and failed into installFailed.
enum class Staged
{
    ok,
    damaged,
    failed
};

/** Unpacks one entry into the staging folder, checking what it inflates to against the
    central directory's record of it. */
Staged stageEntry (juce::ZipFile& zip, int index, const juce::File& staging, const ZipEntryChecksums::Record& record)
{
    const auto& name = zip.getEntry (index)->filename;
    const auto target = staging.getChildFile (name);
    // Checks the resolved path as well as the name, which install() has already tested.
    if (!target.isAChildOf (staging))
        return Staged::damaged;
    if (name.endsWithChar ('/'))
        return target.createDirectory() ? Staged::ok : Staged::failed;

    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
    if (in == nullptr)
        return Staged::damaged;
    if (!target.getParentDirectory().createDirectory())
        return Staged::failed;
    juce::FileOutputStream out (target);
    if (!out.openedOk())
        return Staged::failed;

    juce::HeapBlock<char> chunk (0x10000);
    juce::uint32 crc = 0;
    juce::int64 size = 0;
    for (;;)
    {
        const auto got = in->read (chunk.get(), 0x10000);
        // A read error ends the loop just like the end of the data; the size and checksum
        // comparison below then tells a truncated entry from a whole one.
        if (got <= 0)
            break;
        if (!out.write (chunk.get(), (size_t)got))
            return Staged::failed;
        crc = ZipEntryChecksums::update (crc, chunk.get(), (size_t)got);
        size += got;
    }
    // Buffered data may fail to reach the disk only now, so the status is read after the flush.
    out.flush();
    if (!out.getStatus().wasOk())
        return Staged::failed;
    return crc == record.crc && size == record.size ? Staged::ok : Staged::damaged;
}

/** One bundle on its way in: unpacked into `staging`, then swapped with the installed one,
    which waits as `old` until every bundle is in. */
struct Swap
{
    juce::File staging, installed, old;
    // swapped is true only while the new bundle stands in the installed place; rollBack() and
    // cleanUp() both depend on it. hadOld tells whether there is a former bundle to put back.
    bool hadOld = false, swapped = false;

    juce::File staged() const { return staging.getChildFile (installed.getFileName()); }

    bool swapIn (const UpdateHelper::Move& move)
    {
        // A leftover from an earlier run would block the move, as moveFile() refuses an existing
        // destination.
        old.deleteRecursively();
        hadOld = installed.exists();
        if (hadOld && !move (installed, old))
            return false;
        if (!move (staged(), installed))
        {
            // Puts the former bundle back at once. swapped stays false, so the later rollBack()
            // passes over this one.
            if (hadOld)
                move (old, installed);
            return false;
        }
        swapped = true;
        return true;
    }

    // Does nothing for a bundle not swapped in, so it can be called on all of them. Where nothing
    // was installed before, the new bundle is just removed.
    void rollBack (const UpdateHelper::Move& move)
    {
        if (!swapped)
            return;
        installed.deleteRecursively();
        if (hadOld)
            move (old, installed);
    }

    void cleanUp()
    {
        staging.deleteRecursively();
        // Without a completed swap, old may hold the only copy of the former bundle, if moving it
        // back failed, so it is left alone.
        if (swapped)
            old.deleteRecursively();
    }
};
} // namespace

juce::File UpdateHelper::Folders::instances() const
{
    // An empty work folder has to stay empty here: a child of it would be a path that looks
    // usable. InstallLock opens nothing for an empty file.
    return work == juce::File() ? juce::File() : work.getChildFile (PrivateTempFolder::instancesFolderName);
}

juce::File UpdateHelper::Folders::lockFile() const
{
    return work == juce::File() ? juce::File() : work.getChildFile ("update.lock");
}

UpdateHelper::Folders UpdateHelper::Folders::forUser()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return {PrivateTempFolder::get(), home.getChildFile (".vst3"), home.getChildFile (".lv2")};
}

bool UpdateHelper::moveFile (const juce::File& from, const juce::File& to)
{
    return !to.exists() && from.moveFileTo (to);
}

UpdateHelper::InstallLock::InstallLock (const juce::File& file)
{
    if (file == juce::File())
        return;
    // O_NOFOLLOW makes the open fail if the lock file is a symbolic link, and O_CLOEXEC keeps a
    // program started from here from inheriting the descriptor and with it the lock.
    descriptor = open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    // Does not wait: a lock held elsewhere is reported as busy, any other error as failed.
    if (flock (descriptor, LOCK_EX | LOCK_NB) == 0)
        state = held;
    else
        state = errno == EWOULDBLOCK ? busy : failed;
}

UpdateHelper::InstallLock::~InstallLock()
{
    // Closing the descriptor gives up the lock; the file itself stays for the next run.
    if (descriptor >= 0)
        close (descriptor);
}

// Each file in the folder stands for one instance. For "Korvel (4321) #2" the part from " #" is
// cut off and the id is 4321. A name without a readable id is reported as running, since nothing
// shows that its process has ended.
juce::StringArray UpdateHelper::runningInstances (const juce::File& folder, int callerProcessId)
{
    juce::StringArray running;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto name = entry.getFile().getFileName();
        const auto id = processIdOf (name.upToLastOccurrenceOf (" #", false, false));
        // The caller's own file does not count. A caller id of 0 matches no file.
        if (id == callerProcessId && id != 0)
            continue;
        if (id != 0 && !isAlive (id))
        {
            // Left behind by an instance that crashed.
            entry.getFile().deleteFile();
            continue;
        }
        running.add (name);
    }
    return running;
}

// Refuses absolute paths, backslashes, colons and any ".." step. Whole path parts are compared, so
// "a/../b" is refused while "a..b" is accepted.
bool UpdateHelper::isSafeEntryName (const juce::String& name)
{
    if (name.isEmpty() || name.startsWithChar ('/') || name.containsChar ('\\') || name.containsChar (':'))
        return false;
    for (const auto& part : juce::StringArray::fromTokens (name, "/", {}))
        if (part == "..")
            return false;
    return true;
}

bool UpdateHelper::isOwnBundle (const juce::String& bundle)
{
    return bundle == "Korvel.vst3" || bundle == "Korvel.lv2";
}

juce::File UpdateHelper::targetFolderFor (const juce::String& bundle, const Folders& folders)
{
    if (bundle.endsWith (".vst3"))
        return folders.vst3;
    if (bundle.endsWith (".lv2"))
        return folders.lv2;
    return {};
}

// Works in three passes: check all names, unpack all bundles, swap all in. Until the third pass
// the installed bundles are untouched, so a failure before it needs only cleanUp().
int UpdateHelper::install (const juce::File& archive, const Folders& folders, const Move& move)
{
    juce::ZipFile zip (archive);
    const auto records = ZipEntryChecksums::read (archive);
    if (zip.getNumEntries() == 0 || !records)
        return archiveRefused;

    // Every entry is checked before anything is written.
    std::map<juce::String, juce::Array<int>> bundles;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        const auto bundle = entry->filename.upToFirstOccurrenceOf ("/", false, false);
        // The test for bundle + "/" refuses a plain file that has a bundle's name, because the
        // name comes back whole when it contains no slash. The record test lets at() further down
        // find every entry.
        if (entry->isSymbolicLink || !isSafeEntryName (entry->filename) || !isOwnBundle (bundle) ||
            !entry->filename.startsWith (bundle + "/") || records->count (entry->filename) == 0)
            return archiveRefused;
        bundles[bundle].add (i);
    }

    // Every bundle is unpacked beside its installed one before any is swapped in.
    std::vector<Swap> swaps;
    const auto cleanUp = [&swaps]
    {
        for (auto& swap : swaps)
            swap.cleanUp();
    };
    for (const auto& [bundle, indexes] : bundles)
    {
        const auto target = targetFolderFor (bundle, folders);
        // The reference holds for this round only; the next emplace_back() may move the elements.
        auto& swap = swaps.emplace_back();
        swap.installed = target.getChildFile (bundle);
        swap.staging = target.getChildFile ("." + bundle + ".new");
        swap.old = target.getChildFile ("." + bundle + ".old");
        // Leftovers of an interrupted run are removed first, or their files would be moved in
        // along with the new bundle.
        if (!target.createDirectory() || !swap.staging.deleteRecursively())
        {
            cleanUp();
            return installFailed;
        }
        for (auto index : indexes)
        {
            const auto staged = stageEntry (zip, index, swap.staging, records->at (zip.getEntry (index)->filename));
            if (staged != Staged::ok)
            {
                cleanUp();
                return staged == Staged::damaged ? archiveRefused : installFailed;
            }
        }
    }

    for (auto& swap : swaps)
    {
        if (!swap.swapIn (move))
        {
            // Covers the bundles swapped in before the failure; the failed one and those not yet
            // reached are passed over.
            for (auto& done : swaps)
                done.rollBack (move);
            for (auto& s : swaps)
                s.swapped = false; // what was put back is no longer to be removed
            cleanUp();
            return installFailed;
        }
    }
    // The former bundles are deleted only now, when no swap can fail any more.
    cleanUp();
    return installed;
}

int UpdateHelper::run (const juce::StringArray& arguments, const Folders& folders, int callerProcessId)
{
    if (arguments.size() != 2 || arguments[0] != "/PREPARE" || !juce::File::isAbsolutePath (arguments[1]))
        return badArguments;

    // Held until the helper exits: a second helper would unpack into the same folders.
    const InstallLock lock (folders.lockFile());
    if (lock.getState() == InstallLock::busy)
        return anotherHelperInstalling;
    if (lock.getState() != InstallLock::held)
        return installFailed;

    // Looked up with the lock already held, just before installing.
    const auto running = runningInstances (folders.instances(), callerProcessId);
    if (!running.isEmpty())
    {
        // A file name starting with "Korvel (" gives standaloneRunning, even when other instances
        // are listed too.
        for (const auto& name : running)
            if (name.startsWith ("Korvel ("))
                return standaloneRunning;
        return pluginsRunning;
    }
    return install (juce::File (arguments[1]), folders);
}

} // namespace korvel
