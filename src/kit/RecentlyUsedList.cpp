#include "kit/RecentlyUsedList.h"
#include "common/Log.h"
#include "kit/SafeFileWriter.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace korvel
{

namespace
{
/** File locks do not exclude threads of one process from each other; this does. */
std::atomic<int> readOnlyHolders{0};

juce::CriticalSection& inProcessLock()
{
    static juce::CriticalSection lock;
    return lock;
}

/** An exclusive lock on a file beside the list, waited for at most `timeoutMs`. */
class ListFileLock
{
public:
    ListFileLock (const juce::File& listFile, int timeoutMs)
    {
        const auto lockFile = listFile.getSiblingFile (listFile.getFileName() + "_lock");
        if (! lockFile.getParentDirectory().createDirectory())
            return;
        fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! (held = ::flock (fd, LOCK_EX | LOCK_NB) == 0))
        {
            if (errno != EWOULDBLOCK && errno != EINTR)
                break;
            if (juce::Time::getMillisecondCounter() > end)
            {
                KORVEL_LOG ("gave up waiting for", lockFile);
                break;
            }
            juce::Thread::sleep (10);
        }
    }

    ~ListFileLock()
    {
        if (fd >= 0)
            ::close (fd); // releases the lock
    }

    bool isHeld() const noexcept { return held; }

private:
    int fd = -1;
    bool held = false;
};
} // namespace

RecentlyUsedList::ScopedReadOnly::ScopedReadOnly() { ++readOnlyHolders; }
RecentlyUsedList::ScopedReadOnly::~ScopedReadOnly() { --readOnlyHolders; }

RecentlyUsedList::RecentlyUsedList (const juce::File& file, int maximumEntries)
    : listFile (file)
    , maximum (juce::jmax (1, maximumEntries))
    , entries (std::make_unique<juce::RecentlyOpenedFilesList>())
{
    entries->setMaxNumberOfItems (maximum);
    load();
}

RecentlyUsedList::~RecentlyUsedList() = default;

void RecentlyUsedList::addFile (const juce::File& file) { entries->addFile (file); }

void RecentlyUsedList::removeFile (const juce::File& file) { entries->removeFile (file); }

void RecentlyUsedList::load()
{
    // No file lock: the file is only ever replaced whole, so a read never sees half a
    // write, and a hung holder of the lock cannot delay the reader.
    const juce::ScopedLock inProcess (inProcessLock());
    readUnlocked();
}

bool RecentlyUsedList::save() const
{
    const juce::ScopedLock inProcess (inProcessLock());
    const ListFileLock locked (listFile, lockTimeoutMs);
    return locked.isHeld() && writeUnlocked();
}

void RecentlyUsedList::readUnlocked()
{
    entries->clear();
    if (listFile.existsAsFile())
        entries->restoreFromString (listFile.loadFileAsString());
    entries->setMaxNumberOfItems (maximum);
}

bool RecentlyUsedList::writeUnlocked() const
{
    return SafeFileWriter::replaceWithText (listFile, entries->toString()).wasOk();
}

juce::StringArray RecentlyUsedList::getPaths() const
{
    juce::StringArray paths;
    for (int i = 0; i < entries->getNumFiles(); ++i)
        paths.add (entries->getFile (i).getFullPathName());
    return paths;
}

bool RecentlyUsedList::update (const juce::File& listFile, int maximumEntries,
                               const std::function<void (RecentlyUsedList&)>& change)
{
    if (readOnlyHolders.load() > 0)
        return true;
    const juce::ScopedLock inProcess (inProcessLock());
    RecentlyUsedList list (listFile, maximumEntries);
    const ListFileLock locked (listFile, lockTimeoutMs);
    if (! locked.isHeld())
        return false;
    list.readUnlocked();
    const auto before = list.entries->toString();
    change (list);
    // Loading a folder's samples one after another puts the same folder first each time:
    // a list that did not change is not written (and synced) again.
    if (list.entries->toString() == before && listFile.existsAsFile())
        return true;
    return list.writeUnlocked();
}

bool RecentlyUsedList::addToFront (const juce::File& listFile, const juce::File& file, int maximumEntries)
{
    return update (listFile, maximumEntries, [&file] (RecentlyUsedList& list) { list.addFile (file); });
}

bool RecentlyUsedList::removeFrom (const juce::File& listFile, const juce::File& file)
{
    return update (listFile, defaultMaximum, [&file] (RecentlyUsedList& list) { list.removeFile (file); });
}

} // namespace korvel
