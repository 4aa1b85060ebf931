/*
 * Lays the pads out in a row with a key label under each, and turns their signals into selections,
 * sample loads, layers, slices and reorders. A pad drag first only previews a target in
 * padDragMoved; padDragFinished then carries it out as a copy, a swap or a move. Swaps and moves
 * write the slots through an undo manager of their own, held in an OverlayStruct that is filed in
 * the edit history and stored in the view state. That view state property drives the reorder
 * notice: setting it brings the notice up, and removing it closes the notice. Loads are handed to
 * the sample loader, and refreshPads takes over the sounds whenever the voice dispatcher reports a
 * change.
 */
#include "editor/PadRow.h"
#include "analysis/SliceHints.h"
#include "analysis/SliceToPads.h"
#include "editor/AudioProcessorEditor.h"
#include "editor/Palette.h"
#include "engine/AudioProcessor.h"
#include "engine/LayerTable.h"
#include "engine/NoteNameForHost.h"
#include "engine/SampledSound.h"
#include "kit/EditHistory.h"
#include "kit/Keys.h"
#include "kit/LayerEdits.h"
#include "kit/ParameterIds.h"

namespace korvel
{

namespace
{
const juce::Colour dragBlue{0xff0089ff};

// Counts semitones from C: 61 % 12 is 1, a black key, while 60 % 12 is 0, a white one. A negative
// note gives a negative remainder and matches nothing.
bool isBlackKey (int note)
{
    const auto pitchClass = note % 12;
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}

/** A reorder in the edit history: the reorder notice keeps its own undo manager for its
    "Undo" button, and the history steps through that one. Done again, the reorder puts its
    notice back in the view state, where the pad row shows it as it did after the drag. */
class ReorderStep : public juce::UndoableAction
{
public:
    // The counted pointer keeps the overlay and its undo manager alive after the notice has
    // dropped them from the view state.
    ReorderStep (juce::ReferenceCountedObjectPtr<PadRow::OverlayStruct> o, juce::ValueTree view)
        : overlay (std::move (o))
        , viewState (std::move (view))
    {
    }

    // Runs once when the step is filed and again for each redo; only the redo has slots to write.
    bool perform () override
    {
        // The reorder itself has been done when the step is filed.
        if (std::exchange (firstPerform, false))
            return true;
        overlay->undoManager.redo ();
        // Cleared so that a close still waiting in the message queue sees the reorder in force
        // again and leaves the notice open.
        overlay->takenBack = false;
        // An empty map means that no moved sound had been triggered, so there was no notice to
        // bring back.
        if (!overlay->indexMap.empty())
            viewState.setProperty (Keys::indexChangedOverlayObject, juce::var (overlay.get()), nullptr);
        return true;
    }

    bool undo () override
    {
        // Taken back by the notice's own button already: nothing left to do.
        overlay->undoManager.undo ();
        overlay->takenBack = true;
        // True even when the inner undo had nothing to do: a juce::UndoManager clears its whole
        // history when an action reports failure.
        return true;
    }

private:
    juce::ReferenceCountedObjectPtr<PadRow::OverlayStruct> overlay;
    juce::ValueTree viewState;
    bool firstPerform = true;
};

/** The choke group of a copied node names its new slot where it named the old one. */
void renameChokeItem (juce::ValueTree node, int from, int to)
{
    // A node without a choke group gives an invalid tree here, and the loop then runs over
    // nothing. When pad 2 is copied to slot 5, an item with index 2 becomes 5 and the other
    // members keep their index. No undo manager is needed, because the node is still a copy
    // outside the state tree.
    auto choke = node.getChildWithName (Keys::chokeGroup);
    for (auto item : choke)
        if (item.hasType (Keys::item) && (int)item.getProperty (Keys::index, -1) == from)
            item.setProperty (Keys::index, to, nullptr);
}
} // namespace

//==============================================================================
PadRow::KeyLabel::KeyLabel (AudioProcessor& p, int padIndex, std::shared_ptr<AssignmentDispatcher> dispatcher)
    : AssignmentConsumer (std::move (dispatcher))
    , processor (p)
    , index (padIndex)
{
    setMapType (Keys::padSelectMap, Keys::slot);
    setKeyValue (index);
}

juce::String PadRow::KeyLabel::getNoteText () const
{
    // Asked for afresh on each call, since the map can be rebuilt at any time. A missing map and a
    // pad without a note both read as "-".
    const auto map = processor.getEventMapper ().latestNoteMap ();
    const auto note = map != nullptr ? map->getNote (index) : -1;
    return note >= 0 ? noteNameForHost (note) : juce::String ("-");
}

void PadRow::KeyLabel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds ().toFloat ();
    // The number takes 40 percent of the width, up to 22 pixels. In a label 57 pixels wide it
    // covers x 1 to 21, and the note tab covers 23 to 56.
    const auto numberTab = bounds.withWidth (juce::jmin (bounds.getWidth () * 0.4f, 22.0f)).reduced (1.0f, 0.0f);
    const auto noteTab = bounds.withLeft (numberTab.getRight () + 1.0f).reduced (1.0f, 0.0f);
    // The lower bound keeps the font height positive while the label has no height yet.
    const auto font = juce::Font (juce::jmax (1.0f, bounds.getHeight () - 3.0f));
    g.setFont (font);

    g.setColour (Palette::emptyPadColour);
    g.fillRoundedRectangle (numberTab, 2.0f);
    g.setColour (Palette::white);
    g.drawText (juce::String (index + 1), numberTab, juce::Justification::centred, false);

    const auto map = processor.getEventMapper ().latestNoteMap ();
    const auto note = map != nullptr ? map->getNote (index) : -1;
    // A pad without a note is drawn like a white key.
    const auto black = note >= 0 && isBlackKey (note);
    g.setColour (black ? Palette::black : Palette::white);
    g.fillRoundedRectangle (noteTab, 2.0f);
    g.setColour (black ? Palette::white : Palette::black);
    g.drawText (getNoteText (), noteTab, juce::Justification::centred, false);

    // Painted last so that it lies over both tabs.
    paintOverlay (g, *this, learnOverlayArea ());
}

juce::Rectangle<int> PadRow::KeyLabel::learnOverlayArea () const
{
    // A label narrower than 4 pixels gets an empty area instead of a negative width.
    return {2, 0, juce::jmax (0, getWidth () - 4), getHeight ()};
}

void PadRow::KeyLabel::mouseDown (const juce::MouseEvent&)
{
    // While learning, a click only picks this label for the next note; the selected pad stays as
    // it is.
    if (isLearning ())
        makeCurrent ();
    else
        labelClicked.emit (index);
}

//==============================================================================
void PadRow::Placeholder::paint (juce::Graphics& g)
{
    g.setColour (dragBlue);
    // The 3 pixel stroke reaches 1.5 pixels to either side of its path, so the inset of 2 keeps it
    // from being clipped.
    g.drawRoundedRectangle (getLocalBounds ().toFloat ().reduced (2.0f), 3.0f, 3.0f);
}

