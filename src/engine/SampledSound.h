#pragma once

#include "common/Object.h"
#include "common/Signal.h"
#include "analysis/ToneParametersAnalyzer.h"
#include "engine/CompressorSettings.h"
#include "engine/LayerTable.h"
#include "engine/MSEGEnvelope.h"
#include "engine/MessageChannel.h"
#include "engine/PublishedSlot.h"
#include "engine/MessageChannelConsumer.h"
#include "kit/SampleSource.h"
#include "kit/ValueTreeSignaler.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace korvel
{

class AudioProcessor;
class CompressionMakeupAnalyzer;
class CompressionThresholdAnalyzer;
class KitManager;
class RenderedVoiceSource;
class SampleAnalyzer;
class SampleLoadJob;
class ShapeMakeupAnalyzer;
class SliceHints;

/** The audio-side model of one occupied pad: built from the pad's `sound` node, it owns
    the decoded sample, mirrors the pad's playback settings and exposes them to the voices
    without locks. A sound never changes its sample; a different sample is a new sound. */
class SampledSound : public Object, public juce::AsyncUpdater
{
public:
    Signal<> loadFinished;
    Signal<> loadFailed;
    Signal<> analysesComplete;
    Signal<> voiceStarted;
    Signal<> voiceEnded;
    Signal<> previewStarted;
    Signal<> previewEnded;

    /** What a sound uses of its processor. */
    struct Services
    {
        juce::AudioProcessorValueTreeState* parameters = nullptr;
        JobQueue* loadPool = nullptr;
        JobQueue* analysisPool = nullptr;
        MessageChannelConsumer* uiConsumer = nullptr;
        juce::AudioFormatManager* formats = nullptr;
        /** Resolves kit URIs; may be null, then only file locations resolve. */
        KitManager* kits = nullptr;

        static Services of (AudioProcessor& processor, KitManager* kits);
    };

    /** Frames [start, end) of the sample. */
    struct Range
    {
        int start = 0;
        int end = 0;
    };

    /** A pad's sound, or one of the further layers of a pad: a layer only loads and holds
        its sample; its pad's sound owns it and brings the parameters, groups and analyses. */
    enum class Role
    {
        pad,
        layer
    };

    /** Reads the node, listens to it and queues the sample's load (and those of the pad's
        further layers). Message thread. */
    SampledSound (const juce::ValueTree& soundNode, const Services& services, Role role = Role::pad);
    /** Stops the load (and the analyses) before anything they write goes away. */
    ~SampledSound () override;

    juce::String getClassName () const override { return "SampledSound"; }

    // Load state; the buffer and sample properties are valid once isLoaded() is true.
    bool isLoaded () const noexcept { return loaded.load (std::memory_order_acquire); }
    /** Message thread: the load is loaded and completed here too (trims clamped, modified
        flag and md5 taken over, analyses started), just before loadFinished. */
    bool isLoadCompleted () const noexcept { return loadCompleted; }
    bool hasLoadError () const noexcept { return loadError.load (std::memory_order_acquire); }
    /** Message thread, once the load has failed: why, in words for the user ("not an audio
        file"). */
    juce::String getLoadErrorReason() const;
    const juce::AudioBuffer<float>& getSampleBuffer () const noexcept { return sampleBuffer; }
    int getBitsPerSample () const noexcept { return bitsPerSample; }
    double getSampleRate () const noexcept { return sampleRate; }
    /** Zero until the load is published: the load thread writes the length first. */
    int getLengthInSamples () const noexcept { return isLoaded () ? lengthInSamples : 0; }
    bool isSampleModifiedOnDisk () const noexcept { return sampleModifiedOnDisk; }
    const SampleSource& getSource () const noexcept { return source; }
    const juce::ValueTree& getTree () const noexcept { return tree; }
    SampleLoadJob* getLoadJob () const noexcept { return loadJob.get (); }

    // Layers. The pad's own sample is its first layer (index 0, this sound); the `layer`
    // children of its `layers` node after the first describe the others, each loaded as a
    // sound of its own. The first `layer` child gives the own sample's range, gain and
    // tuning. The sound follows the `layers` node: a layer added, removed, moved, given
    // another sample or another range, or a new selection, publishes a new set of layers
    // (a layer whose node and sample stay is kept, loaded); gains, tunings and trims are
    // taken over in place.

    /** The layers as the audio thread reads them, published whole and never changed. */
    struct Layers
    {
        LayerTable table;
        /** Layers 1 … n (layer 0 is the pad's sound). */
        std::vector<std::shared_ptr<SampledSound>> further;
    };
    using LayersPointer = std::shared_ptr<const Layers>;

    /** What a hit plays: the layer, and the set it belongs to, which keeps it alive while
        a voice plays it. */
    struct LayerChoice
    {
        LayersPointer layers;
        const SampledSound* layer = nullptr;
        int index = -1;
    };

    /** Message thread: the newest set of layers. */
    int getNumLayers() const;
    /** Message thread; layer 0 is this sound. The reference is good until the layers change. */
    const SampledSound& getLayer (int index) const;
    SampledSound& getLayer (int index);
    /** A layer of the pad for a view that holds on to it; it outlives its removal from the
        pad for as long as the view holds it. Message thread. */
    static std::shared_ptr<SampledSound> layerOf (const std::shared_ptr<SampledSound>& pad, int index);
    /** Message thread: the newest layer table. */
    const LayerTable& getLayerTable() const;
    /** Audio thread, at note-on: the layer a hit of this MIDI velocity (1-127) plays, or -1
        when none is playable. Layers that failed to load are skipped. */
    int chooseLayer (int velocity) noexcept;
    /** The same with the layer and the set holding it. */
    LayerChoice chooseLayerToPlay (int velocity) noexcept;
    /** Starts the round-robin count and the random sequence again (a render starts). */
    void resetLayerSelection() noexcept;
    /** Message thread: loaded or failed, this sound and all its newest layers. */
    bool hasSettledLoading() const;
    /** Audio thread: the same for the layers it plays from (taking over a new set). */
    bool hasSettledLoadingForPlaying() noexcept;
    /** The layer's own gain (linear) and tuning offset in cents; any thread. */
    float getLayerGain() const noexcept { return layerGain.load (std::memory_order_relaxed); }
    double getLayerCents() const noexcept { return layerCents.load (std::memory_order_relaxed); }
    /** The loudest magnitude of the first channel of the loaded sample (0 before). */
    float getPeakLevel() const noexcept { return isLoaded() ? peakLevel : 0.0f; }
    /** Message thread: the layer the pad's analyses run on, its loudest as played (peak
        times gain) among those that loaded; this sound when it has no others. */
    const SampledSound& getAnalysedLayer() const;
    /** The newest hit's layer, with a count of the hits so far, so that a poller tells two
        hits of one layer apart. */
    struct LayerPlay
    {
        int layer = -1;
        std::uint32_t hits = 0;
    };
    /** Audio thread, at note-on: one lock-free store. */
    void notePlayedLayer (int layerIndex) noexcept;
    /** Any thread (the editor polls it). */
    LayerPlay getLastPlayedLayer() const noexcept;

    // Playback settings, readable from any thread.
    int getSlot () const noexcept { return slot.load (); }
    bool isReversed () const noexcept { return reversed.load (); }
    bool isSliced () const noexcept { return sliced.load (); }
    Range getTrimRange () const noexcept { return trimRange.load (); }
    std::uint16_t getTriggerMask () const noexcept { return triggerMask.load (); }
    std::uint16_t getChokeMask () const noexcept { return chokeMask.load (); }
    double getTailTime () const noexcept { return tailTime.load (); }
    bool isPreviewing () const noexcept { return previewing.load (); }
    std::atomic<int>& getPlayPosition () noexcept { return playPosition; }

    /** The pad's raw parameter values, null when the slot names no pad. */
    std::atomic<float>* getVolume () const noexcept { return volume.load (); }
    std::atomic<float>* getTuning () const noexcept { return tuning.load (); }
    std::atomic<float>* getTone () const noexcept { return tone.load (); }
    std::atomic<float>* getShape () const noexcept { return shape.load (); }
    std::atomic<float>* getCompression () const noexcept { return compression.load (); }
    std::atomic<float>* getPan () const noexcept { return pan.load (); }

    /** The trimmed region; a sliced sound loses its last 15 ms to the slice fade. */
    Range effectiveRegion () const noexcept;
    /** Length of the effective region in seconds. */
    double regionDuration () const noexcept;

    // Analysis results. The analyzers publish on the message thread; the audio thread takes
    // them over once per block (takePendingAnalyses) and reads the current ones.
    using MakeupCurve = MSEGEnvelope<10>;
    using ToneResult = ToneParametersAnalyzer::Result;

    void setCompressionThreshold (float thresholdDb);
    void publishCompressionMakeup (const MakeupCurve& curve);
    void publishShapeMakeup (const MakeupCurve& curve);
    void publishToneResult (const ToneResult& result);
    std::shared_ptr<MakeupCurve> newestCompressionMakeup() const { return compressionMakeup.newest(); }
    std::shared_ptr<MakeupCurve> newestShapeMakeup() const { return shapeMakeup.newest(); }
    std::shared_ptr<ToneResult> newestToneResult() const { return toneResult.newest(); }

    /** Audio thread, before reading the current results (and the rendered source). */
    void takePendingAnalyses() noexcept;
    std::shared_ptr<ToneResult> currentToneResult() const noexcept { return toneResult.getCurrent(); }

    // The front of the voice rendered ahead of time for the pad's present settings (made
    // by the dispatcher's VoiceSourceRenderer). A published source stays alive while any
    // voice plays it, whatever is published after it.
    using RenderedSource = std::shared_ptr<const RenderedVoiceSource>;
    /** Message thread; null withdraws the present one. */
    void publishRenderedSource (RenderedSource rendered);
    RenderedSource newestRenderedSource() const { return renderedSource.newest(); }
    /** Audio thread. */
    RenderedSource currentRenderedSource() const noexcept { return renderedSource.getCurrent(); }
    /** Message thread: frees the rendered sources that are neither published nor played. */
    void releaseUnusedRenderedSources();

    /** Threshold over the compression amount: 0 dB at 0 down to the analysed threshold
        (-20 dB before analysis) at 1. */
    MSEGEnvelope<2> thresholdCurve() const noexcept;
    /** Message thread: the settings for a compression amount with the newest make-up. */
    CompressorSettings compressorSettingsFor (double amount) const noexcept;
    /** Audio thread: the same with the make-up taken over for rendering. */
    CompressorSettings currentCompressorSettingsFor (double amount) const noexcept;
    /** Make-up gain of the shape stage: the current make-up curve at the shape value, or 1.
        Audio thread. */
    float shapeMakeupGain (double shape) const noexcept;

    /** Documents the effective settings for a macro value as `shape`, `compression` and
        `tone` nodes with their `macro` and detail children. Message thread. */
    juce::ValueTree describeShape (double shape) const;
    juce::ValueTree describeCompression (double amount) const;
    juce::ValueTree describeTone (double tone) const;

    /** Completes a finished load on the message thread: tree writes, trims, analyses. */
    void completeLoad ();
    /** Measures the tail and starts the analyzers over the trimmed region. */
    void runAnalyses ();

    /** Analyzers of this sound; `analysesComplete` fires once every attached analyzer has
        a result. The parameter analyzers attach themselves here. */
    void attachAnalyzer (SampleAnalyzer& analyzer);
    /** True once every attached analyzer has a result. */
    bool hasAllAnalysisResults() const noexcept;

    /** The sound's own analyzers, attached at construction. runAnalyses() starts the
        threshold, shape make-up and tone analyses; every threshold result starts the
        compression make-up analysis with it. */
    CompressionThresholdAnalyzer& getCompressionThresholdAnalyzer() const noexcept { return *thresholdAnalyzer; }
    CompressionMakeupAnalyzer& getCompressionMakeupAnalyzer() const noexcept { return *compressionMakeupAnalyzer; }
    ShapeMakeupAnalyzer& getShapeMakeupAnalyzer() const noexcept { return *shapeMakeupAnalyzer; }
    ToneParametersAnalyzer& getToneParametersAnalyzer() const noexcept { return *toneAnalyzer; }

    /** Keeps a weak reference to hints made for this sound. When they deliver, the sound
        keeps its own snapshot of the hits and answers with it from then on, so the hits
        outlive the hints that found them. Message thread. */
    void attachSliceHints (std::shared_ptr<SliceHints> hints);
    /** The attached hints or the sound's snapshot of them; null when there are none. */
    std::shared_ptr<SliceHints> getSliceHints () const { return sliceHints.lock (); }

    /** Writes the loaded sample as a WAV file at its own rate, channels and bit depth. */
    bool writeSampleAsWav (const juce::File& destination) const;

    /** Called when the pad's name changes, with the slot and the new name, so that the
        host's note names can follow. Empty until a host integration sets it. */
    std::function<void (int slot, const juce::String& name)> onNameChanged;

    // Voice notifications, audio thread: delivered as signals on the message thread.
    void notifyVoiceStarted () noexcept { channel.post (&SampledSound::handleVoiceStarted); }
    void notifyVoiceEnded () noexcept { channel.post (&SampledSound::handleVoiceEnded); }
    void notifyPreviewStarted () noexcept { channel.post (&SampledSound::handlePreviewStarted); }
    void notifyPreviewEnded () noexcept { channel.post (&SampledSound::handlePreviewEnded); }

    /** Bit n set for every pad n named by an `item` of a group node; in a trigger group
        the pad's own slot is skipped. Bits beyond 15 are lost. */
    static std::uint16_t groupMask (const juce::ValueTree& group, int ownSlot, bool isTriggerGroup);

    /** Seconds from the start to the last frame whose first-channel value exceeds 0.01;
        negative when there is none. */
    static double measureTailTime (const juce::AudioBuffer<float>& buffer, int length, double sampleRate);

private:
    friend class SampleLoadJob;

    void handleAsyncUpdate () override;
    void propertyChanged (const juce::Identifier& property);
    void groupChildrenChanged (juce::ValueTree& child);
    void listenToGroups ();
    void updateMasks ();
    void bindParameters ();
    void clampTrims ();
    /** The trim range for stored start and end values (end -1: the whole sample). */
    Range clampedTrim (int storedStart, int storedEnd) const noexcept;
    void checkAnalysesComplete ();
    void createAnalyzers();
    /** Attaches an analyzer whose results `publish` hands on before the completion test. */
    void attachAnalyzer (SampleAnalyzer& analyzer, void (SampledSound::*publish)());
    void thresholdAnalysed();
    void compressionMakeupAnalysed();
    void shapeMakeupAnalysed();
    void toneAnalysed();
    void stopLoadJob ();
    void keepSliceHints (const SliceHints& source);

    void handleVoiceStarted () { voiceStarted.emit (); }
    void handleVoiceEnded();
    void handlePreviewStarted ();
    void handlePreviewEnded ();

    void listenToLayers();
    void layersChildrenChanged (juce::ValueTree& child);
    void layerPropertyChanged (juce::ValueTree& node, const juce::Identifier& property);
    void rebuildLayers();
    void readLayerSettings (const juce::ValueTree& layerNode);
    std::shared_ptr<SampledSound> makeLayer (const juce::ValueTree& node);
    SampledSound* findLayer (const juce::ValueTree& node) const;
    void sweepLayers();
    const Layers& newestLayers() const;
    /** Starts the analyses on the loudest layer once every layer has settled, and again
        when another layer has become the loudest. */
    void analyseLoudestLayer (bool always);
    std::shared_ptr<SampledSound> loudestLayer() const;

    Services services;
    const Role role;
    juce::ValueTree tree;
    SampleSource source;
    juce::String builtFromLocation;
    Channel<SampledSound> channel{this};

    // Written by the load job before `loaded` is set.
    juce::AudioBuffer<float> sampleBuffer;
    int bitsPerSample = 16;
    double sampleRate = 0.0;
    int lengthInSamples = 0;
    std::atomic<bool> loaded{false};
    std::atomic<bool> loadError{false};
    bool loadCompleted = false;

    bool sampleModifiedOnDisk = false;
    std::atomic<int> slot{-1};
    std::atomic<bool> reversed{false};
    std::atomic<bool> sliced{false};
    std::atomic<Range> trimRange{Range ()};
    std::atomic<std::uint16_t> triggerMask{0};
    std::atomic<std::uint16_t> chokeMask{0};
    std::atomic<double> tailTime{-1.0};
    std::atomic<bool> previewing{false};
    std::atomic<int> playPosition{0};

    std::atomic<std::atomic<float>*> volume{nullptr}, tuning{nullptr}, tone{nullptr}, shape{nullptr},
        compression{nullptr}, pan{nullptr};

    ValueTreeSignaler soundSignaler, triggerSignaler, chokeSignaler;

    std::atomic<float> analysedThresholdDb { -20.0f };
    PublishedSlot<MakeupCurve> compressionMakeup, shapeMakeup;
    PublishedSlot<ToneResult> toneResult;
    PublishedSlot<const RenderedVoiceSource> renderedSource;
    // Every rendered source published and not yet known to be unused: the audio thread
    // never lets go of the last reference to one.
    std::vector<RenderedSource> renderedSources;

    std::vector<SampleAnalyzer*> analyzers;
    std::unique_ptr<CompressionThresholdAnalyzer> thresholdAnalyzer;
    std::unique_ptr<CompressionMakeupAnalyzer> compressionMakeupAnalyzer;
    std::unique_ptr<ShapeMakeupAnalyzer> shapeMakeupAnalyzer;
    std::unique_ptr<ToneParametersAnalyzer> toneAnalyzer;
    std::unique_ptr<SampleLoadJob> loadJob;

    ValueTreeSignaler layersSignaler;
    PublishedSlot<const Layers> layers;
    // Every set published and not yet known to be unused: the audio thread never lets go
    // of the last reference to one (nor, with it, of a layer's sound).
    std::vector<LayersPointer> layerSets;
    // Written by the load job before `loaded` is set.
    float peakLevel = 0.0f;
    std::atomic<float> layerGain{1.0f};
    std::atomic<double> layerCents{0.0};
    // The layer the analyses read (null: this sound), and the ones they read before, kept
    // until no analysis job can be reading them.
    std::shared_ptr<SampledSound> analysedLayer;
    std::vector<std::shared_ptr<SampledSound>> previouslyAnalysedLayers;
    bool analysesStarted = false;
    // Hits in the upper bits, the layer's index + 1 in the lower eight.
    std::atomic<std::uint32_t> lastPlayedLayer{0};
    // Audio thread only.
    std::uint32_t roundRobinCount = 0;
    std::uint32_t randomState = 0;

    std::weak_ptr<SliceHints> sliceHints;
    std::shared_ptr<SliceHints> ownedSliceHints;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampledSound)
};

} // namespace korvel
