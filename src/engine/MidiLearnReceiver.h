#pragma once

#include <juce_core/juce_core.h>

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
    };

    virtual ~MidiLearnReceiver() = default;

    /** Called on the audio thread: must neither allocate nor wait, and hands the event on
        to the message thread (dropping it when it cannot). */
    virtual void postEvent (const Event& event) noexcept = 0;
};

} // namespace korvel
