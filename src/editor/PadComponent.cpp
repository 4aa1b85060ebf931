/*
 * Draws one pad, turns mouse, key and file-drag input into signals, and builds the pad's menus.
 * The pad knows its sound in two ways: the pointer given to setSound(), and the state tree node
 * that getSoundNode() looks up by slot. The name label and the name editor are bound to that
 * node's name property, so they follow each other without extra code. Menu actions write to the
 * state tree inside an EditHistory::Edit, while loading, selecting, dragging and dropping are only
 * emitted for listeners to act on.
 */
#include "editor/PadComponent.h"
#include "editor/DirectoryBrowser.h"
#include "analysis/SliceToPads.h"
#include "editor/Palette.h"
#include "editor/PopupMenu.h"
#include "engine/AudioProcessor.h"
#include "engine/NoteNameForHost.h"
#include "kit/EditHistory.h"
#include "kit/GeneralMidiDrumNames.h"
#include "kit/Keys.h"

namespace korvel
{

PadComponent::PadComponent (AudioProcessor& p, int padIndex, std::shared_ptr<AssignmentDispatcher> dispatcher)
    : AssignmentConsumer (std::move (dispatcher))
    , processor (p)
    , index (padIndex)
    , muteButton (p, MuteSoloButton::mute, padIndex)
    , soloButton (p, MuteSoloButton::solo, padIndex)
{
    setOpaque (true);
    setWantsKeyboardFocus (true);
    nameLabel.setInterceptsMouseClicks (false, false);
    nameLabel.setJustificationType (juce::Justification::topLeft);
    nameLabel.setMinimumHorizontalScale (1.0f);
    // Light text on the dark pad body.
    nameLabel.setColour (juce::Label::textColourId, Palette::white.withAlpha (0.9f));
    addAndMakeVisible (nameLabel);
    // The two buttons sit side by side at the bottom of the pad, so their facing edges and their
    // tops are drawn as connected. They are added hidden; updateControls() shows them once there
    // is a sound.
    muteButton.setConnectedEdgeFlags (juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop);
    soloButton.setConnectedEdgeFlags (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnTop);
    addChildComponent (muteButton);
    addChildComponent (soloButton);
    setMapType (Keys::triggerMap, Keys::slot);
    setKeyValue (index);
    setSound (processor.getVoiceDispatcher ().soundAt (index));
}

// Points the label at a fresh Value, so the tree's name property no longer drives it during
// teardown.
PadComponent::~PadComponent () { nameLabel.getTextValue ().referTo (juce::Value ()); }

// Searches afresh on each call, so the result follows sounds being added, removed or replaced. A
// node without a slot reads as -1 and matches no pad; an empty pad gives an invalid tree, which
// callers must test for.
juce::ValueTree PadComponent::getSoundNode () const
{
    const auto sounds = processor.getStateTree ().getChildWithName (Keys::sounds);
    for (const auto& node : sounds)
        if ((int)node.getProperty (Keys::slot, -1) == index)
            return node;
    return {};
}

// Binds the label to the new sound's name and brings the controls in line. The sound pointer and
// the node are both needed for a name to show; a pad that loses its sound also closes an open name
// editor.
void PadComponent::setSound (VoiceDispatcher::SoundPointer newSound)
{
    sound = std::move (newSound);
    auto node = getSoundNode ();
    if (sound != nullptr && node.isValid ())
        nameLabel.getTextValue ().referTo (node.getPropertyAsValue (Keys::name, nullptr));
    else
    {
        // Detach before clearing: while the label still shares the property, setting an empty text
        // would write it into the node and wipe the stored name.
        nameLabel.getTextValue ().referTo (juce::Value ());
        nameLabel.setText ({}, juce::dontSendNotification);
    }
    if (sound == nullptr)
        closeNameEditor ();
    updateControls ();
    repaint ();
}

void PadComponent::updateControls ()
{
    const auto show = sound != nullptr && !badgesHidden;
    muteButton.setVisible (show);
    soloButton.setVisible (show);
}

void PadComponent::setBadgesHidden (bool hidden)
{
    badgesHidden = hidden;
    updateControls ();
}

void PadComponent::setSelected (bool shouldBeSelected)
{
    selected = shouldBeSelected;
    repaint ();
    if (selected)
    {
        // The focus is taken later, from the message loop, by which time the pad may be deleted or
        // hidden; the safe pointer and isShowing() cover both cases. The pad needs the focus to
        // receive keyPressed().
        juce::Component::SafePointer<PadComponent> self (this);
        juce::MessageManager::callAsync (
            [self]
            {
                if (self != nullptr && self->isShowing ())
                    self->grabKeyboardFocus ();
            });
    }
}

void PadComponent::setInsertHighlight (bool on)
{
    if (insertHighlight != on)
    {
        insertHighlight = on;
        repaint ();
    }
}

void PadComponent::mouseEnter (const juce::MouseEvent&)
{
    if (!isLearning ())
        repaint ();
}

void PadComponent::mouseExit (const juce::MouseEvent&)
{
    if (!isLearning ())
        repaint ();
}

// The order of the tests decides the meaning of a click. Learning comes first and swallows the
// click, then the context menu, which an empty pad offers too. Only a pad with a sound goes on to
// the selection signals: a click with Shift, Ctrl or Alt emits the index for list-style selecting,
// a plain one emits the pad itself.
void PadComponent::mouseDown (const juce::MouseEvent& event)
{
    dragging = false;
    if (isLearning ())
    {
        makeCurrent ();
        if (event.mods.isPopupMenu ())
            PopupMenu::show (createLearnMenu (), juce::PopupMenu::Options ().withMousePosition ());
        return;
    }
    if (event.mods.isPopupMenu ())
        return showContextMenu ();
    if (sound == nullptr)
        return;
    if (event.mods.isShiftDown () || event.mods.isCtrlDown () || event.mods.isAltDown ())
        padSelectClicked.emit (index);
    else
        padClicked.emit (this);
}

// Moves of less than 3 px from the press are ignored, so a slightly shaky click doesn't become a
// drag. The first move beyond that starts the drag image; that move and later ones report the
// position.
void PadComponent::mouseDrag (const juce::MouseEvent& event)
{
    if (isLearning () || sound == nullptr || !event.mods.isLeftButtonDown () || event.getDistanceFromDragStart () < 3)
        return;
    if (!dragging)
    {
        dragging = true;
        // Only a real pointer drag can carry the framework's drag image.
        if (juce::Desktop::getInstance ().getDraggingMouseSource (0) != nullptr && getParentComponent () != nullptr)
        {
            // As large as the pad shows on the screen, whatever the editor's scale.
            const auto scale = juce::Component::getApproximateScaleFactorForComponent (this) /
                               juce::Desktop::getInstance ().getGlobalScaleFactor ();
            startDragging ("pad", this, juce::ScaledImage (createComponentSnapshot (getLocalBounds (), true, scale)));
        }
    }
    // Listeners get the position in the parent's coordinates, where it can be compared with the
    // bounds of the neighbouring pads.
    if (auto* parent = getParentComponent ())
        dragMoved.emit (this, parent->getLocalPoint (this, event.getPosition ()));
}

// A drag can end in two ways. When the framework carries an image, dragOperationEnded() reports
// the end; otherwise this method does. Both clear the flag before emitting, so whichever comes
// first emits dragFinished and the other stays silent.
void PadComponent::mouseUp (const juce::MouseEvent&)
{
    if (dragging && !isDragAndDropActive ())
    {
        dragging = false;
        dragFinished.emit (this);
    }
}

void PadComponent::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&)
{
    if (dragging)
    {
        dragging = false;
        dragFinished.emit (this);
    }
}

