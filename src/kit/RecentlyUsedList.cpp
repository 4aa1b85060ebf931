#include "kit/RecentlyUsedList.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace korvel
{

namespace
{
/** File locks do not exclude threads of one process from each other; this does. */
juce::CriticalSection& inProcessLock()
{
    static juce::CriticalSection lock;
    return lock;
}
} // namespace

RecentlyUsedList::RecentlyUsedList (const juce::File& file, int maximumEntries)
    : listFile (file)
    , maximum (juce::jmax (1, maximumEntries))
    , entries (std::make_unique<juce::RecentlyOpenedFilesList>())
    , lock (file.getFileName() + "_lock")
{
    entries->setMaxNumberOfItems (maximum);
    load();
}

RecentlyUsedList::~RecentlyUsedList() = default;

void RecentlyUsedList::addFile (const juce::File& file) { entries->addFile (file); }

void RecentlyUsedList::removeFile (const juce::File& file) { entries->removeFile (file); }

void RecentlyUsedList::load()
{
    const juce::ScopedLock inProcess (inProcessLock());
    const juce::InterProcessLock::ScopedLockType locked (lock);
    readUnlocked();
}

bool RecentlyUsedList::save() const
{
    const juce::ScopedLock inProcess (inProcessLock());
    const juce::InterProcessLock::ScopedLockType locked (lock);
    return writeUnlocked();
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
    if (! listFile.getParentDirectory().createDirectory())
        return false;
    return listFile.replaceWithText (entries->toString(), false, false, "\n");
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
    const juce::ScopedLock inProcess (inProcessLock());
    RecentlyUsedList list (listFile, maximumEntries);
    const juce::InterProcessLock::ScopedLockType locked (list.lock);
    list.readUnlocked();
    change (list);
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
