#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace korvel
{

/** The mapping presets built in code, and the kit's own General MIDI assignment offered as
    a preset. Each builder returns a new `mapping` tree whose `preset` is the preset's id. */
namespace MappingPresets
{
/** Note 36 + n starts pad n; no controllers. Also the mapping of a fresh live state. */
juce::ValueTree createChromaticMapping();

/** The white keys from C1 (36) upwards, one pad each; no controllers. */
juce::ValueTree createWhiteKeysMapping();

/** The kit's `generalMidiMapping` as a `mapping`: deep copies of its children, `preset`
    "generalMidiMapping". With no such node in `state` the mapping has no children. */
juce::ValueTree createGeneralMidiMapping (const juce::ValueTree& state);

/** True when `state` has a `generalMidiMapping` whose `triggerMap` holds at least one item. */
bool hasGeneralMidiMapping (const juce::ValueTree& state);
} // namespace MappingPresets

} // namespace korvel
