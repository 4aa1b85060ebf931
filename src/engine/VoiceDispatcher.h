#pragma once

#include "common/Signal.h"
#include "engine/DeferredDeleter.h"
#include "engine/MessageChannel.h"
#include "engine/PublishedSlot.h"
#include "engine/SampledVoice.h"
#include "engine/VoiceSourceRenderer.h"
#include "kit/ValueTreeSignaler.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace korvel
{

class AudioProcessor;
class SampledSound;

/** The sound engine: one sound per occupied pad, kept in step with the `sounds` node;
    sixteen voices; on the audio thread it turns note-ons and editor triggers into voice
    starts with trigger and choke groups and voice stealing, and renders every voice to
    the main output or to each pad's own output. */
class VoiceDispatcher : public juce::AsyncUpdater, public Object
{
public:
    static constexpr int numPads = 16;
    static constexpr int numVoices = 16;

    Signal<int> padTriggered;
    Signal<> soundsChanged;
    Signal<int, int> padsExchanged;

    using SoundPointer = std::shared_ptr<SampledSound>;
    using SoundFactory = std::function<SoundPointer (const juce::ValueTree&, DeferredDeleter<SampledSound, VoiceDispatcher>)>;

    explicit VoiceDispatcher (AudioProcessor& owner);
    ~VoiceDispatcher() override;

    juce::String getClassName() const override { return "VoiceDispatcher"; }

    /** Starts following the `sounds` node of a state tree and builds its sounds. */
    void setSoundsNode (const juce::ValueTree& soundsNode);

    /** Stops every voice and builds every pad's sound again. */
    void rebuildAll();

    // Message thread
    void trigger (int pad);
    void preview (int pad, int rangeStart, int rangeEnd);
    void stopSound (const SoundPointer& sound);
    void stopAllVoices();
    void whenSoundCreated (const juce::ValueTree& soundNode, std::function<void (SoundPointer)> callback);
    /** Builds the sound of a node that is not in the tree yet, so its sample loads before
        the pad changes; when the node is added, the pad takes this sound instead of
        building another. Forgotten with forgetPreparedSound() or once the node is added. */
    SoundPointer prepareSound (const juce::ValueTree& soundNode);
    void forgetPreparedSound (const juce::ValueTree& soundNode);
    SoundPointer soundAt (int pad) const;
    bool isMultiOut() const noexcept { return multiOut.load(); }

    /** Replaces how sounds are made (tests use light sounds). */
    void setSoundFactory (SoundFactory factory) { soundFactory = std::move (factory); }

    // Audio thread
    void prepare (double sampleRate, int blockSize);
    void render (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** Audio thread of an offline render: waits until the sounds the block's note-ons
        would start (with their trigger groups) have loaded or failed, for at most
        `limitMsPerSound` for each. Returns false when one was still loading at its limit. */
    bool waitUntilPlayable (const juce::MidiBuffer& midi, int limitMsPerSound);

    /** Audio thread: bit n set when the last render() wrote into output bus n. */
    std::uint32_t getBusesWritten() const noexcept { return busesWritten; }

    int getNumOutputChannels() const noexcept { return numChannels; }
    /** The background renders of the voices' tuned and resampled fronts. */
    VoiceSourceRenderer& getSourceRenderer() noexcept { return sourceRenderer; }
    const SampledVoice& getVoice (int index) const { return *voices[(size_t) index]; }

private:
    SoundPointer buildSound (const juce::ValueTree& soundNode);
    void placeSound (const juce::ValueTree& soundNode);
    int slotHolding (const juce::ValueTree& soundNode) const;
    void soundAdded (juce::ValueTree& child);
    void soundRemoved (juce::ValueTree& child, int index);
    void soundPropertyChanged (juce::ValueTree& node, const juce::Identifier& property);
    void soundsPropertyChanged (const juce::Identifier& property);
    void handleAsyncUpdate() override;
    void applyPendingMoves();
    void exchangePads (int a, int b);
    void refileSounds();
    void bindTriggerValues();
    void forgetReleasedSounds();

    using SoundTable = std::array<SoundPointer, numPads>;

    /** Message thread: hands the audio thread a copy of the slots. */
    void publishSlots();

    // Audio thread helpers
    const SoundTable* takeSoundTable() noexcept;
    void triggerPad (int position, int pad, float velocity, SampledVoice::TriggerData data);
    void startVoice (const SoundPointer& sound, int position, float velocity, const SampledVoice::TriggerData& data);
    void chokeNewestVoiceOf (const SampledSound* sound, int position) noexcept;
    SampledVoice* newestVoiceOf (const SampledSound* sound) const noexcept;
    SampledVoice* firstFreeVoice() const noexcept;
    SampledVoice& voiceToStart (const SampledSound* sound, int position) noexcept;
    /** Renders the voice from where it stands in the current block up to `frame`. */
    void catchUp (SampledVoice& voice, int frame) noexcept;
    juce::AudioBuffer<float> busBuffer (juce::AudioBuffer<float>& buffer, int bus) const;

    // Channel handlers
    void handleStopVoice (int voiceIndex);
    void handleReleaseRetiredTable (int);
    void handleStopSound (std::weak_ptr<SampledSound> sound);
    void handleMarkTriggered (int pad);
    void handlePadTriggered (int pad);
    void handleDeleteSound (SampledSound* sound);

    AudioProcessor& processor;
    double sampleRate = 0.0;
    int blockSize = 0;
    int numChannels = 2;
    std::atomic<bool> multiOut { false };

    juce::AudioBuffer<float> scratch;
    // The block being rendered (audio thread, during render only).
    juce::AudioBuffer<float>* block = nullptr;
    std::uint32_t busesWritten = 0;
    std::array<SoundPointer, numPads> slots;
    std::vector<std::shared_ptr<SampledVoice>> voices;
    std::map<int, int> pendingMoves;
    std::array<juce::Value, numPads> triggerValues;
    std::vector<std::weak_ptr<SampledSound>> builtSounds;

    // Guards `slots` among the threads other than the audio thread, which reads the
    // published table instead.
    juce::CriticalSection soundsLock;
    PublishedSlot<SoundTable> soundTable;
    const SoundTable* audioTable = nullptr;
    juce::ValueTree sounds;
    ValueTreeSignaler soundsSignaler;

    struct Waiter
    {
        juce::ValueTree node;
        std::function<void (SoundPointer)> callback;
    };
    std::vector<Waiter> waiters;
    std::vector<std::pair<juce::ValueTree, SoundPointer>> preparedSounds;
    unsigned int startCounter = 0;
    SoundFactory soundFactory;

    Channel<VoiceDispatcher, int> stopVoiceChannel { this };
    Channel<VoiceDispatcher, std::weak_ptr<SampledSound>> stopSoundChannel { this };
    Channel<VoiceDispatcher, int, int, float, SampledVoice::TriggerData> triggerChannel { this };
    Channel<VoiceDispatcher, int> padNoticeChannel { this };
    Channel<VoiceDispatcher, SampledSound*> deletionChannel { this }, offThreadDeletionChannel { this };
    std::mutex offThreadDeletionLock;

    // Last, so that its renders stop before the sounds go.
    VoiceSourceRenderer sourceRenderer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceDispatcher)
};

} // namespace korvel
