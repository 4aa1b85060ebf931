#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace korvel
{

/** Whatever takes the MIDI events that the event mapper forwards while MIDI learn runs,
    instead of playing them. */
class MidiLearnReceiver
{
public:
    /** One forwarded event. */
    struct Event
    {
        /** `triggerMap` for a note-on, `parameterMap` for a controller, null for none. */
        juce::Identifier type;
        /** MIDI channel 1…16 of a controller, -1 otherwise. */
        int channel = -1;
        /** Note number of a note-on, -1 otherwise. */
        int note = -1;
        /** Controller number, -1 otherwise. */
        int controller = -1;

        /** The properties a mapping entry holds for this event: `midiNote` for a note,
            `channel` and `midiCC` for a controller, none for anything else. A null type
            gives an invalid tree. */
        juce::ValueTree toValueTree() const;

        /** The event a mapping entry stands for, by the list it sits in: a note for the
            trigger map, a controller for the parameter and pad-select maps, none otherwise. */
        static Event fromItem (const juce::ValueTree& item);

        /** As the learn badge shows it: a note's name as the host numbers octaves, or
            "channel/controller"; empty when unassigned. */
        juce::String describe() const;
    };

    virtual ~MidiLearnReceiver() = default;

    /** Called on the audio thread: must neither allocate nor wait, and hands the event on
        to the message thread (dropping it when it cannot). */
    virtual void postEvent (const Event& event) noexcept = 0;
};

} // namespace korvel
