#pragma once

#include "common/Object.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <set>
#include <string>

namespace korvel
{

class OverviewSampleViewer;

/** Looks for the sample after (or before) the current one beyond its folder: depth first
    through the later (earlier) subfolders, then on through the parent's later (earlier)
    entries, up to the root. Runs on the UI pool and posts its result to the viewer, if the
    viewer still exists; a job asked to exit posts nothing. */
class DirectoryTraversingSampleSearchJob : public juce::ThreadPoolJob, public Object
{
public:
    enum Direction
    {
        previous = 0,
        next = 1
    };

    /** `ticket` comes back with the result, so that the viewer can tell an answer for a
        sample it has since left. */
    DirectoryTraversingSampleSearchJob (OverviewSampleViewer& viewer, const juce::File& currentSample, int direction,
                                        const juce::String& wildcard, int ticket);

    juce::String getClassName () const override { return "DirectoryTraversingSampleSearchJob"; }

    JobStatus runJob () override;

    /** A folder's visible subfolders, then its visible files matching `wildcard`, each part
        in natural order of the full path. */
    static juce::Array<juce::File> listFolderForTraversal (const juce::File& folder, const juce::String& wildcard);

    /** A folder's visible files matching `wildcard`, in natural order of the full path. */
    static juce::Array<juce::File> listSamples (const juce::File& folder, const juce::String& wildcard);

    /** The neighbouring sample of `current` in `direction`; an empty file when there is
        none or when `shouldExit` said so. Folders met twice (through symbolic links) are
        not entered again. */
    static juce::File search (const juce::File& current, int direction, const juce::String& wildcard,
                              const std::function<bool ()>& shouldExit);

private:
    struct Traversal;

    juce::Component::SafePointer<juce::Component> viewer;
    const juce::File current;
    const int direction;
    const juce::String wildcard;
    const int ticket;
};

} // namespace korvel
