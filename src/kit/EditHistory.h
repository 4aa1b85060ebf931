#pragma once

#include "common/Object.h"
#include "common/Signal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <vector>

namespace korvel
{

class UnsavedChangesListener;

/** The undo history of the user's edits of the kit. Edits of the state tree pass the
    history's undo manager inside an `Edit` scope, which makes them one named step;
    parameter gestures (begin, values, end) from the editor's controls become one step each,
    or join the step of the edit they happen in. Undo and redo change only the tree and the
    parameters, which the engine follows. Message thread. */
class EditHistory : public Object, private juce::AudioProcessorListener, private juce::AsyncUpdater
{
public:
    /** Steps kept at least, however large they are. */
    static constexpr int minimumSteps = 100;

    EditHistory (juce::AudioProcessorValueTreeState&, UnsavedChangesListener&);
    ~EditHistory() override;

    juce::String getClassName() const override { return "EditHistory"; }

    /** Makes the tree edits and parameter gestures made while it lives one step named
        `name`. Scopes may nest: the outermost one names the step. */
    class Edit
    {
    public:
        Edit (EditHistory&, const juce::String& name);
        ~Edit();

    private:
        EditHistory& history;
        JUCE_DECLARE_NON_COPYABLE (Edit)
    };

    /** The undo manager to pass to tree edits inside an `Edit`. */
    juce::UndoManager* getUndoManager() noexcept { return &undoManager; }

    /** Records the change of a property that was already written without the undo manager
        (a name typed live, a flag set during a drag) as part of the current edit (inside an
        `Edit`): nothing when the value equals `before`. */
    void recordPropertyChange (juce::ValueTree node, const juce::Identifier& property, const juce::var& before);

    /** Adds an action to the current edit (inside an `Edit`); its first `perform` is the
        edit itself. */
    void recordDone (std::unique_ptr<juce::UndoableAction>);

    bool canUndo() const { return undoManager.canUndo(); }
    bool canRedo() const { return undoManager.canRedo(); }
    /** The name of the step undo or redo would take back or do again; empty when none. */
    juce::String getUndoName() const { return undoManager.getUndoDescription(); }
    juce::String getRedoName() const { return undoManager.getRedoDescription(); }
    bool undo();
    bool redo();
    /** Forgets every step (a kit was loaded or a state restored). */
    void clear();

    /** Identifies the newest step not undone; 0 when there is none. */
    int currentStep() const noexcept { return applied.empty() ? 0 : applied.back(); }

    /** Emitted when steps were added, undone, redone or forgotten. */
    Signal<> changed;

private:
    class ParameterChange;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void handleAsyncUpdate() override;

    juce::RangedAudioParameter* parameterAt (int index) const;
    /** Starts a step of its own for gestures made outside any edit. */
    void beginStep (const juce::String& name);
    /** Counts the step begun last once it holds an action. */
    void noteStepIfNew();
    void closeGestureStep();
    /** Marks the kit unchanged when the history is back where it was last saved or loaded. */
    void followSavedState();

    juce::AudioProcessorValueTreeState& parameters;
    UnsavedChangesListener& tracker;
    juce::UndoManager undoManager{200000, minimumSteps};
    int editDepth = 0;
    /** Set while the history itself changes the tree or the parameters. */
    bool replaying = false;
    bool gestureStepOpen = false;
    bool stepCounted = false;
    std::map<int, float> gestureStarts;
    std::vector<int> applied, undone;
    int nextStepId = 1;
    /** The step the kit was last saved or loaded at; -1 when no step is. */
    int savedStep = 0;

    /** Marks the kit unchanged after an undo or redo back to the saved step, once what the
        engine writes in answer has been written. */
    struct SavedStateCheck : juce::AsyncUpdater
    {
        explicit SavedStateCheck (EditHistory& h)
            : history (h)
        {
        }
        void handleAsyncUpdate() override;
        EditHistory& history;
    } savedStateCheck{*this};
};

} // namespace korvel
