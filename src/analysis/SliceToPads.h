#pragma once

#include "analysis/SliceHints.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace korvel
{

class SampledSound;

/** Splits a pad's sample at its detected hits over that pad and the ones after it: each
    slice becomes a copy of the pad's `sound` node trimmed to its region and marked
    `sliced`. Message thread. */
namespace SliceToPads
{
/** The slices of the regions that overlap the trimmed range [start, end), clipped to it,
    for the pads from `slot` on (including pads past the last, which perform drops). The
    item of the choke group that names `slot` names each slice's own pad instead. */
std::vector<juce::ValueTree> buildSlices (const juce::ValueTree& soundNode, int slot, SliceHints::Region trimRange,
                                          const std::vector<SliceHints::Region>& regions);

/** The slices of a sound from its hints, in its playing order and trims. */
std::vector<juce::ValueTree> buildSlices (const SampledSound& sound, const SliceHints& hints);

/** Slicing is offered only when it makes more than one slice. */
inline bool canSlice (const std::vector<juce::ValueTree>& slices) { return slices.size() > 1; }

/** The pads that performing would fill, for highlighting them. */
std::vector<int> padsFilled (const std::vector<juce::ValueTree>& slices);

/** A slice's pad name: the sample's name and the slice's number, counted from 1. */
juce::String sliceName (const juce::String& sampleName, int number);

/** What to tell the user when some slices fall past the last pad: how many were placed and
    that the others need free pads. Empty when every slice has a pad. */
juce::String placementNotice (const std::vector<juce::ValueTree>& slices);

/** Puts each slice on its pad in `sounds`, replacing the pad's node, and resets the pad's
    parameters to their defaults. Slices for pads past the last are dropped. The tree edits
    go through `undoManager` (none: not undoable). */
void perform (juce::ValueTree sounds, const std::vector<juce::ValueTree>& slices,
              juce::AudioProcessorValueTreeState& parameters, juce::UndoManager* undoManager = nullptr);

/** Sets every parameter of the pad to its default, each inside a change gesture. */
void resetPadParameters (juce::AudioProcessorValueTreeState& parameters, int pad);
} // namespace SliceToPads

} // namespace korvel