void PadComponent::paint (juce::Graphics& g)
{
    const auto body = getLocalBounds ().toFloat ().reduced (2.5f);
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
    const auto now = juce::Time::getMillisecondCounterHiRes ();
    // A negative trigger time means the pad hasn't been triggered yet; the huge elapsed time then
    // puts it far past any flash.
    const auto sinceTrigger = lastTriggerTime < 0.0 ? 1.0e9 : now - lastTriggerTime;

    if (sound != nullptr)
    {
        // The frame goes down before the body, which covers all but a 2.5 px rim and lets some of
        // it through where it is translucent.
        if (flashOn)
            strip->drawFrame (g, PadComponentAnimationStrip::frameFor (sinceTrigger), getLocalBounds ().toFloat (),
                              g.getInternalContext ().getPhysicalPixelScaleFactor ());
        const auto hover = isMouseOver (true) && !isLearning ();
        g.setColour (hover ? Palette::padColour.brighter (0.2f) : Palette::padColour.withAlpha (0.7f));
        g.fillRoundedRectangle (body, 3.0f);
    }
    else
    {
        g.setColour (Palette::emptyPadColour.withAlpha (0.8f));
        g.fillRoundedRectangle (body, 3.0f);
        if (sinceTrigger < flashMilliseconds)
        {
            // Falls quickly and then levels out: opacity is 1 at the trigger, about 0.19 halfway
            // (1.75 to the power -3) and 0.064 at the end (2.5 to the power -3), where the flash
            // stops.
            const auto opacity = std::pow (1.0 + 1.5 * sinceTrigger / flashMilliseconds, -3.0);
            g.setColour (Palette::accentColour.withAlpha ((float)opacity));
            g.fillRoundedRectangle (body, 3.0f);
        }
    }

    if (selected)
    {
        g.setColour (Palette::accentColour);
        g.drawRoundedRectangle (body, 3.0f, 1.5f);
    }
    if (insertHighlight)
    {
        g.setColour (Palette::highlightColour);
        g.fillRoundedRectangle (body, 3.0f);
    }
}