void PadRow::InsertIndicator::paint (juce::Graphics& g)
{
    // Draws an upright I: a 4 pixel bar at the top and the bottom and a 4 pixel stem between them.
    // At the width of 20 that padDragMoved gives it, the stem covers x 8 to 12 and so is centred
    // on the edge between two pads.
    g.setColour (dragBlue.withAlpha (0.7f));
    const auto w = (float)getWidth ();
    const auto h = (float)getHeight ();
    g.fillRect (0.0f, 0.0f, w, 4.0f);
    g.fillRect (0.0f, h - 4.0f, w, 4.0f);
    g.fillRect (w / 2.0f - 2.0f, 4.0f, 4.0f, juce::jmax (0.0f, h - 8.0f));
}

PadRow::OldIndexAndNoteBadge::OldIndexAndNoteBadge (int old, juce::String noteName)
    : oldIndex (old)
    , note (std::move (noteName))
{
    // A badge lies over its pad, so clicks have to pass through to the pad.
    setInterceptsMouseClicks (false, false);
}

void PadRow::OldIndexAndNoteBadge::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds ().toFloat ();
    g.setColour (Palette::black.withAlpha (0.3f));
    g.fillRoundedRectangle (bounds.translated (0.0f, 1.0f), 2.0f);
    g.setColour (dragBlue);
    g.fillRoundedRectangle (bounds.reduced (0.0f, 0.5f), 2.0f);
    g.setColour (Palette::white);
    g.setFont (juce::Font (11.0f));
    g.drawText (juce::String (oldIndex + 1), bounds.reduced (3.0f, 0.0f), juce::Justification::centredLeft, false);
    g.drawText (note, bounds.reduced (3.0f, 0.0f), juce::Justification::centredRight, false);
}

//==============================================================================
PadRow::PadRow (AudioProcessor& p, std::shared_ptr<AssignmentDispatcher> d)
    : processor (p)
    , dispatcher (std::move (d))
{
    // The arrays own the pads and labels; the component tree only refers to them. All of them
    // share the one dispatcher for MIDI learn.
    for (int i = 0; i < numPads; ++i)
    {
        auto& pad = *(pads[(size_t)i] = std::make_unique<PadComponent> (processor, i, dispatcher));
        addAndMakeVisible (pad);
        auto& label = *(keyLabels[(size_t)i] = std::make_unique<KeyLabel> (processor, i, dispatcher));
        addAndMakeVisible (label);

        // This signal plays the pad and selects it, whereas padSelectClicked and the key labels
        // only select.
        pad.padClicked.connect (this,
                                [this] (PadComponent* clicked)
                                {
                                    processor.getVoiceDispatcher ().trigger (clicked->getIndex ());
                                    selectPad (clicked->getIndex ());
                                });
        pad.padSelectClicked.connect (this, &PadRow::selectPad);
        label.labelClicked.connect (this, &PadRow::selectPad);
        pad.loadSampleRequested.connect (this, [this] (PadComponent* requested) { choosePadSample (*requested); });
        pad.addLayerRequested.connect (this, [this] (PadComponent* requested) { chooseLayerSample (*requested); });
        pad.sampleSourceChosen.connect (this, [this] (PadComponent* target, SampleSource source)
                                        { loadSample (*target, source, source.getDisplayName (), true); });
        // The signal carries a position only, so the copy key is read at the moment it arrives.
        // modifierKeysChanged covers a key pressed while the mouse rests.
        pad.dragMoved.connect (
            this, [this] (PadComponent* dragged, juce::Point<int> position)
            { padDragMoved (dragged, position, juce::ModifierKeys::currentModifiers.isCommandDown ()); });
        pad.dragFinished.connect (this, &PadRow::padDragFinished);
        pad.fileDragEntered.connect (this, [this] (PadComponent* target, int count)
                                     { highlightPads (target->getIndex (), count); });
        pad.fileDragExited.connect (this, &PadRow::clearHighlights);
        pad.filesDroppedOnPad.connect (this, [this] (PadComponent* target, juce::StringArray files)
                                       { dropFiles (*target, files); });
    }
    // Added hidden; padDragMoved shows one of them when there is a place to drop.
    addChildComponent (placeholder);
    addChildComponent (insertIndicator);
    placeholder.setInterceptsMouseClicks (false, false);
    insertIndicator.setInterceptsMouseClicks (false, false);
    // The animator reports when its animations end, and movePad depends on that report to finish
    // its move.
    animator.addChangeListener (this);

    processor.getVoiceDispatcher ().soundsChanged.connect (this, &PadRow::refreshPads);
    processor.getPadSampleLoader().loadFailed.connect (this, &PadRow::showLoadFailure);
    processor.getVoiceDispatcher ().padTriggered.connect (this, &PadRow::recordTrigger);
    processor.getEventMapper ().padSelected.connect (this, &PadRow::selectPad);
    // The labels draw the newest note map: every rebuild (a preset, a learned note, a
    // restored state) draws them again.
    processor.getEventMapper ().rebuilt.connect (this, &PadRow::repaintKeyLabels);

    // Kept as a member because listeners belong to this ValueTree object, not to the data it
    // shares with others. The destructor has to remove the listener through the same object.
    observedViewState = viewState ();
    observedViewState.addListener (this);

    // A reorder taken back through the history leaves nothing for its notice to say.
    processor.getEditHistory ().changed.connect (
        this,
        [this]
        {
            // The history reports other edits here too; only a reorder that was undone while its
            // notice is still up matters.
            if (!shownReorderIsTakenBack ())
                return;
            // The undo may come from the notice's own button, which hideReorderAlert destroys, so
            // closing waits until that click has returned.
            juce::MessageManager::callAsync (
                [self = juce::Component::SafePointer<PadRow> (this)]
                {
                    // A redo may have brought the reorder back meanwhile.
                    if (self != nullptr && self->shownReorderIsTakenBack ())
                        self->hideReorderAlert ();
                });
        });
}

PadRow::~PadRow ()
{
    // The timer, the view state and the animator call back into the row, so they are cut off
    // before anything is taken down.
    stopTimer ();
    observedViewState.removeListener (this);
    animator.removeChangeListener (this);
    sliceAlert.reset ();
    sliceNotice.reset ();
    reorderAlert.reset ();
    loadFailureAlert.reset();
}

juce::ValueTree PadRow::sounds () const { return processor.getStateTree ().getChildWithName (Keys::sounds); }

juce::ValueTree PadRow::viewState () const
{
    // May add the node to the state tree although the method is const. The nullptr keeps that out
    // of the undo steps.
    return processor.getStateTree ().getOrCreateChildWithName (Keys::viewState, nullptr);
}

