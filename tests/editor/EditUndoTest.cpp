// Undo and redo of the editor's edits: each kind of edit taken back and done again through
// the processor's edit history, the menu items and keys that reach it, its limit, and when
// it is forgotten.

#include "analysis/SliceHints.h"
#include "editor/EditorFixture.h"
#include "editor/PopupMenu.h"
#include "engine/SampledSound.h"
#include "kit/EditHistory.h"
#include "kit/Keys.h"
#include "kit/MappingPresets.h"
#include "kit/ParameterIds.h"
#include "overview/OverviewSampleViewer.h"
#include "support/AudioFixtures.h"
#include "support/ComponentEvents.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace korvel
{
namespace
{

/** An editor whose pads 1 to 3 hold loaded samples, put there as a kit load would (not
    through the history). */
struct UndoFixture : test::EditorFixture
{
    // Fills slots 0 to 2 with "pad0" to "pad2" and leaves the others empty, which the tests use as
    // free targets. The editor gets a real size because the drag tests derive their positions from
    // the pads' bounds. Waiting at the end matters: a load writes into its node, and one that
    // finished later would change the state between two snapshots.
    UndoFixture()
    {
        // The temporary file object only supplies a path; the directory has to exist before
        // addSound() writes samples into it.
        folder.createDirectory();
        editor->setBounds (0, 0, 920, 350);
        for (int slot : {0, 1, 2})
            addSound (slot, "pad" + juce::String (slot));
        settle();
    }

    // The modifiers are a static of JUCE and outlive the fixture. Clearing them keeps a button or
    // key set in one test from reaching the next.
    ~UndoFixture() { juce::ModifierKeys::currentModifiers = {}; }

    PadRow& row() { return editor->getPadRow(); }
    PadComponent& pad (int index) { return *row().getPad (index); }
    juce::ValueTree state() { return processor->getStateTree(); }
    juce::ValueTree sounds() { return state().getChildWithName (Keys::sounds); }
    EditHistory& history() { return processor->getEditHistory(); }
    // The result is dereferenced unchecked, so the id has to exist, in the form "1:volume" with
    // the pad index in front.
    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        return *processor->getParameterState().getParameter (id);
    }

    // Writes a file once per name and returns the same one afterwards, so the frame count matters
    // only on the first call. The default 4410 frames last a tenth of a second.
    juce::File sample (const juce::String& name, int frames = 4410)
    {
        auto file = folder.getChildFile (name + ".wav");
        if (!file.existsAsFile())
            test::writeAudioFile (file, test::makeDecayingSine (1, frames, 44100.0), 44100.0, 16);
        return file;
    }

    // Passing nullptr as undo manager keeps these changes out of the history. The node is complete
    // before it is appended, so a listener that reacts to the new child finds slot, name and
    // location in place.
    void addSound (int slot, const juce::String& name)
    {
        juce::ValueTree node (Keys::sound);
        node.setProperty (Keys::slot, slot, nullptr);
        node.setProperty (Keys::name, name, nullptr);
        node.setProperty (Keys::location, juce::URL (sample (name)).toString (false), nullptr);
        sounds().appendChild (node, nullptr);
    }

    /** Runs the message loop until every sample load started has reached its pad and
        every pad with a node plays a sound of it whose load has completed (and written what
        it found into the node). */
    void settle()
    {
        // On a timeout the ASSERT records the failure but returns from settle() only; the calling
        // test continues.
        ASSERT_TRUE (test::runMessageLoopUntil (
            [&]
            {
                // Asks for all 16 pads, including those without a node, since a load may be under
                // way for a pad that the loop over the nodes would not reach.
                for (int pad = 0; pad < 16; ++pad)
                    if (processor->getPadSampleLoader().isLoading (pad))
                        return false;
                for (const auto& node : sounds())
                {
                    auto sound = processor->getVoiceDispatcher().soundAt ((int)node[Keys::slot]);
                    // Comparing value trees compares identity, not content. A sound made for an
                    // earlier node in the same slot therefore does not count, even if both nodes
                    // look alike, as they can after an undo.
                    if (sound == nullptr || !sound->isLoadCompleted() || sound->getTree() != node)
                        return false;
                }
                return true;
            }));
    }

    /** What an edit may change: the pads, the mappings and every parameter's value. A node's
        properties are listed sorted: their order means nothing. */
    juce::String snapshot()
    {
        // Everything goes into one text, so two states are equal exactly when their texts are, and
        // a failed comparison shows the differing lines.
        juce::String text;
        for (const auto& key : {Keys::sounds, Keys::mapping, Keys::generalMidiMapping})
            describe (state().getChildWithName (key), 0, text);
        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                text << ranged->paramID << "=" << ranged->getValue() << "\n";
        return text;
    }

    // Writes one line per node, indented by depth, then its children. Only properties are sorted;
    // children keep their order, so an undo that put a pad's node back at another position would
    // show as a difference.
    static void describe (const juce::ValueTree& node, int depth, juce::String& text)
    {
        juce::StringArray properties;
        for (int i = 0; i < node.getNumProperties(); ++i)
            properties.add (node.getPropertyName (i).toString() + "=" + node[node.getPropertyName (i)].toString());
        properties.sort (false);
        text << juce::String::repeatedString ("  ", depth) << node.getType().toString() << " "
             << properties.joinIntoString (" ") << "\n";
        for (const auto& child : node)
            describe (child, depth + 1, text);
    }

    // Looks up a row by its full text and passes its id to the menu, as a click would. Rows in
    // sub-menus are named with their path, as in "Audio Output > 16 Channel Output (One Channel
    // per Pad)".
    void choose (PopupMenu& menu, const juce::String& text)
    {
        const auto rows = test::menuRows (menu);
        const auto* row = test::findRow (rows, text);
        // The row is dereferenced next. The message lists the rows there are, which helps when a
        // menu text has changed.
        ASSERT_NE (row, nullptr) << text << " in " << test::rowTexts (rows);
        menu.handleResult (row->id);
    }

    /** A control's gesture, as a knob drag sends it; the loop then runs on, as it does
        between two drags. */
    void gesture (const juce::String& id, std::initializer_list<float> values)
    {
        // Values are normalised, from 0 to 1. All values between begin and end belong to one
        // gesture and have to become one step: {0.5, 0.4, 0.3} is undone straight to the value
        // before 0.5.
        auto& p = parameter (id);
        p.beginChangeGesture();
        for (auto v : values)
            p.setValueNotifyingHost (v);
        p.endChangeGesture();
        test::runMessageLoopFor (1);
    }

    // Has to stay above folder, whose initialiser reads it: members are initialised in the order
    // of declaration.
    juce::TemporaryFile temp;
    juce::File folder = temp.getFile();
};

// Gives a drop position in the row's coordinates, halfway down a pad's cell. A negative offset
// means the middle of the cell. The distinction decides the edit: dropping 2 pixels from the left
// edge moves a pad, dropping on the middle swaps or copies.
juce::Point<int> inRow (PadRow& row, int pad, int xOffsetFromLeft)
{
    const auto cell = row.getPad (pad)->getBounds();
    return {cell.getX() + (xOffsetFromLeft < 0 ? cell.getWidth() / 2 : xOffsetFromLeft), cell.getCentreY()};
}

// Plays a drag as one move and a drop, without mouse events. Target and copy flag are passed only
// with the move, so the row has to remember them until padDragFinished().
void dragPad (PadRow& row, int from, juce::Point<int> to, bool copy)
{
    row.padDragMoved (row.getPad (from), to, copy);
    row.padDragFinished (row.getPad (from));
}

// The caller owns the viewer although the editor shows it as a child. It has to be destroyed
// before the fixture, which holds when it is a local variable of an edit.
std::unique_ptr<OverviewSampleViewer> viewerOf (UndoFixture& f, int pad)
{
    // In the editor, as the parameter panel holds it: slicing goes through the pad row.
    auto viewer = std::make_unique<OverviewSampleViewer> (*f.processor);
    f.editor->addAndMakeVisible (*viewer);
    // The trim case counts on this width: its mouse positions, 100 to 250, lie inside the 408
    // pixels.
    viewer->setSize (408, 100);
    viewer->setSound (f.processor->getVoiceDispatcher().soundAt (pad));
    return viewer;
}

//==============================================================================
TEST (EditUndo, EveryKindOfEditIsTakenBackAndDoneAgainAsOneStep)
{
    struct Case
    {
        // The exact name the history has to give the step, compared for undo and for redo.
        const char* step;
        // Performs the edit on a fresh fixture. It may return while loads are still running, as
        // the loop below waits for them.
        std::function<void (UndoFixture&)> edit;
    };
    const Case cases[] = {
        {"Load Sample",
         [] (UndoFixture& f) { f.row().loadSample (f.pad (1), SampleSource (f.sample ("snare")), "snare", false); }},
        {"Load Samples",
         [] (UndoFixture& f) {
             // Two files dropped on one pad start two loads, which still have to count as a single
             // step.
             f.pad (2).filesDropped ({f.sample ("hat").getFullPathName(), f.sample ("tom").getFullPathName()}, 1, 1);
         }},
        {"Clear Pad", [] (UndoFixture& f) { f.choose (*f.pad (1).createContextMenu(), "Clear"); }},
        {"Rename Pad",
         [] (UndoFixture& f)
         {
             // Two text changes before Return stand for typing; only the confirmed name may become
             // a step.
             f.pad (0).showNameEditor();
             auto* name = f.pad (0).getNameEditor();
             name->setText ("Deep", true);
             name->setText ("Deep Kick", true);
             name->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
             // The name editor goes away through the message loop, so the name pointer must not be
             // used from here on.
             EXPECT_TRUE (test::runMessageLoopUntil ([&] { return f.pad (0).getNameEditor() == nullptr; }));
         }},
        {"Trim Sample",
         [] (UndoFixture& f)
         {
             // A press and drag on the waveform: several trims written, one step.
             auto viewer = viewerOf (f, 0);
             const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
             viewer->mouseDown (test::mouseEventOn (*viewer, {100.0f, 50.0f}, down));
             for (float x : {150.0f, 200.0f, 250.0f})
                 viewer->mouseDrag (test::mouseEventOn (*viewer, {x, 50.0f}, down));
             // The release carries no button modifier, as the button is no longer down. It ends
             // the drag, so the three moves before it form one step.
             viewer->mouseUp (test::mouseEventOn (*viewer, {250.0f, 50.0f}));
         }},
        {"Reverse Sample",
         [] (UndoFixture& f)
         {
             auto viewer = viewerOf (f, 0);
             f.choose (*viewer->createContextMenu(), "Reverse Sample");
         }},
        {"Slice Sample",
         [] (UndoFixture& f)
         {
             // The slice points are attached by hand, so the case does not depend on what the
             // analysis finds or when. A length of 4410 gives starts at 0, 1470 and 2940, that is
             // three slices.
             auto sound = f.processor->getVoiceDispatcher().soundAt (0);
             const auto length = (int)sound->getLengthInSamples();
             const auto hints = std::make_shared<SliceHints> (std::vector<int>{0, length / 3, 2 * length / 3}, length);
             sound->attachSliceHints (hints);
             auto viewer = viewerOf (f, 0);
             f.choose (*viewer->createContextMenu(), "Slice to Pads");
         }},
        {"Move Pad", [] (UndoFixture& f) { dragPad (f.row(), 0, inRow (f.row(), 2, 2), false); }},
        {"Swap Pads", [] (UndoFixture& f) { dragPad (f.row(), 0, inRow (f.row(), 5, -1), false); }},
        {"Copy Pad", [] (UndoFixture& f) { dragPad (f.row(), 0, inRow (f.row(), 2, -1), true); }},
        {"Change Trigger Group",
         [] (UndoFixture& f)
         {
             // Trigger and choke groups share one menu builder: the node passed in and the last
             // argument, false here and true for choke, select the kind.
             PopupMenu menu;
             f.pad (0).populateGroupMenu (
                 menu, f.pad (0).getSoundNode().getOrCreateChildWithName (Keys::triggerGroup, nullptr), false);
             f.choose (menu, "All");
         }},
        {"Change Choke Group",
         [] (UndoFixture& f)
         {
             PopupMenu menu;
             f.pad (0).populateGroupMenu (
                 menu, f.pad (0).getSoundNode().getOrCreateChildWithName (Keys::chokeGroup, nullptr), true);
             // The text counts pads from one, so "2: pad1" is the pad in slot 1.
             f.choose (menu, "2: pad1");
         }},
        {"Map General MIDI",
         [] (UndoFixture& f)
         {
             PopupMenu menu;
             f.pad (1).populateGMMenu (menu);
             // Takes the fourth row whatever it says, so the case does not depend on the wording
             // of the menu.
             f.choose (menu, test::menuRows (menu)[3].text);
         }},
        {"Choose Mapping Preset",
         [] (UndoFixture& f) { f.editor->applyMappingPreset (MappingPresets::createWhiteKeysMapping(), "whiteKeys"); }},
        {"Learn MIDI Assignment",
         [] (UndoFixture& f)
         {
             // The order matters: learning is switched on, a pad is made current to receive the
             // assignment, the event arrives, and learning is switched off. The event goes
             // straight to the editor's dispatcher in place of MIDI input.
             f.editor->toggleMidiLearn();
             f.pad (1).makeCurrent();
             f.editor->getDispatcher()->handleEvent ({Keys::triggerMap, -1, 40, -1});
             f.editor->toggleMidiLearn();
         }},
        {"Change Audio Output",
         [] (UndoFixture& f) {
             f.choose (*f.editor->createHamburgerMenu (false),
                       "Audio Output > 16 Channel Output (One Channel per Pad)");
         }},
        {"Change Volume",
         [] (UndoFixture& f) {
             // Three values in one gesture, to show that the history does not store one step per
             // value.
             f.gesture ("1:volume", {0.5f, 0.4f, 0.3f});
         }},
        {"Change Mute", [] (UndoFixture& f) { f.gesture ("2:mute", {1.0f}); }},
    };

    for (const auto& c : cases)
    {
        // A new fixture has an empty history. That is why canUndo() being false after a single
        // undo proves that the edit was one step.
        UndoFixture f;
        const auto before = f.snapshot();
        c.edit (f);
        // A load adds to its node when it completes, so the state is complete only after settling.
        // The same holds after undo and redo, which can start loads again.
        f.settle();
        const auto after = f.snapshot();
        // Without this check an edit that did nothing would pass the undo comparison below, as
        // both snapshots would be equal anyway.
        ASSERT_NE (after, before) << c.step << ": the edit changed nothing";
        EXPECT_EQ (f.history().getUndoName(), c.step);

        ASSERT_TRUE (f.history().undo()) << c.step;
        f.settle();
        EXPECT_EQ (f.snapshot(), before) << c.step << ": undo";
        EXPECT_FALSE (f.history().canUndo()) << c.step << ": one step";
        EXPECT_EQ (f.history().getRedoName(), c.step);

        ASSERT_TRUE (f.history().redo()) << c.step;
        f.settle();
        // Redo has to restore the full state, including what the first load wrote into the nodes,
        // and not just the edited value.
        EXPECT_EQ (f.snapshot(), after) << c.step << ": redo";
        EXPECT_FALSE (f.history().canRedo()) << c.step;
    }
}

TEST (EditUndo, MenuItemsNameTheStepAndPerformIt)
{
    UndoFixture f;
    // Builds a new menu on each call, since the item's text and enabled state depend on the
    // history at that moment. It searches by prefix because the name of the step follows "Undo" or
    // "Redo".
    auto rowOf = [&] (const juce::String& prefix)
    {
        for (const auto& row : test::menuRows (*f.editor->createHamburgerMenu (false)))
            if (row.text.startsWith (prefix))
                return row;
        return test::MenuRow{"(none)", false, false, {}, 0};
    };

    EXPECT_EQ (rowOf ("Undo").text, "Undo");
    EXPECT_FALSE (rowOf ("Undo").enabled);
    EXPECT_FALSE (rowOf ("Redo").enabled);

    // Slot 4 is empty in the fixture, so undoing this load has to remove the whole node, as
    // checked below.
    f.row().loadSample (f.pad (4), SampleSource (f.sample ("snare")), "snare", false);
    f.settle();
    EXPECT_EQ (rowOf ("Undo").text, "Undo Load Sample");
    EXPECT_TRUE (rowOf ("Undo").enabled);

    // The menu's item is the command, which the command manager hands to the editor.
    ASSERT_TRUE (f.processor->getCommandManager().invokeDirectly (rowOf ("Undo").id, false));
    // The command was invoked with false for asynchronous, so the undo has already happened and no
    // message loop is needed.
    EXPECT_FALSE (f.history().canUndo());
    EXPECT_FALSE (f.sounds().getChildWithProperty (Keys::slot, 4).isValid());
    EXPECT_EQ (rowOf ("Redo").text, "Redo Load Sample");
    EXPECT_FALSE (rowOf ("Undo").enabled);
}

TEST (EditUndo, KeepsAtLeastAHundredSteps)
{
    UndoFixture f;
    // The parameter's own value is checked at the end, to show that the undone steps were the
    // newest ones and took effect.
    auto& volume = f.parameter ("0:volume");
    // Each gesture sets a different value, from 1/200 to 150/200, so the value tells which step
    // the history stands at.
    for (int i = 1; i <= 150; ++i)
        f.gesture ("0:volume", {(float)i / 200.0f});

    int undone = 0;
    // The count is tested before undo() is called, so exactly 100 steps are taken at most, and a
    // history that keeps more passes as well.
    while (undone < 100 && f.history().undo())
        ++undone;
    EXPECT_EQ (undone, 100);
    // 150 steps less 100 leaves the value of gesture 50, which is 50/200 = 0.25.
    EXPECT_FLOAT_EQ (volume.getValue(), 50.0f / 200.0f);
}

TEST (EditUndo, HistoryIsForgottenWhenAKitLoadsOrAStateIsRestored)
{
    struct Case
    {
        const char* name;
        // Replaces the whole state. The block holds the state from before the edits; only the host
        // case uses it.
        std::function<void (UndoFixture&, const juce::MemoryBlock& state)> replace;
    };
    const Case cases[] = {
        {"host state restored", [] (UndoFixture& f, const juce::MemoryBlock& saved)
         { f.processor->setStateInformation (saved.getData(), (int)saved.getSize()); }},
        {"kit loaded",
         [] (UndoFixture& f, const juce::MemoryBlock&)
         {
             // The smallest document for this purpose: a kit with an empty list of sounds, so the
             // load brings no samples of its own to wait for.
             juce::ValueTree kit (Keys::kit);
             kit.appendChild (juce::ValueTree (Keys::sounds), nullptr);
             juce::ValueTree document (Keys::korvel, {{Keys::version, 5}});
             document.appendChild (kit, nullptr);
             EXPECT_TRUE (f.processor->loadKitState (document, nullptr));
         }},
    };
    for (const auto& c : cases)
    {
        UndoFixture f;
        juce::MemoryBlock saved;
        // Saved before the edits, so restoring it really changes the state back.
        f.processor->getStateInformation (saved);
        f.gesture ("0:volume", {0.1f});
        f.row().loadSample (f.pad (4), SampleSource (f.sample ("snare")), "snare", false);
        f.settle();
        // Of the two edits the load is undone and the gesture kept, so there is one step in each
        // direction. Otherwise an empty redo list below would prove nothing.
        f.history().undo();
        ASSERT_TRUE (f.history().canUndo() && f.history().canRedo()) << c.name;

        c.replace (f, saved);
        EXPECT_FALSE (f.history().canUndo()) << c.name;
        EXPECT_FALSE (f.history().canRedo()) << c.name;
    }
}

TEST (EditUndo, EditedMarkFollowsTheHistoryBackToTheSavedState)
{
    UndoFixture f;
    auto& tracker = f.processor->getChangeTracker();
    // Reads the kit selector anew on each call, so later checks see its current text.
    auto title = [&] { return f.editor->getKitSelector().getText(); };
    // Gives the test a known start, whatever filling the pads did to the tracker.
    tracker.setChanged (false);
    const auto clean = title();
    EXPECT_FALSE (clean.contains ("Edited"));

    // Two steps of different kinds, a parameter change and a sample load, so the mark is followed
    // across both.
    f.gesture ("0:volume", {0.3f});
    f.row().loadSample (f.pad (4), SampleSource (f.sample ("snare")), "snare", false);
    f.settle();
    EXPECT_TRUE (tracker.hasUnsavedChanges());

    // As a save does: the kit counts as unchanged at the newest step.
    tracker.setChanged (false);
    struct Step
    {
        const char* what;
        // A pointer to member, so that undo and redo can stand in the same table and be called by
        // one loop.
        bool (EditHistory::*action)();
        bool edited;
    };
    // With the saved state at step 2, the walk goes to 1, 0, 1, 2 and 1. Only the arrival at 2 may
    // clear the mark, and leaving it again has to set it.
    const Step steps[] = {{"undo the load", &EditHistory::undo, true},
                          {"undo the gesture", &EditHistory::undo, true},
                          {"redo the gesture", &EditHistory::redo, true},
                          {"redo the load: the saved state", &EditHistory::redo, false},
                          {"undo again", &EditHistory::undo, true}};
    for (const auto& step : steps)
    {
        ASSERT_TRUE ((f.history().*step.action)()) << step.what;
        f.settle();
        // Gives the tracker and the title time to follow the history before both are read.
        test::runMessageLoopFor (100);
        EXPECT_EQ (tracker.hasUnsavedChanges(), step.edited) << step.what;
        EXPECT_EQ (title().contains ("Edited"), step.edited) << step.what;
    }

    // A kit that was never saved: back at the start of the history is the loaded state.
    UndoFixture g;
    // Here the unchanged state is the start of an empty history, so undoing the only step has to
    // lead back to it.
    g.processor->getChangeTracker().setChanged (false);
    g.gesture ("3:volume", {0.3f});
    ASSERT_TRUE (g.history().undo());
    test::runMessageLoopFor (100);
    EXPECT_FALSE (g.processor->getChangeTracker().hasUnsavedChanges());
}

TEST (EditUndo, ReorderNoticeUndoTakesTheStepBackInTheHistory)
{
    UndoFixture f;
    // Marks pad 0 as already played, the pad the notice's badge is expected on. The change is made
    // with nullptr, so the swap stays the newest step.
    f.sounds().getChildWithProperty (Keys::slot, 0).setProperty (Keys::wasTriggered, true, nullptr);
    dragPad (f.row(), 0, inRow (f.row(), 5, -1), false);
    // The pointer is used only until the notice closes; later checks ask the row again.
    auto* alert = f.row().getReorderAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (f.history().getUndoName(), "Swap Pads");

    f.row().getAlertButton (alert)->triggerClick();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return f.row().getReorderAlert() == nullptr; }));
    // The node is found by its name, because the slot is what the swap changes.
    EXPECT_EQ (f.sounds().getChildWithProperty (Keys::name, "pad0")[Keys::slot], juce::var (0));
    EXPECT_EQ (f.history().getRedoName(), "Swap Pads");
    // Done again, the swap says again what it changed, with the badge on the played pad.
    auto noticeBack = [&] (int badgeCell)
    {
        // An EXPECT, so that the wait is reported but the checks go on; the ASSERT further down
        // stops before the badges are read.
        EXPECT_TRUE (test::runMessageLoopUntil ([&] { return f.row().getReorderAlert() != nullptr; }));
        // Runs the loop a little longer on purpose: a close still pending from the undo would
        // remove the new notice in this time, and the next line would notice it.
        test::runMessageLoopFor (50);
        ASSERT_NE (f.row().getReorderAlert(), nullptr) << "a late close of the taken-back notice";
        // The size is asserted first, as the next lines read the first badge.
        ASSERT_EQ (f.row().getBadges().size(), 1u);
        EXPECT_EQ (f.row().getBadges()[0]->cell, badgeCell);
        EXPECT_TRUE (f.row().getBadges()[0]->isVisible());
    };
    ASSERT_TRUE (f.history().redo());
    // The swap has been done again, so "pad0" is back in slot 5 and the badge has to be there too.
    EXPECT_EQ (f.sounds().getChildWithProperty (Keys::name, "pad0")[Keys::slot], juce::var (5));
    noticeBack (5);

    // Swapped again and taken back through the history: the notice goes with the swap, and
    // comes back with it, also when the redo follows before the notice has closed.
    dragPad (f.row(), 5, inRow (f.row(), 0, -1), false);
    // The drag went from 5 back to 0. From here "pad0" is in slot 0 after the swap or its redo,
    // and in slot 5 after its undo.
    ASSERT_NE (f.row().getReorderAlert(), nullptr);
    ASSERT_TRUE (f.history().undo());
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return f.row().getReorderAlert() == nullptr; }));
    EXPECT_EQ (f.sounds().getChildWithProperty (Keys::name, "pad0")[Keys::slot], juce::var (5));
    ASSERT_TRUE (f.history().redo());
    EXPECT_EQ (f.sounds().getChildWithProperty (Keys::name, "pad0")[Keys::slot], juce::var (0));
    noticeBack (0);

    // No message loop runs between these two calls, so the closing of the old notice may still be
    // pending when the redo asks for it again. The notice has to survive that.
    ASSERT_TRUE (f.history().undo());
    ASSERT_TRUE (f.history().redo());
    noticeBack (0);
    // Saved for viewing only; its content is not compared with anything.
    const auto snapshot = f.editor->createComponentSnapshot (f.editor->getLocalBounds());
    test::saveArtefact (snapshot, "reorder-notice-after-redo");
}

} // namespace
} // namespace korvel
