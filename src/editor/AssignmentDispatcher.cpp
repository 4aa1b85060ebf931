/*
 * Turns incoming MIDI learn events into entries of the active mapping. An event posted on the
 * audio thread goes through the channel to handleEvent() on the message thread, which edits the
 * state tree with undo and then signals the change. The constructor registers the channel with the
 * processor's UI consumer and the destructor removes it, so the processor must outlive this
 * object.
 */
#include "editor/AssignmentDispatcher.h"
#include "editor/AssignmentConsumer.h"
#include "engine/AudioProcessor.h"
#include "kit/Keys.h"

namespace korvel
{

namespace
{
/** True when `item` holds every property of `properties` with an equal value. */
bool holdsAll (const juce::ValueTree& item, const juce::ValueTree& properties)
{
    // Further properties of the item, such as its key, do not matter. An empty set would match
    // every item.
    for (int i = 0; i < properties.getNumProperties(); ++i)
    {
        const auto name = properties.getPropertyName (i);
        if (!item.hasProperty (name) || item.getProperty (name) != properties.getProperty (name))
            return false;
    }
    return true;
}
} // namespace

AssignmentDispatcher::AssignmentDispatcher (AudioProcessor& p)
    : processor (p)
{
    processor.getUIConsumer().add (&channel);
}

AssignmentDispatcher::~AssignmentDispatcher() { processor.getUIConsumer().remove (&channel); }

void AssignmentDispatcher::postEvent (const Event& event) noexcept
{
    channel.post (&AssignmentDispatcher::handleEvent, event);
}

void AssignmentDispatcher::handleEvent (Event event)
{
    // The control current at handling time learns the event, not the one current when it was
    // posted.
    auto* consumer = currentConsumer;
    if (consumer == nullptr)
        return;
    // A pad plays notes: controllers cannot be assigned to it.
    if (consumer->getMapType() == Keys::triggerMap && event.type != Keys::triggerMap)
        return;

    const auto properties = event.toValueTree();
    auto list = processor.getStateTree().getChildWithName (Keys::mapping).getChildWithName (consumer->getMapType());
    if (list.isValid() && properties.isValid())
    {
        auto& history = processor.getEditHistory();
        const EditHistory::Edit edit (history, juce::translate ("Learn MIDI Assignment"));
        auto* undo = history.getUndoManager();
        juce::ValueTree previousOwner;
        for (const auto& item : list)
            if (holdsAll (item, properties))
            {
                previousOwner = item;
                break;
            }

        auto own = list.getChildWithProperty (consumer->getKeyProperty(), consumer->getKeyValue());
        if (!own.isValid())
        {
            own = juce::ValueTree (Keys::item);
            list.appendChild (own, undo);
        }
        // Playing what the control already has changes nothing.
        if (own == previousOwner)
            return;

        // Only the note or controller is taken away; the previous owner's entry stays in the list
        // with its key.
        if (previousOwner.isValid())
            for (int i = 0; i < properties.getNumProperties(); ++i)
                previousOwner.removeProperty (properties.getPropertyName (i), undo);

        // Copying also removes properties the event lacks, the key among them, so the key has to
        // be set again afterwards.
        own.copyPropertiesFrom (properties, undo);
        own.setProperty (consumer->getKeyProperty(), consumer->getKeyValue(), undo);

        // The active mapping is the user's own from now on, no longer a preset.
        auto mapping = list.getParent();
        if (mapping.hasProperty (Keys::preset))
            mapping.removeProperty (Keys::preset, undo);
    }
    // Sent after the edit has ended, so listeners see the finished mapping.
    assignmentsChanged.emit();
}

} // namespace korvel
