#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace korvel
{

/** A user mapping preset as listed by the preset manager, copied by value. */
struct MappingPreset
{
    /** The file's `mapping`, with `preset` set to `id`. */
    juce::ValueTree mapping;
    /** Display name; empty when the file names none. */
    juce::String name;
    /** "user:" followed by the file's name without extension. */
    juce::String id;
    juce::File file;
};

} // namespace korvel