juce::AudioProcessorEditor* PadRow::editor () const
{
    // Null as long as the row has not been placed in an editor, so callers have to check.
    return findParentComponentOfClass<juce::AudioProcessorEditor> ();
}

juce::Component* PadRow::overlayTarget () const
{
    // Notices belong to the program editor's scaled content, so they scale with the row.
    if (auto* own = findParentComponentOfClass<AudioProcessorEditor> ())
        return &own->getOverlayTarget ();
    return editor ();
}

PadComponent* PadRow::getPad (int index) const
{
    // An index out of range gives null instead of reading past the array. selectPad and
    // recordTrigger rely on this for indices that reach them through signals.
    return index >= 0 && index < numPads ? pads[(size_t)index].get () : nullptr;
}

PadRow::KeyLabel* PadRow::getKeyLabel (int index) const
{
    return index >= 0 && index < numPads ? keyLabels[(size_t)index].get () : nullptr;
}

void PadRow::selectPad (int index)
{
    // An unknown index leaves the present selection alone.
    auto* pad = getPad (index);
    if (pad == nullptr)
        return;
    // The old pad is cleared before the new one is set, so selecting the same pad twice leaves it
    // selected. selectionChanged is emitted in that case too.
    if (selectedPad != nullptr)
        selectedPad->setSelected (false);
    selectedPad = pad;
    pad->setSelected (true);
    selectionChanged.emit (pad);
}

void PadRow::selectPreviousOccupiedPad ()
{
    if (selectedPad == nullptr)
        return;
    // There is no wrap-around. With sounds on pads 2 and 5 and pad 5 selected, the first call goes
    // to pad 2 and the next one changes nothing.
    for (int i = selectedPad->getIndex () - 1; i >= 0; --i)
        if (pads[(size_t)i]->getSound () != nullptr)
            return selectPad (i);
}

void PadRow::selectNextOccupiedPad ()
{
    if (selectedPad == nullptr)
        return;
    for (int i = selectedPad->getIndex () + 1; i < numPads; ++i)
        if (pads[(size_t)i]->getSound () != nullptr)
            return selectPad (i);
}

void PadRow::refreshPads ()
{
    // During a move the pad components glide to their neighbours' cells and must keep their old
    // sounds until they arrive. changeListenerCallback makes up for the skipped refresh.
    if (animating)
        return;
    for (int i = 0; i < numPads; ++i)
        pads[(size_t)i]->setSound (processor.getVoiceDispatcher ().soundAt (i));
    repaintKeyLabels ();
}

void PadRow::repaintKeyLabels ()
{
    for (auto& label : keyLabels)
        label->repaint ();
}

//==============================================================================
PadRow::SampleChooser& PadRow::sampleChooser ()
{
    // One chooser for the whole process, returned by reference so that it can be replaced.
    static SampleChooser chooser = [] (const juce::String& title, const juce::File& start, const juce::String& patterns,
                                       std::function<void (juce::File)> done)
    {
        // The callback holds the chooser itself, which keeps it alive while the dialog is open; a
        // local object would be gone as soon as this function returned.
        auto fileChooser = std::make_shared<juce::FileChooser> (title, start, patterns);
        fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                  [fileChooser, done] (const juce::FileChooser& chooser)
                                  { done (chooser.getResult ()); });
    };
    return chooser;
}

void PadRow::chooseSample (PadComponent& pad, const juce::String& title,
                           std::function<void (PadRow&, PadComponent&, const juce::File&)> chosen)
{
    auto* settings = processor.getSettings ();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Starts in the folder of the last chosen sample, or in the home folder when there are no
    // settings or none has been stored.
    const auto start =
        settings != nullptr ? juce::File (settings->getValue ("LastSampleDir", home.getFullPathName())) : home;
    // The dialog is asynchronous and the editor may be closed before it answers, so neither the
    // pad nor the row is held by a plain pointer.
    juce::Component::SafePointer<PadComponent> target (&pad);
    juce::Component::SafePointer<PadRow> self (this);
    sampleChooser() (title, start, processor.getFormatManager().getWildcardForAllFormats(),
                     [self, target, chosen] (juce::File file)
                     {
                         // A cancelled dialog returns an empty file, which ends here as well and
                         // leaves the stored folder unchanged.
                         if (self == nullptr || target == nullptr || !file.existsAsFile())
                             return;
                         chosen (*self, *target, file);
                         if (auto* s = self->processor.getSettings())
                         {
                             s->setValue ("LastSampleDir", file.getParentDirectory().getFullPathName());
                             s->saveIfNeeded();
                         }
                     });
}

void PadRow::choosePadSample (PadComponent& pad)
{
    chooseSample (pad, "Select sample",
                  [] (PadRow& row, PadComponent& target, const juce::File& file)
                  { row.loadSample (target, SampleSource (file), file.getFileNameWithoutExtension(), true); });
}

void PadRow::loadSample (PadComponent& pad, const SampleSource& source, const juce::String& name, bool offerSlicing)
{
    const auto index = pad.getIndex();
    // A new node that is handed to the loader without being added to the state tree here. It
    // carries nothing over from the sound now on the pad.
    juce::ValueTree node (Keys::sound);
    node.setProperty (Keys::slot, index, nullptr);
    node.setProperty (Keys::location, source.toURL ().toString (false), nullptr);
    node.setProperty (Keys::name, name, nullptr);
    node.setProperty (Keys::newSample, true, nullptr);

    // The pad changes only once the sample has loaded; a failure is shown by loadFailed.
    std::function<void (VoiceDispatcher::SoundPointer)> placed;
    if (offerSlicing)
    {
        juce::Component::SafePointer<PadRow> self (this);
        // The pad index is captured by value, because the user may have selected another pad by
        // the time the sample is ready.
        placed = [self, index] (VoiceDispatcher::SoundPointer sound)
        {
            if (self != nullptr && sound != nullptr)
                self->watchForSlices (index, sound);
        };
    }
    processor.getPadSampleLoader().load (node, juce::translate ("Load Sample"), true, -1, std::move (placed));
    // Selected at once, without waiting for the load.
    selectPad (index);
}

void PadRow::watchForSlices (int index, const std::shared_ptr<SampledSound>& sound)
{
    // Hints stay attached to their sound, so a second look at the same sound reuses the analysis.
    auto hints = sound->getSliceHints();
    if (hints == nullptr)
    {
        hints = std::make_shared<SliceHints> (uiPool.get(), sound);
        sound->attachSliceHints (hints);
    }
    // Only one slicing offer is followed at a time: this drops the connections to the sound
    // watched before.
    hintsObserver.disconnectAll();
    this->hints = hints;
    slicedPad = index;
    juce::Component::SafePointer<PadRow> self (this);
    hints->hintsChanged.connect (&hintsObserver,
                                 [self]
                                 {
                                     if (self != nullptr)
                                         self->loadedHintsChanged();
                                 });
    // The analysis needs the sample data, so for a sound still loading it starts when loading
    // finishes. The lambda's copy of the pointer keeps the hints alive until then.
    if (sound->isLoaded())
        hints->extract (false);
    else
        sound->loadFinished.connect (&hintsObserver, [hints] { hints->extract (false); });
    // Reused hints may hold positions already and have no change left to report, so they are
    // looked at right away.
    if (!hints->positions (0).empty())
        loadedHintsChanged();
}

