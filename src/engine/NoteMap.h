#pragma once

#include "common/Object.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>

namespace korvel
{

/** Which MIDI note starts each pad: one note per pad, -1 for none. Read by the audio
    thread, so it is never changed once published. */
class NoteMap : public Object
{
public:
    static constexpr int numPads = 16;

    NoteMap();

    /** Builds the map from a `triggerMap` node: every item with both `midiNote` and `slot`
        assigns that note to that pad; a later item for the same pad wins. Items naming a
        pad outside 0…15 are ignored. */
    static NoteMap fromTriggerMap (const juce::ValueTree& triggerMap);

    juce::String getClassName() const override { return "NoteMap"; }

    /** The note of a pad, or -1 (also for pads outside 0…15). */
    int getNote (int pad) const noexcept;
    void setNote (int pad, int note) noexcept;

    /** The lowest pad that the note starts, or -1. */
    int padForNote (int note) const noexcept;

private:
    std::array<int, numPads> notes;
};

} // namespace korvel
