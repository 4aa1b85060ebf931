/*
 * Holds the note assigned to each pad in a fixed array and finds the pad for a note by searching
 * it from pad 0 upwards.
 */
#include "engine/NoteMap.h"
#include "kit/Keys.h"

namespace korvel
{

NoteMap::NoteMap()
{
    // Note 0 is a valid MIDI note, so an empty entry needs -1 rather than zero.
    notes.fill (-1);
}

NoteMap NoteMap::fromTriggerMap (const juce::ValueTree& triggerMap)
{
    NoteMap map;
    for (const auto& item : triggerMap)
    {
        if (! item.hasType (Keys::item))
            continue;

        const int note = item.getProperty (Keys::midiNote, -1);
        const int pad = item.getProperty (Keys::slot, -1);
        if (note != -1 && pad != -1)
            map.setNote (pad, note);
    }
    return map;
}

int NoteMap::getNote (int pad) const noexcept
{
    return juce::isPositiveAndBelow (pad, numPads) ? notes[(size_t) pad] : -1;
}

void NoteMap::setNote (int pad, int note) noexcept
{
    if (juce::isPositiveAndBelow (pad, numPads))
        notes[(size_t) pad] = note;
}

int NoteMap::padForNote (int note) const noexcept
{
    // Without this check, -1 would match the first unassigned pad.
    if (note < 0)
        return -1;

    for (int pad = 0; pad < numPads; ++pad)
        if (notes[(size_t) pad] == note)
            return pad;
    return -1;
}

} // namespace korvel