void PadRow::showLoadFailure (int pad, const juce::String& name, const juce::String& reason)
{
    // Pads are counted from 0 in the code and from 1 in what the user reads.
    showNotice (TRANS ("The sample \"") + name + TRANS ("\" could not be loaded on pad ") + juce::String (pad + 1) +
                ": " + TRANS (reason) + ".");
}

void PadRow::showNotice (const juce::String& message)
{
    // Without an editor there is no place for a notice, and the message is dropped.
    auto* target = overlayTarget();
    if (target == nullptr)
        return;
    // Replaces a notice that is still open, so only the newest message shows.
    loadFailureAlert = std::make_unique<OverlayAlert> (message, *target);
    loadFailureAlert->getDismissButton().setButtonText (TRANS ("OK"));
    loadFailureAlert->setOnDismiss ([this] { loadFailureAlert.reset(); });
    loadFailureAlert->show();
}

std::function<bool()>& PadRow::altHeld()
{
    // Asked of the display server: a drag from another program brings no key events here.
    static std::function<bool()> held = [] { return juce::ModifierKeys::getCurrentModifiersRealtime().isAltDown(); };
    return held;
}

juce::ValueTree PadRow::padNodeOrNew (int pad) const
{
    // Returns either the live node of the state tree or a new one without a parent. addLayers
    // tells the two apart by the parent.
    auto node = sounds().getChildWithProperty (Keys::slot, pad);
    if (node.isValid())
        return node;
    node = juce::ValueTree (Keys::sound);
    node.setProperty (Keys::slot, pad, nullptr);
    return node;
}

juce::StringArray PadRow::keepLayerRoom (int pad, const juce::StringArray& audio, int room)
{
    // A pad that is already full, or over the limit, counts as having no room, and every file is
    // then left out.
    room = juce::jmax (0, room);
    if (audio.size() <= room)
        return audio;
    juce::StringArray kept, leftOut;
    // The order of the files decides. With room for 2 and four files, the first two are kept and
    // the notice names the other two.
    for (int i = 0; i < audio.size(); ++i)
    {
        if (i < room)
            kept.add (audio[i]);
        else
            leftOut.add (juce::File (audio[i]).getFileName());
    }
    showNotice (TRANS ("Pad ") + juce::String (pad + 1) + TRANS (" holds at most ") +
                juce::String (LayerTable::maximumLayers) + TRANS (" layers; left out: ") +
                leftOut.joinIntoString (", ") + ".");
    return kept;
}

void PadRow::chooseLayerSample (PadComponent& pad, int replacedLayer)
{
    // A negative layer number stands for adding; zero and above name the layer to replace.
    chooseSample (pad, replacedLayer < 0 ? "Add Layer" : "Replace Layer",
                  [replacedLayer] (PadRow& row, PadComponent& target, const juce::File& file)
                  {
                      if (replacedLayer < 0)
                          row.addLayers (target, juce::StringArray (file.getFullPathName()));
                      else
                          row.replaceLayer (target, replacedLayer, file);
                  });
}

void PadRow::addLayers (PadComponent& pad, const juce::StringArray& files)
{
    const auto index = pad.getIndex();
    auto node = padNodeOrNew (index);
    // An empty pad has no sound to add layers to, so the files make up a new one.
    if (!node.getParent().isValid())
        return makeLayers (pad, files);

    // The edits go to a copy, which is why they need no undo manager. The live node stays
    // untouched while the loader works on the copy.
    auto edited = node.createCopy();
    const auto before = LayerEdits::numLayers (edited);
    const auto audio = keepLayerRoom (index, pad.audioFilesOf (files), LayerTable::maximumLayers - before);
    std::vector<juce::ValueTree> layers;
    for (const auto& path : audio)
    {
        const juce::File file (path);
        layers.push_back (
            LayerEdits::makeLayer (juce::URL (file).toString (false), file.getFileNameWithoutExtension()));
    }
    const auto added = LayerEdits::addLayers (edited, layers, nullptr);
    // Reached when no file was usable or the pad had no room; the loader is not called for an
    // unchanged node.
    if (added == 0)
        return;
    // New layers follow the existing ones. With 2 layers before and 3 added, the loader is asked
    // for 2, 3 and 4.
    std::vector<int> newLayers;
    for (int i = before; i < before + added; ++i)
        newLayers.push_back (i);
    processor.getPadSampleLoader().loadLayers (edited, juce::translate (added > 1 ? "Add Layers" : "Add Layer"),
                                               newLayers, false);
    selectPad (index);
}

void PadRow::makeLayers (PadComponent& pad, const juce::StringArray& files)
{
    const auto index = pad.getIndex();
    // The whole limit is available, because the layers the pad has now are dropped below.
    const auto audio = keepLayerRoom (index, pad.audioFilesOf (files), LayerTable::maximumLayers);
    if (audio.isEmpty())
        return;

    // The first file becomes the pad's own sample for the load; the order by loudness
    // comes once all have loaded.
    auto node = padNodeOrNew (index).createCopy();
    // Removes the old layers but keeps the node's other settings, which come along with the copy.
    node.removeChild (node.getChildWithName (Keys::layers), nullptr);
    const juce::File first (audio[0]);
    LayerEdits::replaceLayer (
        node, 0, LayerEdits::makeLayer (juce::URL (first).toString (false), first.getFileNameWithoutExtension()),
        nullptr);
    // This mark belongs to the sample that was just replaced and must not carry over to the new
    // one.
    node.removeProperty (Keys::sliced, nullptr);
    std::vector<juce::ValueTree> layers;
    // Starts at 1 because file 0 is already the pad's own sample. The list below starts at 0, so
    // three files add two layers and load layers 0, 1 and 2.
    for (int i = 1; i < audio.size(); ++i)
    {
        const juce::File file (audio[i]);
        layers.push_back (
            LayerEdits::makeLayer (juce::URL (file).toString (false), file.getFileNameWithoutExtension()));
    }
    LayerEdits::addLayers (node, layers, nullptr);
    std::vector<int> all;
    for (int i = 0; i < audio.size(); ++i)
        all.push_back (i);
    processor.getPadSampleLoader().loadLayers (node, juce::translate ("Load Layers"), all, true);
    selectPad (index);
}

void PadRow::replaceLayer (PadComponent& pad, int layer, const juce::File& file)
{
    processor.getPadSampleLoader().loadLayerSample (pad.getIndex(), layer, juce::URL (file).toString (false),
                                                    file.getFileNameWithoutExtension());
}

