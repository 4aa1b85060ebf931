#pragma once

#include "analysis/UIProcessingThreadPool.h"
#include "common/SharedSingleton.h"
#include "editor/OverlayAlert.h"
#include "editor/PadComponent.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace korvel
{

class AssignmentDispatcher;
class SampledSound;
class SliceHints;

/** The strip of sixteen pads at the bottom of the editor, with a key label under each pad.
    It loads samples onto pads, offers to slice a loaded loop over the pads, flashes pads
    that play, and copies, swaps and moves pads dragged onto each other. */
class PadRow : public juce::Component,
               public juce::DragAndDropTarget,
               public juce::ChangeListener,
               public Object,
               private juce::Timer,
               private juce::ValueTree::Listener
{
public:
    static constexpr int numPads = 16;
    static constexpr int flashIntervalMs = 125;

    /** The pad number and the pad's MIDI note under each pad. In the standalone
        application MIDI learn assigns it the controller that selects its pad. */
    class KeyLabel : public juce::Component, public AssignmentConsumer
    {
    public:
        KeyLabel (AudioProcessor&, int index, std::shared_ptr<AssignmentDispatcher> = nullptr);
        juce::String getClassName () const override { return "PadRow::KeyLabel"; }
        Signal<int> labelClicked;
        /** The note name shown, "-" for a pad without a note. */
        juce::String getNoteText () const;
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void assignmentsChanged () override { repaint (); }
        juce::Rectangle<int> learnOverlayArea () const;

    private:
        AudioProcessor& processor;
        const int index;
    };

    /** The outline shown where a dragged pad would land. */
    class Placeholder : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
    };

    /** The I-beam shown between pads where a dragged pad would be inserted. */
    class InsertIndicator : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
    };

    /** A pad's old number and note, shown on it after a reorder. */
    class OldIndexAndNoteBadge : public juce::Component
    {
    public:
        OldIndexAndNoteBadge (int oldIndex, juce::String noteName);
        void paint (juce::Graphics&) override;
        int getOldIndex () const noexcept { return oldIndex; }
        /** The pad the badge sits on. */
        int cell = -1;

    private:
        const int oldIndex;
        const juce::String note;
    };

    /** What a reorder notice needs to undo the reorder: kept in the view state while shown. */
    struct OverlayStruct : public juce::ReferenceCountedObject, public Object
    {
        juce::String getClassName () const override { return "OverlayStruct"; }
        juce::UndoManager undoManager;
        std::map<int, int> indexMap;
        /** The reorder's step in the processor's edit history (0: none). */
        int historyStep = 0;
        /** Set while the history has the reorder taken back. */
        bool takenBack = false;
    };

    PadRow (AudioProcessor&, std::shared_ptr<AssignmentDispatcher>);
    ~PadRow () override;

    juce::String getClassName () const override { return "PadRow"; }

    /** Selects the pad (ignored from 16 on) and announces it. */
    void selectPad (int index);
    void selectPreviousOccupiedPad ();
    void selectNextOccupiedPad ();
    /** Gives each pad the processor's current sound of its slot. */
    void refreshPads ();
    /** Draws the key labels again, with the newest note map. */
    void repaintKeyLabels ();

    /** Asks for a sample file for the pad and loads it. */
    void choosePadSample (PadComponent&);
    /** Puts a new sound from the source on the pad, with defaults for its parameters. */
    void loadSample (PadComponent&, const SampleSource&, const juce::String& name, bool offerSlicing);
    /** Loads the audio files among `files` onto the pad and the ones after it. */
    void dropFiles (PadComponent&, const juce::StringArray& files);
    void loadedHintsChanged ();
    /** Puts the slices on their pads as one undoable step and, when some found no pad,
        says how many were placed. Every way of slicing a pad's sample comes here. */
    void sliceToPads (const std::vector<juce::ValueTree>& slices);
    /** Shows why a sample could not be loaded on the pad (the pad is left as it was). */
    void showLoadFailure (int pad, const juce::String& name, const juce::String& reason);

    /** Asks for a sample file (through sampleChooser) and adds it to the pad as a further
        layer, or, given a layer's index, puts it in place of that layer's sample. */
    void chooseLayerSample (PadComponent&, int replacedLayer = -1);
    /** Adds the audio files among `files` to the pad as further layers, splitting the
        velocity range evenly; those beyond the layer limit are named in a notice. The pad
        changes once their samples have loaded, as one step. */
    void addLayers (PadComponent&, const juce::StringArray& files);
    /** Makes the audio files among `files` the pad's layers, softest first, the velocity
        range split evenly among them (files dropped with Alt held). */
    void makeLayers (PadComponent&, const juce::StringArray& files);
    /** Puts the file in place of the sample of the pad's layer. */
    void replaceLayer (PadComponent&, int layer, const juce::File&);
    /** Whether Alt is held as files are dropped: asked of the system unless replaced (tests). */
    static std::function<bool()>& altHeld();

    void showReorderAlert (juce::UndoManager&, const std::map<int, int>& indexMap, bool badgesVisible);
    void hideReorderAlert ();
    void refreshReorderAlert ();

    void recordTrigger (int index);
    void highlightPads (int first, int count);
    void clearHighlights ();

    /** The drag of a pad: `position` in this row's coordinates. */
    void padDragMoved (PadComponent*, juce::Point<int> position, bool copyModifier);
    void padDragFinished (PadComponent*);

    /** The pad of that index, null outside the row. */
    PadComponent* getPad (int index) const;
    KeyLabel* getKeyLabel (int index) const;
    PadComponent* getSelectedPad () const noexcept { return selectedPad; }
    OverlayAlert* getSliceAlert () const noexcept { return sliceAlert.get (); }
    /** The notice after slicing that some slices found no pad; null when not shown. */
    OverlayAlert* getSliceNotice () const noexcept { return sliceNotice.get (); }
    /** The notice that a sample could not be loaded; null when not shown. */
    OverlayAlert* getLoadFailureAlert() const noexcept { return loadFailureAlert.get(); }
    OverlayAlert* getReorderAlert () const noexcept { return reorderAlert.get (); }
    const std::vector<std::unique_ptr<OldIndexAndNoteBadge>>& getBadges () const noexcept { return badges; }
    TextButton* getAlertButton (OverlayAlert*) const;
    int getDropTarget () const noexcept { return dropTarget; }
    int getInsertPosition () const noexcept { return insertPosition; }
    const InsertIndicator& getInsertIndicator () const noexcept { return insertIndicator; }
    const Placeholder& getPlaceholder () const noexcept { return placeholder; }

    /** How a sample file is asked for: the native chooser unless replaced (tests). The
        callback receives the chosen file, or nothing when the user cancels. */
    using SampleChooser = std::function<void (const juce::String& title, const juce::File& start,
                                              const juce::String& patterns, std::function<void (juce::File)>)>;
    static SampleChooser& sampleChooser ();

    Signal<PadComponent*> selectionChanged;

    void resized () override;
    void parentHierarchyChanged () override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    /** Offers slicing once the hints of the pad's newly loaded sound arrive. */
    void watchForSlices (int index, const std::shared_ptr<SampledSound>& sound);
    void timerCallback () override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    juce::Rectangle<int> cellBounds (int index) const;
    juce::ValueTree sounds () const;
    juce::ValueTree viewState () const;
    juce::AudioProcessorEditor* editor () const;
    /** The component notices are shown on: the editor's content (none outside an editor). */
    juce::Component* overlayTarget () const;
    /** Asks for a sample file through sampleChooser; `chosen` gets the file the user picked. */
    void chooseSample (PadComponent&, const juce::String& title,
                       std::function<void (PadRow&, PadComponent&, const juce::File&)> chosen);
    /** Shows a notice with an "OK" button (the one the load failures use). */
    void showNotice (const juce::String& message);
    /** The pad's node in the tree, or a new one for an empty pad (not in the tree). */
    juce::ValueTree padNodeOrNew (int pad) const;
    /** Keeps the first files the pad has room for; names the others in a notice. */
    juce::StringArray keepLayerRoom (int pad, const juce::StringArray& audio, int room);
    void copyPad (int from, int to);
    void swapPads (int a, int b);
    void movePad (int from, int insertAt);
    void storeOverlay (juce::ReferenceCountedObjectPtr<OverlayStruct>, bool badgesVisible);
    /** Files a reorder done through the structure's undo manager as a step of the edit history. */
    void fileReorder (juce::ReferenceCountedObjectPtr<OverlayStruct>);
    /** The view state's reorder notice is of a reorder the history has taken back. */
    bool shownReorderIsTakenBack() const;
    void showSliceNotice (const juce::String&);
    void finishSlicing (bool perform);
    void placeOverlays ();
    juce::String noteNameOf (int pad) const;

    AudioProcessor& processor;
    std::shared_ptr<AssignmentDispatcher> dispatcher;
    std::array<std::unique_ptr<PadComponent>, numPads> pads;
    std::array<std::unique_ptr<KeyLabel>, numPads> keyLabels;
    juce::Grid grid;
    juce::ComponentAnimator animator;
    Placeholder placeholder;
    InsertIndicator insertIndicator;
    PadComponent* draggedPad = nullptr;
    int dropTarget = -1;
    int insertPosition = -1;
    bool copyModifierHeld = false;
    PadComponent* selectedPad = nullptr;
    bool badgesShown = false;
    std::unique_ptr<OverlayAlert> reorderAlert;
    std::vector<std::unique_ptr<OldIndexAndNoteBadge>> badges;
    // Slice hints are extracted on the editor's pool; declared first, it outlives them.
    SharedSingleton<UIProcessingThreadPool> uiPool;
    std::shared_ptr<SliceHints> hints;
    detail::ObjectCore hintsObserver;
    std::unique_ptr<OverlayAlert> sliceAlert, sliceNotice, loadFailureAlert;
    std::shared_ptr<TextButton> sliceButton, undoButton;
    std::vector<juce::ValueTree> preparedSlices;
    int slicedPad = -1;
    bool animating = false;
    juce::ValueTree observedViewState;
};

} // namespace korvel
