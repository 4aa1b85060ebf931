#include "kit/KitImportJob.h"

#include "kit/KitImporter.h"

namespace korvel
{

KitImportJob::KitImportJob (const juce::File& sourceToRead, const juce::File& kitFileToWrite, Done whenDone)
    : juce::Thread ("Kit import")
    , source (sourceToRead)
    , kitFile (kitFileToWrite)
    , done (std::move (whenDone))
{
    startThread();
}

KitImportJob::~KitImportJob()
{
    stop = true;
    signalThreadShouldExit();
    // The readers and the writer look at the flag between chunks; a read the system never
    // returns from is the only thing that could hold this up.
    stopThread (60000);
    cancelPendingUpdate();
}

void KitImportJob::run()
{
    import = KitImporter::importTo (source, kitFile, &stop);
    finished = true;
    if (!stop.load())
        triggerAsyncUpdate();
}

void KitImportJob::handleAsyncUpdate()
{
    // The receiver may let the job go from inside the call: what it is handed is no part
    // of the job any more.
    auto result = std::move (import);
    auto callback = done;
    if (callback != nullptr)
        callback (result);
}

} // namespace korvel