void PadRow::dropFiles (PadComponent& pad, const juce::StringArray& files)
{
    // With Alt held, several files become layers of this one pad; otherwise they go to consecutive
    // pads. A single file takes the ordinary path even with Alt.
    if (altHeld()() && pad.audioFilesOf (files).size() > 1)
        return makeLayers (pad, files);

    // The headers are read here, so that a file that cannot be read does not use up a pad in the
    // sequence.
    const auto audio = pad.audioFilesOf (files, true);
    const auto index = pad.getIndex ();
    // Files that would run past the last pad are ignored: five files dropped on the third pad from
    // the end load the first three.
    const auto count = juce::jmin (audio.size (), numPads - index);
    // The pads change together, as one step, once all their samples have loaded.
    const PadSampleLoader::Batch batch (processor.getPadSampleLoader(),
                                        juce::translate (count > 1 ? "Load Samples" : "Load Sample"));
    for (int k = 0; k < count; ++k)
    {
        const juce::File file (audio[k]);
        // Slicing is offered for a single file only, since slices would compete with the other
        // dropped files for the following pads.
        loadSample (*pads[(size_t)(index + k)], SampleSource (file), file.getFileNameWithoutExtension (),
                    audio.size () == 1);
    }
    // Each loadSample call selected its own pad, so the selection is brought back to the pad
    // dropped on.
    if (count > 0)
        selectPad (index);
}

void PadRow::loadedHintsChanged ()
{
    // Runs on each change of the hints, including those that have found nothing yet.
    if (hints == nullptr || hints->positions (0).empty () || editor () == nullptr)
        return;
    auto* pad = getPad (slicedPad);
    // The pad may have been emptied since the analysis began, so its sound is fetched again.
    auto sound = pad != nullptr ? processor.getVoiceDispatcher ().soundAt (slicedPad) : nullptr;
    if (sound == nullptr)
        return;
    // Kept in a member so that the hover preview and the slicing itself work from the same result.
    preparedSlices = SliceToPads::buildSlices (*sound, *hints);
    if (!SliceToPads::canSlice (preparedSlices))
        return;

    // The target cannot be null here, because an editor was found above and overlayTarget falls
    // back to it.
    sliceAlert = std::make_unique<OverlayAlert> ("There seem to be several distinct sounds in the sample you selected. "
                                                 "Do you want to slice them to separate pads?",
                                                 *overlayTarget ());
    sliceAlert->getDismissButton ().setButtonText ("Later");
    sliceButton = std::make_shared<TextButton> ("Slice");
    // Hovering over the button highlights the pads that the slices would fill.
    sliceButton->onMouseEnter = [this]
    {
        clearHighlights ();
        for (auto pad : SliceToPads::padsFilled (preparedSlices))
            if (auto* p = getPad (pad))
                p->setInsertHighlight (true);
    };
    sliceButton->onMouseExit = [this] { clearHighlights (); };
    // Finishing destroys the notice and this button, so it is put off until the click has been
    // handled.
    sliceButton->clickedSignal.connect (this,
                                        [this]
                                        {
                                            juce::MessageManager::callAsync (
                                                [self = juce::Component::SafePointer<PadRow> (this)]
                                                {
                                                    if (self != nullptr)
                                                        self->finishSlicing (true);
                                                });
                                        });
    sliceAlert->addButton (sliceButton);
    sliceAlert->setOnDismiss (
        [this]
        {
            juce::MessageManager::callAsync (
                [self = juce::Component::SafePointer<PadRow> (this)]
                {
                    if (self != nullptr)
                        self->finishSlicing (false);
                });
        });
    sliceAlert->show ();
}

void PadRow::finishSlicing (bool perform)
{
    // Taken out first, so that the slices outlast the clean-up and no old ones remain for the next
    // offer.
    const auto slices = std::exchange (preparedSlices, {});
    // Has to be gone before sliceToPads runs, which takes an open notice as a sign that the
    // slicing came from elsewhere and would end the offer again.
    sliceAlert.reset();
    sliceButton.reset();
    clearHighlights();
    // Later changes of the hints must not reopen an offer that has been answered.
    hintsObserver.disconnectAll();
    hints.reset();
    if (perform)
        sliceToPads (slices);
}

void PadRow::sliceToPads (const std::vector<juce::ValueTree>& slices)
{
    // Sliced from elsewhere (the sample viewer) while the offer is open: the offer is done.
    if (sliceAlert != nullptr)
        finishSlicing (false);
    {
        // The block ends the edit before the notice is made, so the step holds nothing but the
        // slicing.
        auto& history = processor.getEditHistory();
        const EditHistory::Edit edit (history, juce::translate ("Slice Sample"));
        SliceToPads::perform (sounds(), slices, processor.getParameterState(), history.getUndoManager());
    }
    // An older notice goes even when the new slices have nothing to report.
    sliceNotice.reset();
    if (const auto notice = SliceToPads::placementNotice (slices); notice.isNotEmpty())
        showSliceNotice (notice);
}

void PadRow::showSliceNotice (const juce::String& text)
{
    auto* target = overlayTarget ();
    if (target == nullptr)
        return;
    sliceNotice = std::make_unique<OverlayAlert> (text, *target);
    sliceNotice->getDismissButton ().setButtonText (juce::translate ("OK"));
    sliceNotice->setOnDismiss (
        [self = juce::Component::SafePointer<PadRow> (this)]
        {
            // The notice is destroyed only after its own dismiss callback has returned.
            juce::MessageManager::callAsync (
                [self]
                {
                    if (self != nullptr)
                        self->sliceNotice.reset ();
                });
        });
    sliceNotice->show ();
    placeOverlays ();
}

//==============================================================================
void PadRow::recordTrigger (int index)
{
    auto* pad = getPad (index);
    if (pad == nullptr)
        return;
    pad->setLastTriggerTime (juce::Time::getMillisecondCounterHiRes ());
    // The flash timer sleeps while nothing flashes; a waking tick shows the flash at once.
    if (!isTimerRunning ())
    {
        startTimer (flashIntervalMs);
        timerCallback ();
    }
}

void PadRow::timerCallback ()
{
    // Only pads whose flash shows or just ended repaint; the others keep their picture.
    const auto now = juce::Time::getMillisecondCounterHiRes ();
    auto anyFlashing = false;
    for (auto& pad : pads)
    {
        // A negative time means that the pad has never been triggered.
        const auto last = pad->getLastTriggerTime ();
        if (last >= 0.0 && now - last < PadComponent::flashMilliseconds)
        {
            if (!pad->isFlashOn ())
            {
                pad->setFlashOn (true);
                // The first tick that notices a trigger restarts the clock, so the wait for that
                // tick does not shorten the flash. A trigger at 1000 ms seen at 1040 glows until
                // 1390 instead of 1350. A new trigger during the flash sets the time in
                // recordTrigger and extends it.
                pad->setLastTriggerTime (now);
            }
            pad->repaint ();
            anyFlashing = true;
        }
        else if (pad->isFlashOn ())
        {
            // One last repaint removes the glow; after that the pad is left alone.
            pad->setFlashOn (false);
            pad->repaint ();
        }
    }
    if (!anyFlashing)
        stopTimer ();
}

