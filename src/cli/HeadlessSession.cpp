/*
 * Drives an audio processor without an editor. loadKit() and putSample() change the processor's
 * state, and waitForPads() then runs the message loop until the loading this sets off has finished
 * or failed. Pads are found in the shared sounds node by their slot property, not by their
 * position among its children.
 */
#include "cli/HeadlessSession.h"
#include "cli/ConsoleProgressBar.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"
#include "kit/LoadStatus.h"
#include "kit/ParameterIds.h"
#include "kit/SampleSource.h"

namespace korvel
{

HeadlessSession::HeadlessSession()
    : processor (std::make_unique<AudioProcessor> (false, false))
{
}

HeadlessSession::~HeadlessSession() = default;

// A ValueTree is a handle to shared data, so callers edit the processor's own state through the
// returned node, even though this method is const.
juce::ValueTree HeadlessSession::soundsNode() const
{
    return processor->getStateTree().getChildWithName (Keys::sounds);
}

bool HeadlessSession::loadKit (const juce::File& kitFile, juce::String& error)
{
    // The kit comes from the processor's kit manager, and the same object goes to loadKitState()
    // along with its manifest.
    auto kit = processor->getKitManager()->kitForFile (kitFile);
    LoadError loadError;
    if (! kit->load (&loadError))
    {
        error = loadError.message;
        return false;
    }

    auto manifest = kit->createStateStream();
    // The kit can load and still yield no manifest stream; loadError then has nothing to tell, so
    // the default message stands in.
    if (manifest == nullptr)
    {
        error = LoadError::defaultMessage;
        return false;
    }
    if (! processor->loadKitState (*manifest, kit))
    {
        error = processor->getLoadResult().message;
        return false;
    }
    return true;
}

bool HeadlessSession::readsAudio (const juce::File& sample)
{
    if (SampleSource::checkRegularFile (sample) != SampleSource::OpenFailure::none)
        return false;
    // createReaderFor() hands over ownership of the reader, or null when no format accepts the
    // file. Only its existence matters here, so it is deleted on return.
    std::unique_ptr<juce::AudioFormatReader> reader (processor->getFormatManager().createReaderFor (sample));
    return reader != nullptr;
}

void HeadlessSession::putSample (int pad, const juce::File& sample)
{
    auto sounds = soundsNode();
    // On an empty pad the lookup gives an invalid tree and nothing is removed. Removing first
    // keeps one node per slot, which the slot lookups rely on.
    sounds.removeChild (sounds.getChildWithProperty (Keys::slot, pad), nullptr);

    auto& parameters = processor->getParameterState();
    for (const auto& name : ParameterIds::mainParameterNames())
        if (auto* parameter = parameters.getParameter (parameterId (pad, name)))
            parameter->setValueNotifyingHost (parameter->getDefaultValue());

    // The node is filled before it is attached, so listeners on the state see one complete sound
    // rather than a series of partial ones.
    juce::ValueTree sound (Keys::sound);
    sound.setProperty (Keys::slot, pad, nullptr);
    sound.setProperty (Keys::location, juce::URL (sample).toString (false), nullptr);
    sound.setProperty (Keys::name, sample.getFileNameWithoutExtension(), nullptr);
    sound.setProperty (Keys::newSample, true, nullptr);
    sounds.appendChild (sound, nullptr);
}

juce::String HeadlessSession::describePad (int pad) const
{
    // A pad without a node gives an empty name and only its number, counted from 1: slot 2 becomes
    // "pad 3".
    const auto name = soundsNode().getChildWithProperty (Keys::slot, pad)[Keys::name].toString();
    return "pad " + juce::String (pad + 1) + (name.isNotEmpty() ? " (" + name + ")" : juce::String());
}

bool HeadlessSession::waitForPads (ConsoleProgressBar* progress, juce::String& error, int limitMs)
{
    auto& dispatcher = processor->getVoiceDispatcher();
    LoadStatus status (dispatcher);

    const auto showProgress = [&]
    {
        if (progress == nullptr)
            return;
        // Each sound counts as two steps, loading and analysis. With three sounds, two loaded and
        // one of them analysed, 3 of 6 steps give 0.5. No sounds count as complete.
        int steps = 0, done = 0;
        for (int pad = 0; pad < VoiceDispatcher::numPads; ++pad)
            if (const auto sound = dispatcher.soundAt (pad))
            {
                steps += 2;
                done += (sound->isLoaded() ? 1 : 0) + (sound->hasAllAnalysisResults() ? 1 : 0);
            }
        progress->update (steps > 0 ? (double) done / steps : 1.0);
    };

    // A failure ends the wait as well, so true here does not yet mean success; hasFailed() is
    // asked next.
    if (! runMessageLoopUntil ([&] { return status.hasFinished() || status.hasFailed(); }, limitMs, showProgress))
    {
        error = "the samples did not finish loading within " + juce::String (limitMs / 1000) + " s";
        return false;
    }
    if (! status.hasFailed())
        return true;

    // Only the first failing pad in slot order is reported.
    for (int pad = 0; pad < VoiceDispatcher::numPads; ++pad)
        if (const auto sound = dispatcher.soundAt (pad); sound != nullptr && sound->hasLoadError())
        {
            const auto location = sound->getTree()[Keys::location].toString();
            const juce::URL url (location);
            const auto where = url.isLocalFile() ? url.getLocalFile().getFullPathName() : location;
            error = describePad (pad) + ": the sample " + where.quoted() + " could not be loaded";
            return false;
        }
    // Reached when the status reports a failure but no pad's sound holds a load error.
    error = "a sample could not be loaded";
    return false;
}

bool HeadlessSession::runMessageLoopUntil (const std::function<bool()>& condition, int limitMs,
                                           const std::function<void()>& tick)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    // The condition is tested before the deadline, so one that already holds succeeds without
    // dispatching a message. Each round dispatches for about 5 ms, and the limit is checked only
    // between rounds.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        if (tick)
            tick();
    }
    return true;
}

} // namespace korvel