void PadComponent::paintOverChildren (juce::Graphics& g) { paintOverlay (g, *this, learnOverlayArea ()); }

// Insets the overlay by 2 px on each side, and leaves a further gap at the bottom of a pad with a
// sound. The lower bound of 0 keeps a very small pad from giving a negative size.
juce::Rectangle<int> PadComponent::learnOverlayArea () const
{
    const auto gap = sound != nullptr ? learnOverlayBottomGap : 0;
    return {2, 2, juce::jmax (0, getWidth () - 4), juce::jmax (0, getHeight () - 4 - gap)};
}

void PadComponent::resized ()
{
    const auto w = getWidth ();
    const auto h = getHeight ();
    nameLabel.setBounds (5, 6, juce::jmax (0, juce::jmax (0, w - 4) - 6), juce::jmax (0, juce::jmax (0, h - 4) - 18));
    // For a pad of 80 by 60 the buttons are 11 px high at y 47 and 37 px wide. Mute covers x 3 to
    // 40 and solo starts at 41, so 1 px stays free between them; an odd width leaves 2 px.
    const auto g = juce::jmin (h, 11);
    const auto buttonWidth = juce::jmax (0, juce::jmin (w, w / 2 - 3));
    muteButton.setBounds (3, h - g - 2, buttonWidth, g);
    soloButton.setBounds (w - 2 - buttonWidth, h - g - 2, buttonWidth, g);
    if (nameEditor != nullptr)
        nameEditor->setBounds (getLocalBounds ().reduced (2));
}

bool PadComponent::keyPressed (const juce::KeyPress& key)
{
    // Outside the standalone application the key is reported as unused, so it can travel on. In
    // the standalone it counts as used even on an empty pad, where showNameEditor() opens nothing.
    if (processor.isStandaloneWrapper () && key == juce::KeyPress ('r', juce::ModifierKeys::commandModifier, 0))
    {
        showNameEditor ();
        return true;
    }
    return false;
}

// Keeps the paths that exist as files and whose extension a registered format knows, in their
// given order. That test comes first, so files of other kinds are never opened; checkReadable
// additionally opens each remaining file and drops the reader at once.
juce::StringArray PadComponent::audioFilesOf (const juce::StringArray& files, bool checkReadable) const
{
    juce::StringArray audio;
    auto& formats = processor.getFormatManager();
    for (const auto& path : files)
    {
        const juce::File file (path);
        if (!file.existsAsFile() || formats.findFormatForFileExtension (file.getFileExtension()) == nullptr)
            continue;
        // Only the header is read: a file that no format accepts would leave a broken pad.
        if (checkReadable && std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file)) == nullptr)
            continue;
        audio.add (path);
    }
    return audio;
}

// One usable file is enough to accept a mixed drag. The readers aren't opened here, which keeps
// the test cheap while the pointer moves over the pads.
bool PadComponent::isInterestedInFileDrag (const juce::StringArray& files) { return !audioFilesOf (files).isEmpty (); }

void PadComponent::fileDragEnter (const juce::StringArray& files, int, int)
{
    fileDragEntered.emit (this, audioFilesOf (files).size ());
}

void PadComponent::fileDragExit (const juce::StringArray&) { fileDragExited.emit (); }

void PadComponent::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop ends the hover as well, so the exit is signalled before the files are handed over.
    // The list passed on is the unfiltered one.
    fileDragExited.emit ();
    filesDroppedOnPad.emit (this, files);
}

