#pragma once

#include "common/Signal.h"
#include "kit/RecentlyUsedList.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace korvel
{

class AudioProcessor;
class KitImport;
class KitImportJob;
class LoadStatus;

/** Re-writes a kit file in the current format without a window: loads the source kit (or a
    kit another program plays, imported on a thread of its own first) into a private processor, waits until every pad's sample has loaded and been analysed, and
    saves the result as a kit at the destination, optionally with a new creator. The
    destination is written only on success, and only as a whole new file. Message thread. */
class StandaloneConverter : public Object
{
public:
    struct Result
    {
        bool succeeded = false;
        /** Empty on success; otherwise the failure as logged ("Error loading kit" …). */
        juce::String message;
    };

    /** Emitted once on the message thread, after success or failure (not when `run` has
        already returned false). */
    Signal<> completed;

    /** `creator` replaces the kit's `meta`/`creator` when not empty. */
    StandaloneConverter (const juce::File& source, const juce::File& destination, const juce::String& creator);
    ~StandaloneConverter() override;

    juce::String getClassName() const override { return "StandaloneConverter"; }

    /** Folders searched, in order, for samples that are missing once the source has been
        read; the ones found are taken from there. */
    void setSearchFolders (const juce::Array<juce::File>& folders) { searchFolders = folders; }

    /** Loads the source and starts the pads loading; false when that failed at once (the
        result then holds the reason and `completed` is not emitted). */
    bool run();

    /** Handlers of the load status: every pad has loaded and been analysed, or one failed. */
    void finishedLoading();
    void failedLoading();

    bool hasCompleted() const noexcept { return completedFlag; }
    /** The outcome once `run` returned false or `completed` was emitted. */
    const Result& getResult() const noexcept { return result; }

    /** A whole conversion: runs the message loop until it completes or `timeoutMs` passes.
        Call on the message thread of an initialised framework (no display needed). */
    static Result convert (const juce::File& source, const juce::File& destination, const juce::String& creator,
                           int timeoutMs = 10 * 60 * 1000);

private:
    bool startImport();
    void importFinished (KitImport& import);
    bool fail (const char* function, const juce::String& message);
    void relinkMissingSamples();
    void postCompletion();

    // A batch conversion is no use of the kits by the user: their recently used lists
    // stay as they are while it runs.
    const RecentlyUsedList::ScopedReadOnly leaveRecentListsAlone;
    const juce::File source, destination;
    const juce::String creator;
    juce::Array<juce::File> searchFolders;
    std::unique_ptr<AudioProcessor> processor;
    std::unique_ptr<LoadStatus> loadStatus;
    /** An imported source's kit, written to the private temporary folder and removed with
        the converter. */
    juce::File importedKitFile;
    std::unique_ptr<KitImportJob> importJob;
    bool started = false;
    bool finishing = false;
    bool completedFlag = false;
    Result result;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StandaloneConverter)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneConverter)
};

} // namespace korvel
