#pragma once

#include "analysis/JobQueue.h"
#include "common/HostThreadLock.h"
#include "common/Object.h"
#include "common/SharedSingleton.h"
#include "engine/EventMapper.h"
#include "engine/MuteState.h"
#include "engine/OutputClearing.h"
#include "engine/PadSampleLoader.h"
#include "engine/RealtimeMidiBuffers.h"
#include "engine/SampleRelinker.h"
#include "engine/UIThreadMessageChannelConsumer.h"
#include "engine/VoiceDispatcher.h"
#include "host/HostAccess.h"
#include "kit/EditHistory.h"
#include "kit/HostStateKeeper.h"
#include "kit/Kit.h"
#include "kit/KitManager.h"
#include "kit/LoadStatus.h"
#include "kit/StateLoader.h"
#include "kit/UnsavedChangesListener.h"
#include "kit/ValueTreeSignaler.h"
#include "updates/InstanceRegistration.h"
#include "updates/UpdateQuery.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <functional>
#include <memory>

namespace korvel
{

namespace Host
{
class MultiOut;
namespace Reaper
{
class Api;
}
} // namespace Host

/** The plug-in processor: owns the live state tree, the parameters, the engine and the
    background pools, and coordinates them. The audio work itself happens in the engine. */
class AudioProcessor : public juce::AudioProcessor, public juce::VST3ClientExtensions, public Object
{
public:
    AudioProcessor (bool loadDefaultKit, bool checkForUpdates);
    ~AudioProcessor() override;

    juce::String getClassName() const override { return "AudioProcessor"; }

