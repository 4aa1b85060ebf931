/*
 * Looks for lost samples one search folder at a time, each time as a walk followed by a resolve.
 * The walk gathers two lists from the folder tree: files named like a sample still open, and files
 * with a sample extension. The resolve step hashes them as needed and fills in the matches, which
 * keep the order and size of the wanted samples. Matches, cached digests and the counts of files
 * and bytes carry over between folders, so the limits bound the whole search, while the two lists
 * start afresh. A refusal from keepGoing ends either step and makes run return false.
 */
#include "kit/MissingSampleSearch.h"
#include "common/Md5.h"
#include "kit/Kit.h"

#include <set>
#include <sys/stat.h>
#include <utility>

namespace korvel
{

namespace
{
/** How often, in files, the walk asks whether to go on. */
constexpr int checkInterval = 256;

/** A folder's identity on disk, the same through every link that leads to it. */
bool folderIdentity (const juce::File& folder, std::pair<dev_t, ino_t>& identity)
{
    struct stat info;
    if (::stat (folder.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISDIR (info.st_mode))
        return false;
    identity = {info.st_dev, info.st_ino};
    return true;
}
} // namespace

MissingSampleSearch::MissingSampleSearch (std::vector<Wanted> wantedSamples)
    : MissingSampleSearch (std::move (wantedSamples), Limits())
{
}

// The size is read from the member, not from the moved-from argument, which works because wanted
// is declared before matches.
MissingSampleSearch::MissingSampleSearch (std::vector<Wanted> wantedSamples, Limits searchLimits)
    : wanted (std::move (wantedSamples))
    , limits (searchLimits)
    , matches (wanted.size())
{
}

MissingSampleSearch::~MissingSampleSearch() = default;

bool MissingSampleSearch::run (const juce::Array<juce::File>& folders, const std::function<bool()>& keepGoing)
{
    for (const auto& folder : folders)
    {
        // An offered match counts as unresolved, so a later folder can still replace it with a
        // found one.
        const auto unresolved =
            std::any_of (matches.begin(), matches.end(), [] (const Match& m) { return m.outcome != Outcome::found; });
        if (!unresolved)
            break;
        namesakes.assign (wanted.size(), {});
        audioFiles.clear();
        progress = -1.0;
        if (!walk (folder, keepGoing) || !resolve (keepGoing))
            return false;
    }
    progress = 1.0;
    return true;
}

bool MissingSampleSearch::walk (const juce::File& root, const std::function<bool()>& keepGoing)
{
    // A multimap, since two wanted samples may share a file name, such as two Kick.wav from
    // different folders. Lower case on both sides lets Snare.WAV match snare.wav.
    std::multimap<juce::String, size_t> byName;
    for (size_t i = 0; i < wanted.size(); ++i)
        if (matches[i].outcome != Outcome::found)
            byName.emplace (wanted[i].oldFile.getFileName().toLowerCase(), i);

    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<std::pair<juce::File, int>> pending{{root, 0}};
    while (!pending.empty())
    {
        if (!keepGoing())
            return false;
        // Copied out of the vector, because pop_back destroys the element. Taking the last one
        // makes the walk go depth first.
        const auto [folder, depth] = pending.back();
        pending.pop_back();

        // A link back up the tree leads to a folder already walked: it is not walked again.
        std::pair<dev_t, ino_t> identity;
        if (!folderIdentity (folder, identity) || !seen.insert (identity).second)
            continue;

        for (const auto& entry : juce::RangedDirectoryIterator (
                 folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        {
            // Folders count here as well as files, and the count runs on from the earlier search
            // folders.
            if (++filesVisited > limits.maximumFiles)
            {
                // True lets resolve work with the files gathered so far; false would tell run to
                // give up.
                limitReached = true;
                return true;
            }
            if (filesVisited % checkInterval == 0 && !keepGoing())
                return false;

            const auto file = entry.getFile();
            if (entry.isDirectory())
            {
                // The root has depth 0, so with a maximum of 24 a folder at depth 24 is still
                // listed, but its subfolders are not entered.
                if (depth < limits.maximumDepth)
                    pending.emplace_back (file, depth + 1);
                else
                    limitReached = true;
                continue;
            }
            const auto range = byName.equal_range (file.getFileName().toLowerCase());
            for (auto it = range.first; it != range.second; ++it)
                namesakes[it->second].add (file);
            if (Kit::isSampleExtension (file.getFileExtension()))
                audioFiles.add (file);
        }
    }
    return true;
}

bool MissingSampleSearch::resolve (const std::function<bool()>& keepGoing)
{
    bool stopped = false;
    // The work of the content checks, for the progress: the same-named files, then every
    // audio file once for the samples that must be looked for by content.
    const auto contentChecks = [this]
    {
        // This is an upper bound. Two samples with 3 and 1 namesakes and 40 audio files make 44
        // checks; if both are found by name, only 4 steps are taken, and run sets the progress to
        // 1 after the last folder.
        int count = 0;
        for (size_t i = 0; i < wanted.size(); ++i)
            if (matches[i].outcome != Outcome::found && wanted[i].md5.isNotEmpty())
                count += namesakes[i].size();
        return count + audioFiles.size();
    }();
    int checked = 0;
    const auto step = [&] { progress = contentChecks > 0 ? juce::jmin (1.0, ++checked / (double)contentChecks) : 1.0; };

    std::vector<size_t> byContent;
    for (size_t i = 0; i < wanted.size(); ++i)
    {
        auto& match = matches[i];
        if (match.outcome == Outcome::found)
            continue;
        const auto& oldFile = wanted[i].oldFile;
        const auto md5 = wanted[i].md5.toLowerCase();
        bool tied = false;

        if (md5.isEmpty())
        {
            // Without a known content, a single closest namesake is taken.
            if (const auto best = closest (oldFile, namesakes[i], tied); best != juce::File())
                match = {tied ? Outcome::offered : Outcome::found, best, false};
            continue;
        }

        juce::Array<juce::File> sameContent;
        for (const auto& candidate : namesakes[i])
        {
            if (md5Of (candidate, keepGoing, stopped) == md5)
                sameContent.add (candidate);
            if (stopped)
                return false;
            step();
        }
        // These files all have the wanted digest, so a tie does not matter here and the match
        // counts as found.
        if (const auto best = closest (oldFile, sameContent, tied); best != juce::File())
        {
            match = {Outcome::found, best, false};
            continue;
        }
        // This offer is provisional: the sample also goes into byContent, where a copy with the
        // right content overwrites it.
        if (const auto offered = closest (oldFile, namesakes[i], tied); offered != juce::File())
            match = {Outcome::offered, offered, false};
        byContent.push_back (i);
    }

    if (byContent.empty())
        return true;
    // Grouping the files by digest means one pass over the audio files serves all open samples.
    // Namesakes hashed above come from the cache.
    std::map<juce::String, juce::Array<juce::File>> filesByDigest;
    for (const auto& file : audioFiles)
    {
        const auto digest = md5Of (file, keepGoing, stopped);
        if (stopped)
            return false;
        if (digest.isNotEmpty())
            filesByDigest[digest].add (file);
        step();
    }
    // Renamed is set because samples with a same-named match have already left the loop above.
    for (auto i : byContent)
    {
        const auto it = filesByDigest.find (wanted[i].md5.toLowerCase());
        bool tied = false;
        if (it != filesByDigest.end())
            matches[i] = {Outcome::found, closest (wanted[i].oldFile, it->second, tied), true};
    }
    return true;
}

juce::String MissingSampleSearch::md5Of (const juce::File& file, const std::function<bool()>& keepGoing, bool& stopped)
{
    const auto path = file.getFullPathName();
    if (const auto it = digests.find (path); it != digests.end())
        return it->second;

    // Only regular files are read: a pipe or a device could block the search for ever.
    if (!file.existsAsFile() || juce::File (file.getLinkedTarget()).isDirectory())
        return {};
    struct stat info;
    if (::stat (path.toRawUTF8(), &info) != 0 || !S_ISREG (info.st_mode))
        return {};
    // Not cached, and the search goes on: with 7 of 8 GiB used, a 2 GiB file is skipped, but a
    // later one of 500 MiB is still hashed.
    if (bytesHashed + (juce::int64)info.st_size > limits.maximumBytesHashed)
    {
        limitReached = true;
        return {};
    }
    bytesHashed += (juce::int64)info.st_size;

    juce::FileInputStream stream (file);
    // The empty digest is cached, so a file that does not open is not tried again.
    if (!stream.openedOk())
        return digests[path] = {};
    // No digest is taken as a stop, which resolve passes on to run. Nothing is cached then.
    const auto digest = Md5::ofStream (stream, keepGoing, (juce::int64)info.st_size);
    if (!digest)
    {
        stopped = true;
        return {};
    }
    return digests[path] = Md5::toHexString (*digest);
}

juce::File MissingSampleSearch::closest (const juce::File& oldFile, const juce::Array<juce::File>& candidates,
                                         bool& tied)
{
    juce::File best;
    // Starting below zero lets a candidate that shares no folder still win; only an empty list
    // returns no file.
    int bestShared = -1;
    tied = false;
    // Candidates in path order, so that the choice among equals does not depend on the
    // order the file system lists them in.
    auto sorted = candidates;
    sorted.sort();
    for (const auto& candidate : sorted)
    {
        const auto shared = sharedTrailingFolders (oldFile, candidate);
        // A better candidate clears an earlier tie: shares of 1, 1 and 2 end untied.
        if (shared > bestShared)
        {
            best = candidate;
            bestShared = shared;
            tied = false;
        }
        else if (shared == bestShared)
        {
            tied = true;
        }
    }
    return best;
}

int MissingSampleSearch::sharedTrailingFolders (const juce::File& a, const juce::File& b)
{
    int shared = 0;
    // Compares folder names from the innermost outwards, stopping at the first difference or at a
    // root, which is its own parent. /a/Kits/Drums/x.wav and /b/Kits/Drums/y.wav share 2.
    for (auto x = a.getParentDirectory(), y = b.getParentDirectory();
         x.getParentDirectory() != x && y.getParentDirectory() != y && x.getFileName() == y.getFileName();
         x = x.getParentDirectory(), y = y.getParentDirectory())
        ++shared;
    return shared;
}

} // namespace korvel
