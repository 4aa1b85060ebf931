/*
 * Converts learned MIDI events between three forms: the event itself, the properties of a mapping
 * entry, and the text to display. The type of an event decides which of its numbers count, and the
 * others stay at -1.
 */
#include "engine/MidiLearnReceiver.h"
#include "engine/NoteNameForHost.h"
#include "kit/Keys.h"

namespace korvel
{

juce::ValueTree MidiLearnReceiver::Event::toValueTree() const
{
    if (type.isNull())
        return {};

    juce::ValueTree tree ("AssignmentDispatcher::Event::FragmentId@");
    if (type == Keys::triggerMap)
        tree.setProperty (Keys::midiNote, note, nullptr);
    else if (type == Keys::parameterMap)
        tree.setProperty (Keys::channel, channel, nullptr).setProperty (Keys::midiCC, controller, nullptr);
    return tree;
}

MidiLearnReceiver::Event MidiLearnReceiver::Event::fromItem (const juce::ValueTree& item)
{
    // An item without a parent gives an invalid list, which matches no type and ends as an empty
    // event.
    const auto list = item.getParent();
    if (list.hasType (Keys::triggerMap))
        return {Keys::triggerMap, -1, (int)item.getProperty (Keys::midiNote, -1), -1};
    // Both lists yield a parameterMap event, so the pad-select origin is not kept.
    if (list.hasType (Keys::parameterMap) || list.hasType (Keys::padSelectMap))
        return {Keys::parameterMap, (int)item.getProperty (Keys::channel, -1), -1,
                (int)item.getProperty (Keys::midiCC, 0)};
    return {};
}

juce::String MidiLearnReceiver::Event::describe() const
{
    if (type == Keys::triggerMap)
        return note < 0 ? juce::String() : noteNameForHost (note);
    // Channels count from 1, so 0 and -1 both read as unassigned. Channel 10 with controller 74
    // gives "10/74".
    if (type == Keys::parameterMap)
        return channel <= 0 ? juce::String() : juce::String (channel) + "/" + juce::String (controller);
    return juce::translate ("Invalid");
}

} // namespace korvel
