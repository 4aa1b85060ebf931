#include "kit/EditHistory.h"
#include "kit/UnsavedChangesListener.h"

namespace korvel
{

/** A parameter's value before and after a gesture; doing it again or taking it back sets
    the value as one gesture of the history's own. */
class EditHistory::ParameterChange : public juce::UndoableAction
{
public:
    ParameterChange (EditHistory& h, juce::RangedAudioParameter& p, float from, float to)
        : history (h)
        , parameter (p)
        , before (from)
        , after (to)
    {
    }

    bool perform() override
    {
        // The first perform only files the gesture, which has already set the value.
        if (std::exchange (firstPerform, false))
            return true;
        return set (after);
    }

    bool undo() override { return set (before); }
    int getSizeInUnits() override { return (int)sizeof (*this); }

private:
    bool set (float value)
    {
        const juce::ScopedValueSetter<bool> replaying (history.replaying, true);
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (value);
        parameter.endChangeGesture();
        return true;
    }

    EditHistory& history;
    juce::RangedAudioParameter& parameter;
    const float before, after;
    bool firstPerform = true;
};

//==============================================================================
EditHistory::Edit::Edit (EditHistory& h, const juce::String& name)
    : history (h)
{
    if (history.editDepth++ == 0)
        history.beginStep (name);
}

EditHistory::Edit::~Edit()
{
    if (--history.editDepth == 0)
    {
        history.noteStepIfNew();
        // Tree writes that pass the undo manager later must not join this step.
        history.undoManager.beginNewTransaction();
    }
}

//==============================================================================
EditHistory::EditHistory (juce::AudioProcessorValueTreeState& p, UnsavedChangesListener& t)
    : parameters (p)
    , tracker (t)
{
    parameters.processor.addListener (this);
    tracker.unsavedChanged.connect (this,
                                    [this] (bool edited)
                                    {
                                        if (!edited)
                                            savedStep = currentStep();
                                    });
}

EditHistory::~EditHistory()
{
    savedStateCheck.cancelPendingUpdate();
    cancelPendingUpdate();
    parameters.processor.removeListener (this);
}

juce::RangedAudioParameter* EditHistory::parameterAt (int index) const
{
    return dynamic_cast<juce::RangedAudioParameter*> (parameters.processor.getParameters()[index]);
}

void EditHistory::beginStep (const juce::String& name)
{
    closeGestureStep();
    undoManager.beginNewTransaction (name);
    stepCounted = false;
}

void EditHistory::noteStepIfNew()
{
    if (stepCounted || undoManager.getNumActionsInCurrentTransaction() == 0)
        return;
    stepCounted = true;
    applied.push_back (nextStepId++);
    undone.clear();
    // The undo manager forgets the oldest steps beyond its limits; the ids need not outlive them.
    if (applied.size() > (size_t)minimumSteps * 4)
        applied.erase (applied.begin(), applied.begin() + minimumSteps);
    changed.emit();
}

void EditHistory::recordPropertyChange (juce::ValueTree node, const juce::Identifier& property, const juce::var& before)
{
    const auto after = node.getProperty (property);
    if (after == before)
        return;
    node.setProperty (property, before, nullptr);
    node.setProperty (property, after, &undoManager);
    noteStepIfNew();
}

void EditHistory::recordDone (std::unique_ptr<juce::UndoableAction> action)
{
    if (action == nullptr)
        return;
    undoManager.perform (action.release());
    noteStepIfNew();
}

//==============================================================================
void EditHistory::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    if (replaying || !juce::MessageManager::existsAndIsCurrentThread())
        return;
    if (auto* parameter = parameterAt (index))
        gestureStarts.emplace (index, parameter->getValue());
}

void EditHistory::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (replaying || !juce::MessageManager::existsAndIsCurrentThread())
        return;
    const auto start = gestureStarts.find (index);
    if (start == gestureStarts.end())
        return;
    const auto before = start->second;
    gestureStarts.erase (start);
    auto* parameter = parameterAt (index);
    if (parameter == nullptr || parameter->getValue() == before)
        return;

    if (editDepth == 0 && !gestureStepOpen)
    {
        // Gestures that end in one turn of the message loop (a click that sets several
        // switches) make one step.
        const auto name = parameter->getName (64).fromFirstOccurrenceOf (": ", false, false);
        beginStep ("Change " + name);
        gestureStepOpen = true;
        triggerAsyncUpdate();
    }
    undoManager.perform (new ParameterChange (*this, *parameter, before, parameter->getValue()));
    if (gestureStepOpen)
        noteStepIfNew();
}

void EditHistory::handleAsyncUpdate() { closeGestureStep(); }

void EditHistory::closeGestureStep()
{
    if (!std::exchange (gestureStepOpen, false))
        return;
    cancelPendingUpdate();
    undoManager.beginNewTransaction();
}

//==============================================================================
bool EditHistory::undo()
{
    closeGestureStep();
    if (editDepth > 0 || !undoManager.canUndo())
        return false;
    {
        const juce::ScopedValueSetter<bool> replayingNow (replaying, true);
        if (!undoManager.undo())
            return false;
    }
    if (!applied.empty())
    {
        undone.push_back (applied.back());
        applied.pop_back();
    }
    followSavedState();
    changed.emit();
    return true;
}

bool EditHistory::redo()
{
    closeGestureStep();
    if (editDepth > 0 || !undoManager.canRedo())
        return false;
    {
        const juce::ScopedValueSetter<bool> replayingNow (replaying, true);
        if (!undoManager.redo())
            return false;
    }
    if (!undone.empty())
    {
        applied.push_back (undone.back());
        undone.pop_back();
    }
    followSavedState();
    changed.emit();
    return true;
}

void EditHistory::clear()
{
    closeGestureStep();
    gestureStarts.clear();
    undoManager.clearUndoHistory();
    applied.clear();
    undone.clear();
    savedStep = tracker.hasUnsavedChanges() ? -1 : 0;
    changed.emit();
}

void EditHistory::followSavedState()
{
    if (currentStep() != savedStep)
    {
        tracker.setChanged (true);
        return;
    }
    // The engine follows some edits a moment later (pads moved back take their parameters
    // and group entries along); the kit counts as unchanged once that has been written.
    savedStateCheck.triggerAsyncUpdate();
}

void EditHistory::SavedStateCheck::handleAsyncUpdate()
{
    if (history.currentStep() != history.savedStep)
        return;
    // The parameters reach their tree on a timer: written now, they cannot mark the kit
    // edited again after this.
    history.parameters.copyState();
    history.tracker.setChanged (false);
}

} // namespace korvel
