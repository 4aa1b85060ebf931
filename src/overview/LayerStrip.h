#pragma once

#include "common/Object.h"
#include "common/Signal.h"
#include "kit/EditHistory.h"
#include "kit/LayerEdits.h"
#include "kit/ValueTreeSignaler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace korvel
{

class AudioProcessor;
class PopupMenu;
class SampledSound;

/** The selected pad's layers as bands along the velocity axis (1 at the left, 127 at the
    right), each labelled with its range. A click picks the band whose waveform the overview
    shows; dragging the edge between two bands moves both their ends; the band's menu
    replaces or removes its layer and sets how the pad picks among its layers; audio files
    dropped on the strip become further layers. The band of the layer that played last
    flashes: the strip polls what the audio thread published while the pad sounds. Every
    edit goes through the edit history, one step each. */
class LayerStrip : public juce::Component, public juce::FileDragAndDropTarget, private juce::Timer, public Object
{
public:
    static constexpr int stripHeight = 18;
    /** Pixels either side of an edge that grab it. */
    static constexpr int edgeGrip = 3;
    static constexpr int pollMs = 25;
    static constexpr int flashMs = 160;

    explicit LayerStrip (AudioProcessor&);
    ~LayerStrip() override;

    juce::String getClassName() const override { return "LayerStrip"; }

    /** The pad's sound; the strip follows its node. Null hides every band. */
    void setSound (std::shared_ptr<SampledSound> sound);

    int getNumBands() const noexcept { return (int)ranges.size(); }
    int getSelectedLayer() const noexcept { return selected; }
    /** Selects the band (kept within the bands) and emits layerSelected when it changed. */
    void selectLayer (int layer);
    /** The band flashing for a hit, -1 when none. */
    int getFlashingLayer() const noexcept { return flashing; }

    juce::Rectangle<int> bandBounds (int layer) const;
    /** "1-40"; one velocity alone reads "64". */
    static juce::String rangeText (LayerEdits::Range);
    /** The layer whose upper edge lies within edgeGrip of x (the last band's has none); -1. */
    int edgeAt (int x) const;
    /** The velocity under x, 1-127. */
    int velocityAt (int x) const;
    /** The band under x; -1 outside every band. */
    int bandAt (juce::Point<int>) const;

    /** The band's menu: "Replace Layer...", "Remove Layer" (with more than one band), and
        "Velocity", "Round Robin", "Random" with the pad's choice ticked. */
    std::unique_ptr<PopupMenu> createBandMenu (int layer);

    /** A band was clicked: the overview shows that layer. */
    Signal<int> layerSelected;
    /** "Replace Layer..." asks for a file for the layer. */
    std::function<void (int layer)> onReplaceRequested;
    /** Audio files dropped on the strip. */
    std::function<void (const juce::StringArray&)> onFilesDropped;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

    /** The pad's node, as the tree holds it now. */
    juce::ValueTree padNode() const;

private:
    void timerCallback() override;
    void readRanges();
    void removeLayer (int layer);
    void setSelection (const juce::String& selection);

    AudioProcessor& processor;
    std::shared_ptr<SampledSound> sound;
    ValueTreeSignaler nodeSignaler;
    std::vector<LayerEdits::Range> ranges;
    int selected = 0;
    int flashing = -1;
    std::uint32_t seenHits = 0;
    juce::uint32 flashUntil = 0;
    int draggedEdge = -1;
    int hoveredEdge = -1;
    bool dropHighlight = false;
    std::unique_ptr<EditHistory::Edit> dragEdit;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LayerStrip)
};

} // namespace korvel