// Prefers the node's location if it is a local file URL and falls back to its origin if that is
// one. An empty File means there is nothing on disk to point to, and callers compare against it.
juce::File PadComponent::sampleFile () const
{
    const auto node = getSoundNode ();
    if (!node.isValid ())
        return {};
    const auto location = node[Keys::location].toString ();
    juce::URL url (location);
    if (url.isLocalFile ())
        return url.getLocalFile ();
    const juce::URL origin (node[Keys::origin].toString ());
    return origin.isLocalFile () ? origin.getLocalFile () : juce::File ();
}

// Returns a reference to one function shared by all pads, so assigning to it replaces how files
// are revealed everywhere.
std::function<void (const juce::File&)>& PadComponent::revealFile ()
{
    static std::function<void (const juce::File&)> reveal = [] (const juce::File& file) { file.revealToUser (); };
    return reveal;
}

namespace
{
juce::ValueTree groupOf (const juce::ValueTree& node, const juce::Identifier& type);
}

std::unique_ptr<PopupMenu> PadComponent::createContextMenu ()
{
    auto menu = std::make_unique<PopupMenu> ();
    // The menu can outlive the pad, so its actions hold a safe pointer and test it before use.
    juce::Component::SafePointer<PadComponent> self (this);
    menu->addItem ("Load Sample...",
                   [self]
                   {
                       if (self != nullptr)
                           self->loadSampleRequested.emit (self.getComponent ());
                   });
    auto browse = std::make_shared<PopupMenu> ();
    const auto sample = sampleFile ();
    // Opens in the folder of the pad's present sample, or with an empty path if there is none. The
    // menu item shares ownership of the browser.
    juce::ReferenceCountedObjectPtr<DirectoryBrowser> browser (new DirectoryBrowser (
        sample != juce::File () ? sample.getParentDirectory ().getFullPathName () : juce::String (),
        processor.getKitManager ()));
    browser->sourceChosen.connect (this,
                                   [self] (SampleSource source)
                                   {
                                       if (self != nullptr)
                                           self->sampleSourceChosen.emit (self.getComponent (), source);
                                   });
    browse->add (std::make_shared<PopupMenuCustomComponentItem> (browser));
    menu->addSubMenuItem ("Browse Sample", browse);

    if (sound != nullptr)
    {
        menu->addItem ("Add Layer...",
                       [self]
                       {
                           if (self != nullptr)
                               self->addLayerRequested.emit (self.getComponent());
                       });
        menu->addItem ("Clear",
                       [self]
                       {
                           if (self == nullptr)
                               return;
                           auto node = self->getSoundNode ();
                           auto sounds = node.getParent ();
                           const auto pad = self->index;
                           auto& history = self->processor.getEditHistory ();
                           // One Edit spans both the removal and the parameter reset, so they
                           // belong to the same "Clear Pad" step. The node was looked up at the
                           // click, not when the menu was built, so a sound replaced in between is
                           // the one removed.
                           const EditHistory::Edit edit (history, juce::translate ("Clear Pad"));
                           sounds.removeChild (node, history.getUndoManager ());
                           SliceToPads::resetPadParameters (self->processor.getParameterState (), pad);
                       });
        auto rename = menu->addItem ("Rename...",
                                     [self]
                                     {
                                         if (self != nullptr)
                                             self->showNameEditor ();
                                     });
        if (processor.isStandaloneWrapper ())
            rename->setShortcutText (
                juce::KeyPress ('r', juce::ModifierKeys::commandModifier, 0).getTextDescription ());
        const auto file = sampleFile ();
        menu->addItem (
            "Show File...", [file] { revealFile () (file); }, file.existsAsFile ());
        menu->addSeparatorItem ();
        auto node = getSoundNode ();
        auto trigger = std::make_shared<PopupMenu> ();
        // The last argument says whether the pad itself is listed: the trigger menu leaves it out,
        // the choke menu includes it.
        populateGroupMenu (*trigger, groupOf (node, Keys::triggerGroup), false);
        menu->addSubMenuItem ("Trigger", trigger);
        auto choke = std::make_shared<PopupMenu> ();
        populateGroupMenu (*choke, groupOf (node, Keys::chokeGroup), true);
        menu->addSubMenuItem ("Choke", choke);
    }
    menu->addSeparatorItem ();
    auto gm = std::make_shared<PopupMenu> ();
    populateGMMenu (*gm);
    menu->addSubMenuItem ("Map General MIDI", gm);
    return menu;
}

std::unique_ptr<PopupMenu> PadComponent::createLearnMenu ()
{
    auto menu = std::make_unique<PopupMenu> ();
    auto gm = std::make_shared<PopupMenu> ();
    populateGMMenu (*gm);
    menu->addSubMenuItem ("Map General MIDI", gm);
    return menu;
}