void PadRow::highlightPads (int first, int count)
{
    // Also clears the pads outside the range. First 3 and count 4 light pads 3 to 6, and a range
    // reaching past the last pad is simply cut off.
    for (int i = 0; i < numPads; ++i)
        pads[(size_t)i]->setInsertHighlight (i >= first && i < first + count);
}

void PadRow::clearHighlights ()
{
    for (auto& pad : pads)
        pad->setInsertHighlight (false);
}

//==============================================================================
void PadRow::resized ()
{
    // Started afresh on each layout, because items and columns would otherwise pile up.
    grid = juce::Grid ();
    grid.justifyItems = juce::Grid::JustifyItems::stretch;
    grid.alignItems = juce::Grid::AlignItems::stretch;
    grid.justifyContent = juce::Grid::JustifyContent::stretch;
    grid.alignContent = juce::Grid::AlignContent::stretch;
    for (int i = 0; i < numPads; ++i)
        grid.templateColumns.add (juce::Grid::TrackInfo (juce::Grid::Fr (16)));
    // The labels take 13 pixels and the gap 3; the pads get the rest, which is 64 pixels in a row
    // 80 high.
    grid.templateRows = {juce::Grid::TrackInfo (juce::Grid::Fr (1)), juce::Grid::TrackInfo (juce::Grid::Px (13))};
    grid.rowGap = juce::Grid::Px (3);
    for (auto& pad : pads)
        grid.items.add (juce::GridItem (*pad));
    // The items name no cell and fill the grid in order. With one column per pad, the pads take
    // the first row and the labels the second, so pads have to be added first.
    for (auto& label : keyLabels)
        grid.items.add (juce::GridItem (*label));
    grid.performLayout (getLocalBounds ());
    placeOverlays ();
}

juce::Rectangle<int> PadRow::cellBounds (int index) const
{
    // The pads' own bounds: the grid rounds an item's edges, not its position and size.
    if (index < 0 || index >= (int)pads.size ())
        return {};
    return pads[(size_t)index]->getBounds ();
}

// The overlay target is found through the parents, so a reorder waiting in the view state can show
// its notice only once the row is inside an editor.
void PadRow::parentHierarchyChanged () { refreshReorderAlert (); }

void PadRow::modifierKeysChanged (const juce::ModifierKeys& modifiers)
{
    // Repeats the last step of the drag, so that pressing or releasing the copy key changes the
    // preview without a mouse movement.
    if (draggedPad != nullptr)
        padDragMoved (draggedPad, getMouseXYRelative (), modifiers.isCommandDown ());
}

bool PadRow::isInterestedInDragSource (const SourceDetails& details)
{
    return dynamic_cast<PadComponent*> (details.sourceComponent.get ()) != nullptr;
}

void PadRow::padDragMoved (PadComponent* pad, juce::Point<int> position, bool copyModifier)
{
    if (pad == nullptr)
        return;
    // Dragging clears the selection without emitting selectionChanged; a copy, swap or move that
    // is carried out selects its destination.
    if (selectedPad != nullptr)
    {
        selectedPad->setSelected (false);
        selectedPad = nullptr;
    }
    draggedPad = pad;
    copyModifierHeld = copyModifier;
    pad->setMouseCursor (copyModifier ? juce::MouseCursor::CopyingCursor : juce::MouseCursor::NormalCursor);

    // At most one of the two gets set. Both stay -1 outside the pads, and dropping there does
    // nothing.
    int target = -1, insert = -1;
    for (int i = 0; i < numPads; ++i)
    {
        const auto cell = cellBounds (i);
        if (!cell.contains (position))
            continue;
        // Inserting applies only to a plain drag over an occupied pad; when copying or over an
        // empty pad the whole cell is the target.
        if (copyModifier || pads[(size_t)i]->getSound () == nullptr)
            target = i;
        else
        {
            // On a pad 57 pixels wide, the first 10 pixels insert before it, the last 10 insert
            // after it and the 37 between swap. A narrow cell gives up its middle and then its
            // right zone: at 12 pixels the zones are 10 and 2, so they never overlap.
            const auto edge = juce::jmin (10, cell.getWidth ());
            const auto rightEdge = juce::jmin (10, cell.getWidth () - edge);
            if (position.x < cell.getX () + edge)
                insert = i;
            else if (position.x >= cell.getRight () - rightEdge)
                insert = i + 1;
            else
                target = i;
        }
        break;
    }
    dropTarget = target;
    insertPosition = insert;

    if (insert >= 0)
    {
        // Insert positions run from 0 to numPads. The last one has no cell of its own and uses the
        // right edge of the last pad.
        const auto cell = insert < numPads ? cellBounds (insert) : cellBounds (numPads - 1);
        const auto x = insert < numPads ? cell.getX () : cell.getRight ();
        insertIndicator.setBounds (x - 10, cell.getY (), 20, cell.getHeight ());
        insertIndicator.setVisible (true);
        insertIndicator.toFront (false);
    }
    else
        insertIndicator.setVisible (false);

    // The placeholder stands in for the pad that would be swapped; a copy highlights its target
    // instead.
    const auto showPlaceholder = target >= 0 && !copyModifier;
    placeholder.setVisible (showPlaceholder);
    if (showPlaceholder)
    {
        placeholder.setBounds (cellBounds (target));
        placeholder.toFront (false);
    }

    for (int i = 0; i < numPads; ++i)
    {
        auto& p = *pads[(size_t)i];
        p.setInsertHighlight (copyModifier && i == target && &p != pad);
        // Visibility is set for all pads on each move, so a pad hidden a moment ago comes back
        // when the drag goes on to another.
        const auto hidden = !copyModifier && i == target && &p != pad;
        p.setVisible (!hidden);
    }
}

void PadRow::padDragFinished (PadComponent* pad)
{
    // The preview is undone before the drop is carried out. movePad hides a pad and starts
    // animations, which a later layout or setVisible would spoil.
    clearHighlights ();
    resized ();
    placeholder.setVisible (false);
    insertIndicator.setVisible (false);
    for (auto& p : pads)
        p->setVisible (true);
    if (pad != nullptr)
        pad->setMouseCursor (juce::MouseCursor::NormalCursor);

    // The drag state is copied and cleared first, so a modifier change from here on no longer
    // counts as part of a drag.
    const auto target = dropTarget;
    const auto insert = insertPosition;
    const auto copy = copyModifierHeld;
    draggedPad = nullptr;
    dropTarget = insertPosition = -1;
    copyModifierHeld = false;
    if (pad == nullptr)
        return;
    if (target >= 0 && copy)
        copyPad (pad->getIndex (), target);
    else if (target >= 0)
        swapPads (pad->getIndex (), target);
    else if (insert >= 0)
        movePad (pad->getIndex (), insert);
}

