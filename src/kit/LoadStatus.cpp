#include "kit/LoadStatus.h"
#include "engine/SampledSound.h"
#include "engine/VoiceDispatcher.h"

#include <algorithm>

namespace korvel
{

LoadStatus::LoadStatus (VoiceDispatcher& dispatcherToWatch)
    : dispatcher (dispatcherToWatch)
{
    dispatcher.soundsChanged.connect (this, &LoadStatus::check);
    check();
}

bool LoadStatus::addOnce (std::vector<std::weak_ptr<SampledSound>>& list, const SoundPointer& sound)
{
    list.erase (std::remove_if (list.begin(), list.end(), [] (const auto& weak) { return weak.expired(); }),
                list.end());
    const auto known = std::any_of (list.begin(), list.end(),
                                    [&sound] (const auto& weak) { return weak.lock() == sound; });
    if (! known)
        list.push_back (sound);
    return ! known;
}

void LoadStatus::check()
{
    finishedFlag = false;
    bool outstanding = false;

    for (int pad = 0; pad < VoiceDispatcher::numPads; ++pad)
    {
        const auto sound = dispatcher.soundAt (pad);
        if (sound == nullptr)
            continue;

        if (sound->hasLoadError())
        {
            padFailed();
            return;
        }

        // Loaded on the load thread is not enough: what the load found out (a sample
        // changed on disk, say) reaches the sound when the message thread completes it.
        if (! sound->isLoadCompleted())
        {
            outstanding = true;
            if (addOnce (watchedForFailure, sound))
            {
                sound->loadFailed.connect (this, &LoadStatus::padFailed);
                // A sound without analyzers completes with its load alone.
                sound->loadFinished.connect (this, &LoadStatus::recheck);
            }
        }

        if (! sound->isLoadCompleted() || ! sound->hasAllAnalysisResults())
        {
            outstanding = true;
            if (addOnce (watchedForAnalyses, sound))
                sound->analysesComplete.connect (this, &LoadStatus::recheck);
        }
    }

    if (! outstanding)
    {
        finishedFlag = true;
        finished.emit();
    }
}

void LoadStatus::recheck()
{
    // Emitting only once every pad is done, and only once.
    if (! finishedFlag)
        check();
}

void LoadStatus::padFailed()
{
    failedFlag = true;
    failed.emit();
}

} // namespace korvel
