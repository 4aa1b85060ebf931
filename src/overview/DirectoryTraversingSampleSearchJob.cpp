/*
 * Finds the next or previous sample around the current one by walking the folder tree in natural
 * order. search() lists the current folder and starts beside the sample; the traversal then goes
 * down into subfolders and, when a listing is used up, climbs to the parent. runJob() does this on
 * a pool thread and posts the result to the viewer.
 */
#include "overview/DirectoryTraversingSampleSearchJob.h"

#include "overview/OverviewSampleViewer.h"

#include <filesystem>

namespace korvel
{

namespace
{
// Natural order compares digit runs as numbers, so "kick2" comes before "kick10".
void sortNaturally (juce::Array<juce::File>& files)
{
    std::sort (files.begin (), files.end (),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName ().compareNatural (b.getFullPathName ()) < 0; });
}

/** The folder's real path, so that a folder reached through a link is known again. */
std::string realPath (const juce::File& folder)
{
    // With an error code the call reports failure instead of throwing; the path as given then
    // serves as the key.
    std::error_code error;
    const auto path = std::filesystem::canonical (folder.getFullPathName ().toStdString (), error);
    return error ? folder.getFullPathName ().toStdString () : path.string ();
}
} // namespace

// State shared by all levels of one search. It holds references to the caller's wildcard and exit
// check, so it must not outlive them.
struct DirectoryTraversingSampleSearchJob::Traversal
{
    const juce::String& wildcard;
    const std::function<bool ()>& shouldExit;
    const int step;
    // Real paths of the folders already visited; each is searched at most once.
    std::set<std::string> entered;

    // Walks `listing` from `start` in the direction of `step`, returning the first file met or an
    // empty File. `ascend` allows the climb to the parent once the listing is used up. From the
    // last entry of a folder going forward, `start` equals the size, so the loop is passed over
    // and the climb follows at once.
    juce::File run (const juce::Array<juce::File>& listing, int start, bool ascend)
    {
        if (shouldExit ())
            return {};

        for (int k = start; k != -1 && k != listing.size (); k += step)
        {
            const auto& entry = listing.getReference (k);
            if (!entry.isDirectory ())
                return entry;
            // A link to a folder met before or to one holding this one would lead round in
            // a circle: such folders are passed over.
            const auto real = realPath (entry);
            // The closing slash makes the prefix test respect whole names: "/a/b/" is not a prefix
            // of "/a/bc/". A link in "/a/b" that leads to "/a" is skipped, since "/a/b/" begins
            // with "/a/".
            const auto here = realPath (entry.getParentDirectory ()) + "/";
            if (here.rfind (real + "/", 0) == 0 || !entered.insert (real).second)
                continue;
            const auto inner = listFolderForTraversal (entry, wildcard);
            // Enters the subfolder at its first entry going forward and at its last going
            // backward. The inner call may not climb, as this loop goes on with the remaining
            // entries itself.
            if (auto found = run (inner, step > 0 ? 0 : inner.size () - 1, false); found != juce::File ())
                return found;
            // An empty answer can also mean cancellation, which must end every level.
            if (shouldExit ())
                return {};
        }

        // The folder is worked out from the first entry, so an empty listing gives nothing to
        // climb from.
        if (!ascend || listing.isEmpty ())
            return {};
        const auto folder = listing.getFirst ().getParentDirectory ();
        const auto parent = folder.getParentDirectory ();
        // A root folder is its own parent, which ends the climb.
        if (parent == folder)
            return {};
        // Marked before the parent is walked, so a link found there cannot lead back into this
        // folder.
        entered.insert (realPath (folder));
        const auto outer = listFolderForTraversal (parent, wildcard);
        return run (outer, outer.indexOf (folder) + step, true);
    }
};

DirectoryTraversingSampleSearchJob::DirectoryTraversingSampleSearchJob (OverviewSampleViewer& v,
                                                                        const juce::File& currentSample, int d,
                                                                        const juce::String& w, int t)
    : juce::ThreadPoolJob ("DirectoryTraversingSampleSearchJob: " + currentSample.getFullPathName ())
    , viewer (&v)
    , current (currentSample)
    , direction (d)
    , wildcard (w)
    , ticket (t)
{
}

juce::Array<juce::File> DirectoryTraversingSampleSearchJob::listSamples (const juce::File& folder,
                                                                         const juce::String& wildcard)
{
    auto files = folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, wildcard);
    sortNaturally (files);
    return files;
}

juce::Array<juce::File> DirectoryTraversingSampleSearchJob::listFolderForTraversal (const juce::File& folder,
                                                                                    const juce::String& wildcard)
{
    // Folders come before files, each group sorted on its own. Going forward thus visits
    // subfolders first, going backward the files first.
    auto folders = folder.findChildFiles (juce::File::findDirectories | juce::File::ignoreHiddenFiles, false, "*");
    sortNaturally (folders);
    folders.addArray (listSamples (folder, wildcard));
    return folders;
}

juce::File DirectoryTraversingSampleSearchJob::search (const juce::File& current, int direction,
                                                       const juce::String& wildcard,
                                                       const std::function<bool ()>& shouldExit)
{
    // Every direction other than `next` counts as backward.
    Traversal traversal{wildcard, shouldExit, direction == next ? 1 : -1, {}};
    const auto folder = current.getParentDirectory ();
    traversal.entered.insert (realPath (folder));
    const auto listing = listFolderForTraversal (folder, wildcard);
    const int index = listing.indexOf (current);
    // A current sample that is gone, hidden or not matched by the wildcard has no position to
    // start from, so the search ends without a result.
    if (index < 0)
        return {};
    return traversal.run (listing, index + traversal.step, true);
}

juce::ThreadPoolJob::JobStatus DirectoryTraversingSampleSearchJob::runJob ()
{
    const auto found = search (current, direction, wildcard, [this] { return shouldExit (); });
    // A cancelled search posts nothing, while one that found no sample still posts an empty File.
    if (shouldExit ())
        return jobHasFinished;

    juce::MessageManager::callAsync (
        [target = viewer, found, d = direction, t = ticket]
        {
            // The ticket goes back unchanged with the result, so the viewer can tell which request
            // it answers.
            if (auto* v = dynamic_cast<OverviewSampleViewer*> (target.getComponent ()))
                v->setBrowsingResult (d, found, t);
        });
    return jobHasFinished;
}

} // namespace korvel
