/*
 * Builds the mappings from MIDI notes to pads. The chromatic and white-key builders fill a note
 * table indexed by pad and hand it to one shared function that turns it into a tree, while the
 * General MIDI builder copies nodes out of the given state. No state is kept between calls.
 */
#include "kit/MappingPresets.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"

#include <array>

namespace korvel
{

namespace
{
using PadNotes = std::array<int, ParameterIds::numPads>;

juce::ValueTree createMapping (const juce::Identifier& presetId, const PadNotes& notes)
{
    juce::ValueTree mapping (Keys::mapping);
    mapping.setProperty (Keys::preset, presetId.toString(), nullptr);

    juce::ValueTree triggerMap (Keys::triggerMap);
    for (int pad = 0; pad < ParameterIds::numPads; ++pad)
    {
        juce::ValueTree item (Keys::item);
        item.setProperty (Keys::midiNote, notes[(size_t) pad], nullptr);
        item.setProperty (Keys::slot, pad, nullptr);
        triggerMap.appendChild (item, nullptr);
    }
    mapping.appendChild (triggerMap, nullptr);
    mapping.appendChild (juce::ValueTree (Keys::parameterMap), nullptr);
    return mapping;
}
} // namespace

juce::ValueTree MappingPresets::createChromaticMapping()
{
    PadNotes notes{};
    for (size_t pad = 0; pad < notes.size(); ++pad)
        notes[pad] = 36 + (int) pad;
    return createMapping (Keys::chromatic, notes);
}

juce::ValueTree MappingPresets::createWhiteKeysMapping()
{
    // The steps of C major: pad 7 gets 48, an octave above pad 0, and pad 15 gets 62.
    static constexpr PadNotes notes{ 36, 38, 40, 41, 43, 45, 47, 48, 50, 52, 53, 55, 57, 59, 60, 62 };
    return createMapping (Keys::whiteKeys, notes);
}

juce::ValueTree MappingPresets::createGeneralMidiMapping (const juce::ValueTree& state)
{
    juce::ValueTree mapping (Keys::mapping);
    mapping.setProperty (Keys::preset, Keys::generalMidiMapping.toString(), nullptr);
    // A tree node has one parent, so copies are appended and the state keeps its own children.
    for (const auto& child : state.getChildWithName (Keys::generalMidiMapping))
        mapping.appendChild (child.createCopy(), nullptr);
    return mapping;
}

bool MappingPresets::hasGeneralMidiMapping (const juce::ValueTree& state)
{
    // A lookup that finds nothing gives an invalid tree without children, so a missing node counts
    // as 0 here.
    return state.getChildWithName (Keys::generalMidiMapping).getChildWithName (Keys::triggerMap).getNumChildren() > 0;
}

} // namespace korvel
