#pragma once

#include "common/Object.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <vector>

namespace korvel
{

/** Finds sample files that have moved: walks folder trees for files of the same name as
    each wanted sample and, where the kit knows the sample's MD5, checks their content and
    looks for renamed copies by content. Bounded in files visited, folder depth and bytes
    hashed, safe against symbolic-link loops, and stops when asked. Runs on whatever thread
    calls it (never the message thread). */
class MissingSampleSearch : public Object
{
public:
    /** A sample to find: where it used to be, and its MD5 (32 hex digits) when known. */
    struct Wanted
    {
        juce::File oldFile;
        juce::String md5;
    };

    enum class Outcome
    {
        /** Not found. */
        missing,
        /** Found: `file` is it. */
        found,
        /** Only a file of the same name whose content is not the known one, or one of
            several same-named files none of which can be told apart: `file` is offered
            and must not be taken without asking. */
        offered
    };

    struct Match
    {
        Outcome outcome = Outcome::missing;
        juce::File file;
        /** Found by content under another name. */
        bool renamed = false;
    };

    struct Limits
    {
        int maximumFiles = 250000;
        int maximumDepth = 24;
        juce::int64 maximumBytesHashed = (juce::int64)8 << 30;
    };

    explicit MissingSampleSearch (std::vector<Wanted> wanted);
    MissingSampleSearch (std::vector<Wanted> wanted, Limits limits);
    ~MissingSampleSearch() override;

    juce::String getClassName() const override { return "MissingSampleSearch"; }

    /** Searches the folders in order (a sample found in an earlier one is not looked for in
        the later ones). False when `keepGoing` returned false: the matches are then not
        to be used. */
    bool run (const juce::Array<juce::File>& folders, const std::function<bool()>& keepGoing);

    const std::vector<Match>& getMatches() const noexcept { return matches; }
    /** True when a limit stopped the walk or the hashing before the whole tree was seen. */
    bool reachedLimit() const noexcept { return limitReached; }
    int getFilesVisited() const noexcept { return filesVisited; }
    /** 0…1 while the content is checked; negative while the folders are walked. Any thread. */
    double getProgress() const noexcept { return progress.load(); }

    /** How many folders, from the innermost, the two files' paths have in common. */
    static int sharedTrailingFolders (const juce::File& a, const juce::File& b);

private:
    bool walk (const juce::File& root, const std::function<bool()>& keepGoing);
    bool resolve (const std::function<bool()>& keepGoing);
    /** The file's MD5 as hex, computed once; empty when it cannot be read or the hashing
        budget is spent. */
    juce::String md5Of (const juce::File&, const std::function<bool()>& keepGoing, bool& stopped);
    /** The candidate sharing most trailing folders with the old file; `tied` when another
        shares as many. */
    static juce::File closest (const juce::File& oldFile, const juce::Array<juce::File>& candidates, bool& tied);

    const std::vector<Wanted> wanted;
    const Limits limits;
    std::vector<Match> matches;
    /** Per wanted sample, the same-named files of the current walk. */
    std::vector<juce::Array<juce::File>> namesakes;
    /** Audio files of the current walk, for the search by content. */
    juce::Array<juce::File> audioFiles;
    std::map<juce::String, juce::String> digests;
    juce::int64 bytesHashed = 0;
    int filesVisited = 0;
    bool limitReached = false;
    std::atomic<double> progress{-1.0};

    JUCE_DECLARE_NON_COPYABLE (MissingSampleSearch)
};

} // namespace korvel
