#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace korvel
{

class KitManager;

/** The upgrades of documents written in older formats, one step per version. Each works
    on a copy and returns the document one version newer, or an invalid tree when the
    document cannot be converted. */
namespace StateLoaderConversions
{
/** The step for `version` (0 to 4); an invalid tree for any other version. `kits` may be
    null; it resolves the kit references of version 3. */
juce::ValueTree convert (const juce::ValueTree& document, int version, KitManager* kits);

/** Pads named by note (36 upwards) become slots, and parameter ids follow. */
juce::ValueTree fromVersion0 (const juce::ValueTree& document);
/** Adds the default MIDI mapping. */
juce::ValueTree fromVersion1 (const juce::ValueTree& document);
/** Puts every tone control at its neutral position. */
juce::ValueTree fromVersion2 (const juce::ValueTree& document);
/** Moves the parameters into the pads, renames the legacy nodes and wraps the document in
    the `korvel` root with a `state` child. */
juce::ValueTree fromVersion3 (const juce::ValueTree& document, KitManager* kits);
/** Every pad chokes its own previous voice. */
juce::ValueTree fromVersion4 (const juce::ValueTree& document);
} // namespace StateLoaderConversions

} // namespace korvel
