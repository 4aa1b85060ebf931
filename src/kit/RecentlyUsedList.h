#pragma once

#include "common/Object.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace juce
{
class RecentlyOpenedFilesList;
}

namespace korvel
{

/** A list of full paths, newest first, without duplicates and bounded in length, kept in a
    plain text file (one path per line) that several plug-in instances share. Updates hold
    a lock on a file named after it with "_lock" appended, beside it in the user's own
    folder; a lock that stays taken longer than `lockTimeoutMs` (a hung process) is given
    up on and the update skipped. Reads take no file lock: the file is only ever replaced
    whole. */
class RecentlyUsedList : public Object
{
public:
    static constexpr int defaultMaximum = 10;
    static constexpr int lockTimeoutMs = 2000;

    /** While one lives, the users' lists are left as they are (`addToFront` and `removeFrom`
        change nothing): tools that only read kits are no use of them. */
    class ScopedReadOnly
    {
    public:
        ScopedReadOnly();
        ~ScopedReadOnly();
        JUCE_DECLARE_NON_COPYABLE (ScopedReadOnly)
    };

    /** Loads the list from the file; a missing or unreadable file gives an empty list. */
    explicit RecentlyUsedList (const juce::File& listFile, int maximumEntries = defaultMaximum);
    ~RecentlyUsedList() override;

    juce::String getClassName() const override { return "RecentlyUsedList"; }

    /** Moves the path to the front, or inserts it there, dropping the oldest beyond the maximum. */
    void addFile (const juce::File& file);
    void removeFile (const juce::File& file);

    /** Reads the file again, replacing the entries held. */
    void load();

    /** Replaces the file's text with the entries, one per line; false when that failed or
        the lock could not be had in time. */
    bool save() const;

    juce::StringArray getPaths() const;
    const juce::File& getListFile() const noexcept { return listFile; }

    /** Puts a path at the front of the list kept in `listFile` and saves it, holding the
        lock across the read and the write so that concurrent writers lose nothing. */
    static bool addToFront (const juce::File& listFile, const juce::File& file, int maximumEntries = defaultMaximum);

    /** Removes a path from the list kept in `listFile` and saves it, under the lock. */
    static bool removeFrom (const juce::File& listFile, const juce::File& file);

private:
    static bool update (const juce::File& listFile, int maximumEntries,
                        const std::function<void (RecentlyUsedList&)>& change);
    void readUnlocked();
    bool writeUnlocked() const;

    juce::File listFile;
    int maximum;
    std::unique_ptr<juce::RecentlyOpenedFilesList> entries;
};

} // namespace korvel