void PadRow::copyPad (int from, int to)
{
    if (from == to)
        return;
    auto source = pads[(size_t)from]->getSoundNode ();
    if (!source.isValid ())
        return;
    auto copy = source.createCopy ();
    copy.setProperty (Keys::slot, to, nullptr);
    renameChokeItem (copy, from, to);
    auto& history = processor.getEditHistory ();
    const EditHistory::Edit edit (history, juce::translate ("Copy Pad"));
    auto soundsNode = sounds ();
    // The old sound has to go, or two nodes would claim the same slot.
    if (auto old = pads[(size_t)to]->getSoundNode (); old.isValid ())
        soundsNode.removeChild (old, history.getUndoManager ());
    soundsNode.appendChild (copy, history.getUndoManager ());

    auto& parameters = processor.getParameterState ();
    for (const auto& name : ParameterIds::mainParameterNames ())
        if (auto* src = parameters.getParameter (parameterId (from, name)))
            if (auto* dst = parameters.getParameter (parameterId (to, name)))
            {
                dst->beginChangeGesture ();
                // Both calls use normalised values from 0 to 1. The gesture around them tells the
                // host that this is one complete change.
                dst->setValueNotifyingHost (src->getValue ());
                dst->endChangeGesture ();
            }
    for (const auto& name : ParameterIds::reservedParameterNames ())
        if (auto* src = parameters.getParameter (parameterId (from, name)))
            if (auto* dst = parameters.getParameter (parameterId (to, name)))
            {
                dst->beginChangeGesture ();
                dst->setValueNotifyingHost (src->getValue ());
                dst->endChangeGesture ();
            }
    selectPad (to);
}

void PadRow::swapPads (int a, int b)
{
    // A pad dropped on itself is only selected: no step is filed and no notice appears.
    if (a == b)
    {
        selectPad (b);
        return;
    }
    juce::ReferenceCountedObjectPtr<OverlayStruct> overlay (new OverlayStruct ());
    // Both nodes are fetched before a slot is written, because after the first write both of them
    // claim slot b.
    auto nodeA = pads[(size_t)a]->getSoundNode ();
    auto nodeB = pads[(size_t)b]->getSoundNode ();
    {
        const EditHistory::Edit edit (processor.getEditHistory (), juce::translate ("Swap Pads"));
        overlay->undoManager.beginNewTransaction ();
        if (nodeA.isValid ())
        {
            nodeA.setProperty (Keys::slot, b, &overlay->undoManager);
            // The map leads from the old slot to the new one and holds only sounds that have been
            // triggered. Swapping pads 2 and 5, both triggered, gives 2 to 5 and 5 to 2.
            if ((bool)nodeA.getProperty (Keys::wasTriggered, false))
                overlay->indexMap[a] = b;
        }
        if (nodeB.isValid ())
        {
            nodeB.setProperty (Keys::slot, a, &overlay->undoManager);
            if ((bool)nodeB.getProperty (Keys::wasTriggered, false))
                overlay->indexMap[b] = a;
        }
        fileReorder (overlay);
    }
    selectPad (b);
    // Nothing is animated in a swap, so the badges may show at once.
    storeOverlay (overlay, true);
}

void PadRow::movePad (int b, int a)
{
    // Here b is the dragged pad, a the insert position and d the number of pads that shift. Moving
    // pad 2 to position 5 gives 2: pads 3 and 4 go to 2 and 3, and pad 2 lands on 4. Moving pad 5
    // to position 2 gives 3: pads 4, 3 and 2 each go up by one. Both edges of the dragged pad
    // itself give 0, which changes nothing.
    const auto d = std::abs (a - b) - (a > b ? 1 : 0);
    if (d <= 0)
        return;
    juce::ReferenceCountedObjectPtr<OverlayStruct> overlay (new OverlayStruct ());
    const EditHistory::Edit edit (processor.getEditHistory (), juce::translate ("Move Pad"));
    overlay->undoManager.beginNewTransaction ();
    // Set before the slots are written, so that a refresh caused by the writes cannot give the
    // pads new sounds before they have moved.
    animating = true;
    // Hidden so that its neighbours can close the gap; changeListenerCallback shows it again.
    pads[(size_t)b]->setVisible (false);
    const auto step = a > b ? 1 : -1;

    // Collected before the loop, since neighbouring nodes share a slot for a moment while the
    // slots are being rewritten.
    std::vector<juce::ValueTree> nodes;
    for (int i = 0; i < numPads; ++i)
        nodes.push_back (pads[(size_t)i]->getSoundNode ());

    for (int k = 1; k <= d; ++k)
    {
        const auto from = b + k * step;
        const auto to = b + (k - 1) * step;
        auto node = nodes[(size_t)from];
        if (node.isValid ())
        {
            node.setProperty (Keys::slot, to, &overlay->undoManager);
            if ((bool)node.getProperty (Keys::wasTriggered, false))
                overlay->indexMap[from] = to;
        }
        // The animator moves components on later timer ticks, so cellBounds still returns the
        // resting cells throughout this loop.
        animator.animateComponent (pads[(size_t)from].get (), cellBounds (to), 1.0f, 200, false, 1.0, 1.0);
    }
    // Taking the pad out closes up the cells behind it, so a move to the right lands one lower
    // than the insert position.
    const auto destination = a - (a > b ? 1 : 0);
    if (auto node = nodes[(size_t)b]; node.isValid ())
    {
        node.setProperty (Keys::slot, destination, &overlay->undoManager);
        if ((bool)node.getProperty (Keys::wasTriggered, false))
            overlay->indexMap[b] = destination;
    }
    fileReorder (overlay);
    selectPad (destination);
    // The badges stay hidden until the pads have arrived.
    storeOverlay (overlay, false);
    // With no animation running there would be no report of its end, so the move is finished here.
    if (!animator.isAnimating ())
        changeListenerCallback (&animator);
}

void PadRow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The animator also reports when animations start, which is too early to finish.
    if (animator.isAnimating ())
        return;
    // A report that comes after the move was finished has nothing left to do.
    if (!animating)
        return;
    // Cleared before refreshPads, which returns at once while it is set.
    animating = false;
    // The components return to their own cells while refreshPads gives them the moved sounds, so
    // the picture stays as the animation left it.
    resized ();
    for (auto& pad : pads)
        pad->setVisible (true);
    refreshPads ();
    for (auto& badge : badges)
        badge->setVisible (true);
}

