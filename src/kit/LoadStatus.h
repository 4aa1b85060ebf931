#pragma once

#include "common/Signal.h"

#include <memory>
#include <vector>

namespace korvel
{

class SampledSound;
class VoiceDispatcher;

/** Watches the pads of a voice dispatcher after a kit or state was loaded, until every pad
    that has a sound has loaded its sample and has all its analysis results (`finished`),
    or some pad's load has failed (`failed`). */
class LoadStatus : public Object
{
public:
    Signal<> finished;
    Signal<> failed;

    /** Checks the pads at once and again whenever the dispatcher's sounds change. */
    explicit LoadStatus (VoiceDispatcher& dispatcher);

    juce::String getClassName() const override { return "LoadStatus"; }

    /** Tests every pad: a failed load emits `failed`, no outstanding pad emits `finished`;
        pads still loading or analysing are watched. */
    void check();

    bool hasFinished() const noexcept { return finishedFlag; }
    bool hasFailed() const noexcept { return failedFlag; }

private:
    using SoundPointer = std::shared_ptr<SampledSound>;

    void recheck();
    void padFailed();
    /** True when `sound` was not in `list` yet (it is added). */
    static bool addOnce (std::vector<std::weak_ptr<SampledSound>>& list, const SoundPointer& sound);

    VoiceDispatcher& dispatcher;
    bool finishedFlag = false;
    bool failedFlag = false;
    std::vector<std::weak_ptr<SampledSound>> watchedForFailure, watchedForAnalyses;
};

} // namespace korvel