void PadComponent::showContextMenu ()
{
    PopupMenu::show (createContextMenu (), juce::PopupMenu::Options ().withMousePosition ());
}

namespace
{
bool groupHas (const juce::ValueTree& group, int slot)
{
    for (const auto& item : group)
        if (item.hasType (Keys::item) && (int)item.getProperty (Keys::index, -1) == slot)
            return true;
    return false;
}

/** The node's group, or a new one not yet in the tree: showing a menu changes nothing. */
juce::ValueTree groupOf (const juce::ValueTree& node, const juce::Identifier& type)
{
    const auto group = node.getChildWithName (type);
    return group.isValid () ? group : juce::ValueTree (type);
}

void appendItem (juce::ValueTree group, int slot, juce::UndoManager* undo)
{
    juce::ValueTree item (Keys::item);
    // The item isn't in the tree yet, so setting its property needs no undo record; appending it
    // is the recorded change.
    item.setProperty (Keys::index, slot, nullptr);
    group.appendChild (item, undo);
}

void removeItems (juce::ValueTree group, std::function<bool (int)> shouldRemove, juce::UndoManager* undo)
{
    // Runs backwards because removing a child shifts those after it; counting up would skip one.
    for (int i = group.getNumChildren (); --i >= 0;)
    {
        const auto item = group.getChild (i);
        if (item.hasType (Keys::item) && shouldRemove ((int)item.getProperty (Keys::index, -1)))
            group.removeChild (i, undo);
    }
}
} // namespace

