#pragma once

#include "analysis/UIProcessingThreadPool.h"
#include "common/SharedSingleton.h"
#include "common/Signal.h"
#include "editor/Label.h"
#include "editor/ProgressBar.h"
#include "editor/TextButton.h"
#include "kit/SampleSource.h"
#include "overview/CallbackTimer.h"
#include "overview/LayerStrip.h"
#include "overview/OSDLookAndFeel.h"
#include "overview/OverviewCompressionViewer.h"
#include "overview/OverviewSampleViewer.h"
#include "overview/OverviewShapeViewer.h"
#include "overview/OverviewToneViewer.h"
#include "overview/OverviewTuningViewer.h"
#include "overview/SampledSoundThumbnail.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

namespace korvel
{

class AssignmentDispatcher;
class AudioProcessor;
class SampledSound;

/** The large panel of the selected pad: the sample viewer, and over it the viewer of the
    macro slider the user hovers or a MIDI controller moves. Also shows the empty, loading
    and failed states, the sample's duration, and takes audio files dropped onto it. */
class OverviewDisplay : public juce::Component,
                        public juce::FileDragAndDropTarget,
                        public juce::Value::Listener,
                        public Object
{
public:
    static constexpr int hoverDelayMs = 150;
    static constexpr int holdMs = 1000;
    static constexpr int midiShowIntervalMs = 250;
    static constexpr int busyDelayMs = 250;
    static constexpr int durationShownMs = 1700;
    /** Above this many frames the waveform summaries are made on the UI pool. */
    static constexpr int framesSummarisedInPlace = 1 << 20;

    OverviewDisplay (AudioProcessor&, std::shared_ptr<SampledSound> sound, int slot,
                     std::shared_ptr<AssignmentDispatcher> learnDispatcher);
    ~OverviewDisplay () override;

    juce::String getClassName () const override { return "OverviewDisplay"; }

    void setSound (std::shared_ptr<SampledSound> sound);
    /** Shows `viewer` while the mouse is over `slider` (text box included). */
    void attachParameterSlider (juce::Slider& slider, juce::AudioProcessorParameter* parameter,
                                juce::Component& viewer);
    void loadSample (const SampleSource& source, bool resetParameters);

    /** The mouse entered an attached slider: its viewer shows after the hover delay. */
    void hoverEntered (juce::Component* viewer);
    /** The mouse left the slider: the viewer goes at once. */
    void hideNow ();

    /** A pad parameter moved by a MIDI controller (the standalone build follows these). */
    void parameterControlled (juce::AudioProcessorParameter* parameter);

    /** "12 ms" below a second, "1.5 s" from there on; empty without a loaded sound. */
    static juce::String durationText (const SampledSound* sound);

    /** Emitted when "Load Sample..." is clicked. */
    Signal<> loadRequested;
    /** The sample viewer's paging buttons are hovered (or no longer). */
    Signal<bool> pagingHovered;
    /** Loads a file dropped onto the display (a folder's first audio file). By default
        it replaces the pad's sample with default settings, as a drop on the pad does; the
        parameter panel may hand it to the pad row instead. */
    std::function<void (const juce::File&)> onFileDropped;

    // Children, for the parameter panel and for tests.
    OverviewSampleViewer& getSampleViewer () noexcept { return sampleViewer; }
    /** Shown above the waveform while the pad holds more than one layer. */
    LayerStrip& getLayerStrip() noexcept { return layerStrip; }
    /** The layer whose waveform and trims the sample viewer shows (0: the pad's own sample). */
    int getShownLayer() const noexcept { return shownLayer; }
    /** The sound the sample viewer shows: the pad's, or the shown layer's (kept alive by
        the pad's sound). */
    std::shared_ptr<SampledSound> getShownSound() const;
    OverviewShapeViewer& getShapeViewer () noexcept { return shapeViewer; }
    OverviewCompressionViewer& getCompressionViewer () noexcept { return compressionViewer; }
    OverviewTuningViewer& getTuningViewer () noexcept { return tuningViewer; }
    OverviewToneViewer& getToneViewer () noexcept { return toneViewer; }
    juce::Component* getCurrentViewer () const noexcept { return currentViewer; }
    juce::Component* getPendingViewer () const noexcept { return pendingViewer; }
    TextButton& getLoadButton () noexcept { return loadButton; }
    Label& getErrorLabel () noexcept { return errorLabel; }
    Label& getDurationLabel () noexcept { return durationLabel; }
    juce::ProgressBar& getBusyIndicator () noexcept { return busyIndicator; }
    std::shared_ptr<SampledSoundThumbnail> getFullThumbnail () const { return fullThumbnail; }
    std::shared_ptr<SampledSoundThumbnail> getTrimmedThumbnail () const { return trimmedThumbnail; }
    bool isDropHighlighted () const noexcept { return dropHighlight; }

    /** The first dropped item that can be loaded: an audio file, or the first audio file
        found (recursively) in a dropped folder; empty when there is none. */
    static juce::File firstLoadableFile (const juce::StringArray& files, const juce::String& wildcard);

    void paint (juce::Graphics&) override;
    void resized () override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

private:
    class SliderEnterExitListener;

    void refresh ();
    void showLayer (int layer);
    /** Follows the load of the shown sound, the pad's or a layer's. */
    void watchShownSound();
    std::shared_ptr<SampledSound> watchedSound;
    void rebuildThumbnails ();
    void rebuildTrimmedThumbnail ();
    void handThumbnails ();
    void busyTimerFired ();
    void valueChanged (juce::Value&) override;

    void showPending ();
    void show (juce::Component* viewer);
    void fadeOut ();
    void audition ();

    AudioProcessor& processor;
    std::shared_ptr<SampledSound> currentSound;
    const int slot;
    std::shared_ptr<AssignmentDispatcher> learnDispatcher;
    SharedSingleton<UIProcessingThreadPool> pool;
    std::shared_ptr<SampledSoundThumbnail> fullThumbnail, trimmedThumbnail;
    OSDLookAndFeel lookAndFeel;
    LayerStrip layerStrip;
    int shownLayer = 0;
    OverviewSampleViewer sampleViewer;
    OverviewShapeViewer shapeViewer;
    OverviewCompressionViewer compressionViewer;
    OverviewTuningViewer tuningViewer;
    OverviewToneViewer toneViewer;
    std::map<juce::AudioProcessorParameter*, juce::Component*> viewerMap;
    juce::Component* currentViewer = nullptr;
    juce::Component* pendingViewer = nullptr;
    std::vector<std::unique_ptr<SliderEnterExitListener>> sliderListeners;
    TextButton loadButton{TRANS ("Load Sample...")};
    ProgressBar busyIndicator;
    Label errorLabel{{}, TRANS ("Error Loading Sample")};
    Label durationLabel;
    CallbackTimer hoverTimer{[this] { showPending (); }};
    CallbackTimer holdTimer{[this] { fadeOut (); }};
    CallbackTimer busyTimer{[this] { busyTimerFired (); }};
    CallbackTimer durationTimer{[this] { fadeDurationLabel (); }};
    void fadeDurationLabel ();
    bool dropHighlight = false;
    juce::int64 lastMidiShow = 0;
    bool loadedHere = false;
    juce::Value reversedValue;
    int thumbnailWidth = -1;
    int thumbnailGeneration = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverviewDisplay)
};

} // namespace korvel