    // juce::AudioProcessor
    const juce::String getName() const override { return "Korvel"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override;
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // juce::VST3ClientExtensions: the host context, asked for the host-access interface.
    void setIHostApplication (Steinberg::FUnknown* hostContext) override;

    /** Takes the host's access (null when the host offers none), looks up the host's
        functions and posts the set-up of the host's track layout integration. */
    void setHostAccess (std::unique_ptr<Host::HostAccess> access);
    Host::Reaper::Api* getReaperApi() noexcept { return reaperApi.get(); }
    Host::MultiOut* getHostMultiOut() noexcept { return hostMultiOut.get(); }

    /** Names a MIDI note of the own track in the host; nothing without host access or an
        own track. */
    void setHostNoteName (int note, const juce::String& name);
    /** Names every note after the lowest pad it triggers (empty when none or no sound). */
    void updateHostNoteNames();

    /** Sets the kit name shown as the program name and tells the host. */
    void setKitLabel (const juce::String& label);

    /** The bus layout rule, with the host's exception for mono made explicit for testing. */
    static bool isLayoutSupported (const BusesLayout&, bool hostAcceptsMono);

    /** Drops note-ons whose channel bit is clear in the mask from `in` into `out`; every
        other event passes. */
    static void filterTriggerChannels (const juce::MidiBuffer& in, juce::MidiBuffer& out, int channelMask,
                                       const RealtimeMidiBuffers* bounds = nullptr);

    juce::ValueTree& getStateTree() noexcept { return stateTree; }
    juce::AudioProcessorValueTreeState& getParameterState() noexcept { return parameterState; }
    JobQueue& getLoadPool() noexcept { return loadPool; }
    JobQueue& getAnalysisPool() noexcept { return analysisPool; }
    UIThreadMessageChannelConsumer& getUIConsumer() noexcept { return uiConsumer; }
    juce::PropertiesFile* getSettings() { return settings.getUserSettings(); }
    UnsavedChangesListener& getChangeTracker() noexcept { return changeTracker; }
    /** The undo history of the editor's edits; forgotten when a kit loads or a state is restored. */
    EditHistory& getEditHistory() noexcept { return editHistory; }
    /** Made on first use (message thread): the framework's command manager joins the desktop,
        which opens a display, and a processor without an editor needs none. */
    juce::ApplicationCommandManager& getCommandManager();
    juce::AudioFormatManager& getFormatManager() noexcept { return *formatManager; }
    ValueTreeSignaler& getStateSignaler() noexcept { return stateSignaler; }
    EventMapper& getEventMapper() noexcept { return eventMapper; }
    VoiceDispatcher& getVoiceDispatcher() noexcept { return voiceDispatcher; }
    /** Loads samples onto pads, changing a pad only once its new sample has loaded. */
    PadSampleLoader& getPadSampleLoader() noexcept { return padSampleLoader; }
    SampleRelinker& getSampleRelinker() noexcept { return *sampleRelinker; }
    KitManager* getKitManager() noexcept { return &kitManager; }
    MuteState& getMuteState() noexcept { return muteState; }

    int getTriggerChannelMask() const noexcept { return triggerChannelMask.load(); }
    void setTriggerChannelMask (int mask) noexcept { triggerChannelMask.store (mask); }

    struct LoadResult
    {
        int code = 0;
        juce::String message;
    };
    const LoadResult& getLoadResult() const noexcept { return loadResult; }

    /** Restores a kit's manifest into the live tree as a kit load: watches the new pads with
        a pending LoadStatus until their samples are loaded and analysed (then the kit counts
        as unchanged), keeps trim values written meanwhile from counting as edits, records
        the result in the load result and, on success, shows the kit's name. Message thread. */
    bool loadKitState (juce::InputStream& manifest, const SampleSource::KitPointer& kit,
                       StateLoader::Options options = StateLoader::Options::openKit());
    bool loadKitState (const juce::ValueTree& document, const SampleSource::KitPointer& kit,
                       StateLoader::Options options = StateLoader::Options::openKit());

    /** Writes the live state as `kit`: the tree, the parameters' current values with the
        details of the pads' sound models, and the loaded samples standing in for files
        that cannot be read. False when the kit could not be written. Message thread. */
    bool saveKit (const std::shared_ptr<Kit>& kit, Kit::SaveOptions options);

    /** The live `sounds` in document form: each pad with a snapshot of its parameters and
        the details of its sound models. Message thread. */
    juce::ValueTree collectPadParameters();

    /** The load being watched since the last kit load; null when none is. */
    LoadStatus* getPendingLoadStatus() noexcept { return pendingLoadStatus.get(); }

    /** A host-supplied state that failed to load leaves its reason here for the editor,
        which shows it once and then clears it. The unreadable state itself is handed back
        by getStateInformation until the user changes something. Message thread. */
    bool hasPendingLoadFailure() const noexcept { return hostState->hasPendingLoadFailure(); }
    juce::String getPendingLoadFailureMessage() const { return hostState->getPendingLoadFailureMessage(); }
    void clearPendingLoadFailure() { hostState->clearPendingLoadFailure(); }
    bool isKeepingUnreadableState() const { return hostState->isKeepingUnreadable(); }

    bool isStandaloneWrapper() const noexcept { return wrapperType == wrapperType_Standalone; }

    /** The open editor's command target comes first when the command manager looks for one
        (menus and keys reach the editor even when it holds no focus). Null when none. */
    void setEditorCommandTarget (juce::ApplicationCommandTarget* target)
    {
        getCommandManager().setFirstCommandTarget (target);
    }

    /** The query started 500 ms after construction (when asked to check for updates). */
    UpdateQuery& getUpdateQuery() noexcept { return updateQuery; }
    /** Set when the update query found something no editor has shown yet. Message thread. */
    bool hasUnseenUpdateResult() const noexcept { return unseenUpdateResult; }
    void clearUnseenUpdateResult() noexcept { unseenUpdateResult = false; }
    /** Emitted when the update query has found something to show. */
    Signal<> updateResultArrived;

private:
    static BusesProperties createBuses();
    void completeParameterBlock (juce::ValueTree& child);
    void followReplacedChildren (juce::ValueTree& child);
    void restoreState (const void* data, int sizeInBytes);
    void serialiseSnapshot (juce::MemoryBlock& destData) const;
    void noteEdit (const juce::ValueTree& node, const juce::Identifier& property);
    bool restoreKit (const SampleSource::KitPointer& kit, StateLoader::Options options,
                     const std::function<bool (StateLoader&)>& restore);
    void waitUntilPlayable (const juce::MidiBuffer& midi);
    /** Bit n set for output channel n of the buses whose bits are set in `buses`. */
    std::uint64_t channelsOfBuses (std::uint32_t buses) const noexcept;
    void loadCompleted();
    void loadFailed();
    void installHostAccess (std::shared_ptr<Host::Reaper::Api> api);
    void createHostIntegration();

    /** Built first and released at the end of the constructor; taken first in the
        destructor and released after the last member has gone. A host that creates or
        destroys the instance on a thread of its own thus gets no message-thread callback
        of ours in between. */
    HostThreadLock hostThreadLock { true };
    juce::ValueTree kit;
    UIThreadMessageChannelConsumer uiConsumer;
    // This instance's queues on the threads all instances of the process share: loads one
    // at a time in the order queued, analyses side by side.
    JobQueue loadPool{1};
    JobQueue analysisPool;
    VoiceDispatcher voiceDispatcher;
    PadSampleLoader padSampleLoader{*this};
    std::atomic<int> triggerChannelMask { 0xFFFF };
    RealtimeMidiBuffers midiBuffers;
    // Only the LV2 wrapper renders into a buffer of its own that nothing else writes.
    OutputClearing outputClearing { wrapperType == wrapperType_LV2 };
    juce::AudioProcessorValueTreeState parameterState;
    EventMapper eventMapper;
    ValueTreeSignaler stateSignaler;
    juce::ApplicationProperties settings;
    SharedSingleton<juce::AudioFormatManager> formatManager;
    KitManager kitManager;
    UnsavedChangesListener changeTracker;
    EditHistory editHistory{parameterState, changeTracker};
    MuteState muteState;
    UpdateQuery updateQuery;
    bool unseenUpdateResult = false;
    /** Tells the update helper that this instance runs. */
    InstanceRegistration instanceRegistration;
    /** Starts the update query once; a host that only scans the plug-in is gone before it fires. */
    struct UpdateCheckTimer : juce::Timer
    {
        std::function<void()> start;
        void timerCallback() override
        {
            stopTimer();
            start();
        }
    } updateCheckTimer;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    LoadResult loadResult;
    std::unique_ptr<LoadStatus> pendingLoadStatus;
    bool kitLoadPending = false;
    juce::ValueTree stateTree;
    std::unique_ptr<HostStateKeeper> hostState;
    std::unique_ptr<SampleRelinker> sampleRelinker;
    std::shared_ptr<Host::Reaper::Api> reaperApi;
    std::unique_ptr<Host::MultiOut> hostMultiOut;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessor)
};

} // namespace korvel