// Fills the menu with an "All" entry and one entry per pad that has a sound, ticked if it is in
// the group. Ticks are read while building, and each action captures its own, so a choice toggles
// what the menu showed.
void PadComponent::populateGroupMenu (PopupMenu& menu, juce::ValueTree group, bool listSelf)
{
    std::vector<std::pair<int, juce::String>> listed;
    const auto sounds = processor.getStateTree ().getChildWithName (Keys::sounds);
    for (const auto& node : sounds)
    {
        const int slot = node.getProperty (Keys::slot, -1);
        if (slot >= 0 && (listSelf || slot != index))
            listed.emplace_back (slot, node[Keys::name].toString ());
    }
    // Nodes may lie in the tree in any order; the menu lists them by slot.
    std::sort (listed.begin (), listed.end (), [] (const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<int> slots;
    for (const auto& entry : listed)
        slots.push_back (entry.first);
    // Without the emptiness test, all_of would be true for no slots and tick "All" in an empty
    // list.
    const auto allIn = !slots.empty () &&
                       std::all_of (slots.begin (), slots.end (), [&] (int slot) { return groupHas (group, slot); });
    const auto self = index;
    // A group made for the menu joins the pad's node on the first change.
    const auto owner = getSoundNode ();
    auto* history = &processor.getEditHistory ();
    const auto stepName =
        juce::translate (group.hasType (Keys::triggerGroup) ? "Change Trigger Group" : "Change Choke Group");
    // Each choice is one step of the edit history.
    const auto attach = [owner, group, history]
    {
        // The copied handles refer to the same nodes, so the group can be appended from here. A
        // group that already has a parent is left where it is, which makes repeated calls
        // harmless.
        if (!group.getParent ().isValid () && owner.isValid ())
            juce::ValueTree (owner).appendChild (group, history->getUndoManager ());
    };
    menu.addItem (
        "All",
        [group, slots, allIn, self, attach, history, stepName]
        {
            const EditHistory::Edit edit (*history, stepName);
            auto* undo = history->getUndoManager ();
            attach ();
            // With slots 0, 2 and 5 listed on pad 2 and all of them in the group, this removes 0
            // and 5 and keeps the pad's own item. If only 0 is in, it appends 2 and 5 without
            // duplicating 0.
            if (allIn)
                removeItems (
                    group, [self] (int slot) { return slot != self; }, undo);
            else
                for (auto slot : slots)
                    if (!groupHas (group, slot))
                        appendItem (group, slot, undo);
        },
        true, allIn);
    menu.addSeparatorItem ();
    for (const auto& [slot, name] : listed)
    {
        const auto ticked = groupHas (group, slot);
        const auto s = slot;
        // Slots count from 0 but are shown from 1, so slot 0 reads "1: " and its name.
        menu.addItem (
            juce::String (slot + 1) + ": " + name,
            [group, s, ticked, attach, history, stepName]
            {
                const EditHistory::Edit edit (*history, stepName);
                attach ();
                if (ticked)
                    removeItems (
                        group, [s] (int other) { return other == s; }, history->getUndoManager ());
                else
                    appendItem (group, s, history->getUndoManager ());
            },
            true, ticked);
    }
}

// Offers notes 35 to 83 for this pad. A note held by another pad is disabled, the pad's own is
// ticked, and choosing that one again removes the mapping.
void PadComponent::populateGMMenu (PopupMenu& menu)
{
    auto state = processor.getStateTree ();
    const auto self = index;
    for (int note = 35; note <= 83; ++note)
    {
        // Looks the nodes up without creating them, so opening the menu leaves the tree unchanged.
        // If either is absent, the loop finds no items and the note counts as free.
        auto map = state.getChildWithName (Keys::generalMidiMapping).getChildWithName (Keys::triggerMap);
        int mappedPad = -1;
        for (const auto& item : map)
            if ((int)item.getProperty (Keys::midiNote, -1) == note)
                mappedPad = item.getProperty (Keys::slot, -1);
        const auto label =
            juce::String (note) + ": " + generalMidiDrumName (note) + " (" + noteNameForHost (note) + ")";
        menu.addItem (
            label,
            [state, self, note, history = &processor.getEditHistory ()] () mutable
            {
                const EditHistory::Edit edit (*history, juce::translate ("Map General MIDI"));
                auto* undo = history->getUndoManager ();
                auto map = state.getOrCreateChildWithName (Keys::generalMidiMapping, undo)
                               .getOrCreateChildWithName (Keys::triggerMap, undo);
                // All of the pad's mappings go first, so it ends with one note at most. A pad on
                // 36 given 38 loses 36 and gains 38; given 36 again, removedNote equals note and
                // nothing is added. The initial -1 matches no offered note.
                int removedNote = -1;
                for (int i = map.getNumChildren (); --i >= 0;)
                    if ((int)map.getChild (i).getProperty (Keys::slot, -1) == self)
                    {
                        removedNote = map.getChild (i).getProperty (Keys::midiNote, -1);
                        map.removeChild (i, undo);
                    }
                if (removedNote != note)
                {
                    juce::ValueTree item (Keys::item);
                    item.setProperty (Keys::midiNote, note, nullptr);
                    item.setProperty (Keys::slot, self, nullptr);
                    map.appendChild (item, undo);
                }
            },
            mappedPad < 0 || mappedPad == self, mappedPad == self);
    }
}

void PadComponent::showNameEditor ()
{
    auto node = getSoundNode ();
    if (sound == nullptr || !node.isValid ())
        return;
    nameEditor = std::make_unique<juce::TextEditor> ();
    nameEditor->setFont (juce::Font (juce::Font ().getHeight () - 2.0f));
    // The node and its old name are kept for closeNameEditor(), because from here on typing writes
    // straight into the name property, with no undo manager.
    renamedNode = node;
    nameBeforeRenaming = node[Keys::name];
    nameEditor->getTextValue ().referTo (node.getPropertyAsValue (Keys::name, nullptr));
    // All three ways of finishing run the same code, which keeps the name as typed.
    nameEditor->onReturnKey = [this] { closeNameEditor (); };
    nameEditor->onEscapeKey = [this] { closeNameEditor (); };
    nameEditor->onFocusLost = [this] { closeNameEditor (); };
    addAndMakeVisible (*nameEditor);
    // Gives the new editor its bounds, which resized() sets only while one exists.
    resized ();
    nameEditor->selectAll ();
    if (isShowing ())
        nameEditor->grabKeyboardFocus ();
}

void PadComponent::closeNameEditor ()
{
    if (nameEditor == nullptr)
        return;
    // The name followed the typing; the history keeps the whole rename as one step.
    if (renamedNode.isValid ())
    {
        auto& history = processor.getEditHistory ();
        const EditHistory::Edit edit (history, juce::translate ("Rename Pad"));
        // The property already holds the new name, so the history is handed the old one to go back
        // to.
        history.recordPropertyChange (renamedNode, Keys::name, nameBeforeRenaming);
    }
    renamedNode = {};
    // Closing may come from the editor's own callbacks: let them return first.
    auto* editor = nameEditor.release ();
    // Hiding may cost the editor its focus and so lead back into this method; the pointer has been
    // released by then, and that call returns at the top. The posted function now owns the editor
    // and deletes it.
    editor->setVisible (false);
    juce::MessageManager::callAsync ([editor] { delete editor; });
}

} // namespace korvel
