/*
 * Runs a conversion as a chain of message-thread callbacks around one private processor. `run`
 * restores the source kit's state into the processor and returns while pads may still be loading;
 * the load status then triggers either the save or a failure, and completion is posted as a
 * message. A source that needs importing goes through `run` twice, first to start the import job
 * and again from its callback to load the kit it wrote. The flags `started` and `finishing` let
 * just one load outcome through.
 */
#include "standalone/StandaloneConverter.h"
#include "common/Log.h"
#include "engine/AudioProcessor.h"
#include "common/PrivateTempFolder.h"
#include "kit/Keys.h"
#include "kit/Kit.h"
#include "kit/KitImportJob.h"
#include "kit/KitImporter.h"
#include "kit/KitManager.h"
#include "kit/LoadStatus.h"
#include "kit/MissingSamples.h"
#include "kit/StateLoader.h"

namespace korvel
{

namespace
{
std::unique_ptr<AudioProcessor> makeStandaloneProcessor()
{
    // The processor reads its wrapper type while it is built; nothing else made later
    // must take it for a standalone one.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<AudioProcessor> (false, false);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}
} // namespace

StandaloneConverter::StandaloneConverter (const juce::File& sourceFile, const juce::File& destinationFile,
                                          const juce::String& creatorText)
    : source (sourceFile),
      destination (destinationFile),
      creator (creatorText),
      processor (makeStandaloneProcessor())
{
    processor->setPlayConfigDetails (0, 0, 44100.0, 512);

    // The handlers are connected before any kit is restored, so they also hear the status changes
    // during the restore; `started` filters those out.
    loadStatus = std::make_unique<LoadStatus> (processor->getVoiceDispatcher());
    loadStatus->finished.connect (this, &StandaloneConverter::finishedLoading);
    loadStatus->failed.connect (this, &StandaloneConverter::failedLoading);
}

StandaloneConverter::~StandaloneConverter()
{
    // The job holds a callback into this object and writes to the imported file, so it goes before
    // the file is deleted.
    importJob.reset();
    if (importedKitFile != juce::File())
        importedKitFile.deleteFile();
    // The status watches the processor's sounds: it goes first.
    loadStatus.reset();
    processor.reset();
}

bool StandaloneConverter::run()
{
    // On the first pass importedKitFile is still empty and the import starts. On the second it is
    // set, so the method falls through and loads that file instead of the source. A source with
    // the kit extension skips the importer altogether.
    const auto imports = ! source.hasFileExtension (Kit::fileExtension) && KitImporter::canImport (source);
    if (imports && importedKitFile == juce::File())
        return startImport();

    auto* kits = processor->getKitManager();
    auto kit = kits->createKit (imports ? importedKitFile : source);
    kits->registerKit (kit);

    if (! kit->load (nullptr))
        return fail (__PRETTY_FUNCTION__, "Error loading kit");

    auto stream = kit->createStateStream();
    if (stream == nullptr)
        return fail (__PRETTY_FUNCTION__, "Error reading kit state");

    StateLoader loader (processor->getStateTree(), kits, StateLoader::Options::openKit());
    if (! loader.restoreState (*stream, kit))
        return fail (__PRETTY_FUNCTION__, "Error restoring state");

    // Set on the restored tree, which is what gets saved; the meta node is created when the kit
    // has none. An empty creator leaves the kit's own in place.
    if (creator.isNotEmpty())
        processor->getStateTree()
            .getOrCreateChildWithName (Keys::meta, nullptr)
            .setProperty (Keys::creator, creator, nullptr);
    relinkMissingSamples();

    // The status has seen the restore's intermediate states (an empty pad set counts as
    // finished); only what it finds from here on decides.
    started = true;
    // If this check already finds an outcome, the handler runs before `run` returns. A save that
    // fails there still makes `run` return true, and the caller learns of it through `completed`.
    loadStatus->check();
    return true;
}

bool StandaloneConverter::startImport()
{
    const auto temporary = PrivateTempFolder::get();
    if (temporary == juce::File())
        return fail (__PRETTY_FUNCTION__, "Error importing kit: no private temporary folder");
    // The source's name may hold characters that are not allowed in a file name, and a file of
    // that name may already exist, so the name is cleaned and an unused one is picked.
    importedKitFile = temporary.getChildFile ("Imports").getNonexistentChildFile (
        juce::File::createLegalFileName (KitImporter::nameOf (source)), Kit::fileExtension, false);
    if (! importedKitFile.getParentDirectory().createDirectory())
        return fail (__PRETTY_FUNCTION__, "Error importing kit: no private temporary folder");
    importJob = std::make_unique<KitImportJob> (source, importedKitFile,
                                                [this] (KitImport& import) { importFinished (import); });
    return true;
}

// The first call to `run` returned true long ago, so nobody is waiting for the value of the second
// one. When it fails here, the failure it recorded has to be delivered through `completed`
// instead.
void StandaloneConverter::importFinished (KitImport& import)
{
    // The kit written for the import is loaded as any source kit is; a failure on the way
    // completes the conversion.
    if (import.failed())
        fail (__PRETTY_FUNCTION__, "Error importing kit: " + import.getError());
    else if (run())
        return;
    finishing = true;
    postCompletion();
}

void StandaloneConverter::finishedLoading()
{
    if (! started || finishing)
        return;
    // Set before saving, so that a further load signal cannot start a second save or replace the
    // result.
    finishing = true;

    if (processor->saveKit (std::make_shared<Kit> (destination), Kit::SaveOptions()))
        result = { true, {} };
    else
        fail (__PRETTY_FUNCTION__, "Error saving kit");

    postCompletion();
}

void StandaloneConverter::failedLoading()
{
    // Several pads may fail in one kit; the first failure decides and later signals are dropped.
    if (! started || finishing)
        return;
    finishing = true;

    fail (__PRETTY_FUNCTION__, "Error loading kit");
    postCompletion();
}

void StandaloneConverter::relinkMissingSamples()
{
    if (searchFolders.isEmpty())
        return;
    const auto missing =
        MissingSamples::find (processor->getStateTree(), MissingSamples::inLiveState (processor->getKitManager()));
    if (missing.empty())
        return;
    MissingSampleSearch search (MissingSamples::wantedOf (missing));
    search.run (searchFolders, [] { return true; });
    const auto& matches = search.getMatches();
    // Matches are read by the same index as the missing samples. Those not found are logged and do
    // not fail the conversion at this point.
    for (size_t i = 0; i < missing.size(); ++i)
        if (matches[i].outcome != MissingSampleSearch::Outcome::found)
            Log::write (__PRETTY_FUNCTION__, "Still missing:", MissingSamples::describe (missing[i]));
    MissingSamples::relink (missing, matches, nullptr);
}

// Returns false so that `run` can pass it straight on. It records the outcome without announcing
// it; callers past that stage must also call postCompletion.
bool StandaloneConverter::fail (const char* function, const juce::String& message)
{
    Log::write (function, message);
    result = { false, message };
    return false;
}

void StandaloneConverter::postCompletion()
{
    // Posting lets the current call unwind before listeners run. The converter may be destroyed
    // before the message arrives, hence the weak reference.
    juce::WeakReference<StandaloneConverter> weak (this);
    juce::MessageManager::callAsync ([weak]
                                     {
                                         if (auto* converter = weak.get())
                                         {
                                             // Set before emitting, so that a listener asking
                                             // hasCompleted gets true.
                                             converter->completedFlag = true;
                                             converter->completed.emit();
                                         }
                                     });
}

StandaloneConverter::Result StandaloneConverter::convert (const juce::File& source, const juce::File& destination,
                                                          const juce::String& creator, int timeoutMs)
{
    StandaloneConverter converter (source, destination, creator);
    if (! converter.run())
        return converter.getResult();

    // A negative timeout counts as zero.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    while (! converter.hasCompleted())
    {
        if (juce::Time::getMillisecondCounter() > end)
        {
            KORVEL_LOG ("Timed out");
            // Leaving destroys the local converter; a completion message still queued then finds
            // its weak reference empty and does nothing.
            return { false, "Timed out" };
        }
        // The load and completion messages are delivered inside this call. Short slices of 10 ms
        // let the loop return to check the flag and the deadline.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return converter.getResult();
}

} // namespace korvel