void PadRow::fileReorder (juce::ReferenceCountedObjectPtr<OverlayStruct> overlay)
{
    // Swapping two empty pads writes no slot, and an empty step would be of no use in the history.
    if (!overlay->undoManager.canUndo ())
        return;
    auto& history = processor.getEditHistory();
    history.recordDone (std::make_unique<ReorderStep> (overlay, viewState()));
    // Can be read only after filing; the Undo button compares it to see whether the reorder is
    // still the newest step.
    overlay->historyStep = history.currentStep();
}

void PadRow::storeOverlay (juce::ReferenceCountedObjectPtr<OverlayStruct> overlay, bool badgesVisible)
{
    auto view = viewState ();
    if (overlay->indexMap.empty ())
    {
        // With no triggered sound moved there is nothing to tell, and removing the property also
        // closes the notice of an earlier reorder.
        view.removeProperty (Keys::indexChangedOverlayObject, nullptr);
        return;
    }
    hideReorderAlert ();
    // Set before the property, whose listener runs within setProperty. refreshReorderAlert would
    // otherwise build the notice itself and show the badges at once, even during an animation.
    badgesShown = true;
    view.setProperty (Keys::indexChangedOverlayObject, juce::var (overlay.get ()), nullptr);
    showReorderAlert (overlay->undoManager, overlay->indexMap, badgesVisible);
}

juce::String PadRow::noteNameOf (int pad) const
{
    const auto map = processor.getEventMapper ().latestNoteMap ();
    const auto note = map != nullptr ? map->getNote (pad) : -1;
    return note >= 0 ? noteNameForHost (note) : juce::String ("-");
}

void PadRow::showReorderAlert (juce::UndoManager& undoManager, const std::map<int, int>& indexMap, bool badgesVisible)
{
    auto* target = overlayTarget ();
    if (target == nullptr)
        return;
    badgesShown = true;
    badges.clear ();
    reorderAlert = std::make_unique<OverlayAlert> (
        "Moving pads changes their notes / outputs. We've highlighted those used in your project (plus old values) so "
        "you can update your sequences / automations.",
        *target);
    undoButton = std::make_shared<TextButton> ("Undo");
    auto* manager = &undoManager;
    juce::Component::SafePointer<PadRow> self (this);
    undoButton->clickedSignal.connect (
        this,
        [self, manager]
        {
            // Keep the structure alive while its undo runs: hiding the notice drops it
            // from the view state.
            juce::var keep = self != nullptr ? self->viewState ()[Keys::indexChangedOverlayObject] : juce::var ();
            // The newest step of the history: taken back there, so
            // that Redo offers it again.
            auto* overlay = dynamic_cast<OverlayStruct*> (keep.getObject());
            auto* history = self != nullptr ? &self->processor.getEditHistory() : nullptr;
            // The history is used only while this reorder is its newest step; otherwise its undo
            // would take back some other edit.
            const bool throughHistory = overlay != nullptr && history != nullptr && overlay->historyStep != 0 &&
                                        history->currentStep() == overlay->historyStep;
            if (throughHistory)
            {
                // The notice then closes with the history's change, unless a redo comes first.
                history->undo();
                return;
            }
            // Takes back the reorder alone and leaves later edits in place. Its step stays in the
            // history, and ReorderStep::undo copes with finding nothing left to undo.
            manager->undo();
            juce::MessageManager::callAsync (
                [self]
                {
                    if (self != nullptr)
                        self->hideReorderAlert ();
                });
        });
    reorderAlert->addButton (undoButton);
    reorderAlert->setOnDismiss (
        [self]
        {
            juce::MessageManager::callAsync (
                [self]
                {
                    if (self != nullptr)
                        self->hideReorderAlert ();
                });
        });

    // Each badge sits on the new cell and shows the old number and note: for 2 to 5, the badge on
    // pad 5 reads 3 with the note of pad 2.
    for (const auto& [oldIndex, newIndex] : indexMap)
    {
        pads[(size_t)newIndex]->setBadgesHidden (true);
        auto badge = std::make_unique<OldIndexAndNoteBadge> (oldIndex, noteNameOf (oldIndex));
        badge->cell = newIndex;
        addChildComponent (*badge);
        badge->setVisible (badgesVisible);
        badges.push_back (std::move (badge));
    }
    reorderAlert->show ();
    placeOverlays ();
}

void PadRow::placeOverlays ()
{
    for (auto& badge : badges)
    {
        const auto cell = cellBounds (badge->cell);
        // Leaves 3 pixels free around the badge: in a cell 64 high it is 17 high and ends 3 above
        // the bottom.
        const auto h = juce::jmin (cell.getHeight (), 23);
        badge->setBounds (cell.getX () + 3, cell.getBottom () - h + 3, cell.getWidth () - 6, h - 6);
    }
    // The notices span the editor, which may have been laid out after they appeared.
    if (auto* target = overlayTarget ())
        for (auto* alert : {reorderAlert.get (), sliceAlert.get (), sliceNotice.get ()})
            if (alert != nullptr)
                alert->setBounds (0, 0, target->getWidth (), OverlayAlert::height);
}

void PadRow::hideReorderAlert ()
{
    reorderAlert.reset ();
    undoButton.reset ();
    badges.clear ();
    badgesShown = false;
    for (auto& pad : pads)
        pad->setBadgesHidden (false);
    // Removed last. The listener calls refreshReorderAlert, which by now finds neither badges nor
    // notice and does not call back in here. This can also release the overlay together with its
    // undo manager.
    viewState ().removeProperty (Keys::indexChangedOverlayObject, nullptr);
}

bool PadRow::shownReorderIsTakenBack() const
{
    // A missing property or an object of another type gives null, which counts as not taken back.
    const auto* overlay = dynamic_cast<OverlayStruct*> (viewState()[Keys::indexChangedOverlayObject].getObject());
    return overlay != nullptr && overlay->takenBack;
}

void PadRow::refreshReorderAlert ()
{
    auto* overlay = dynamic_cast<OverlayStruct*> (viewState ()[Keys::indexChangedOverlayObject].getObject ());
    if (overlay != nullptr)
    {
        // A notice that is already up is left alone, so that its badges are not rebuilt.
        if (!badgesShown)
            showReorderAlert (overlay->undoManager, overlay->indexMap, true);
    }
    else if (badgesShown || reorderAlert != nullptr)
        hideReorderAlert ();
}

void PadRow::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The listener also hears changes in child nodes, hence the check that the change is in the
    // view state itself.
    if (tree == observedViewState && property == Keys::indexChangedOverlayObject)
        refreshReorderAlert ();
}

TextButton* PadRow::getAlertButton (OverlayAlert* alert) const
{
    if (alert == sliceAlert.get ())
        return sliceButton.get ();
    if (alert == reorderAlert.get ())
        return undoButton.get ();
    // The other notices have no button besides the one that dismisses them.
    return nullptr;
}

} // namespace korvel
