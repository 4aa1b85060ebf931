#pragma once

#include "kit/MissingSampleSearch.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

namespace korvel
{

class KitManager;

/** The samples of a kit whose files are gone: each pad's own sample and its further
    layers', found in a live `state` tree or in a kit's document, described for people and
    handed to a MissingSampleSearch. Message thread (it reads the tree). */
class MissingSamples
{
public:
    /** One sample that is missing. */
    struct Sample
    {
        /** The `sound` or `layer` node naming the sample. */
        juce::ValueTree node;
        int pad = 0;
        /** 0 for the pad's own sample, 1… for its further layers. */
        int layer = 0;
        /** Where the sample was looked for. */
        juce::File file;
        juce::String md5;
        juce::String padName;
    };

    /** The file a node names, or nothing when it names no plain file or the file is there. */
    using MissingFile = std::function<juce::File (const juce::ValueTree& node)>;

    /** The missing samples among the pads of `top` (a `state` or `kit` node), in pad order. */
    static std::vector<Sample> find (const juce::ValueTree& top, const MissingFile& missingFile);

    /** In a live state: a `location` naming a file that is not there, with no `alternate`
        that opens instead. */
    static MissingFile inLiveState (KitManager* kits);

    static std::vector<MissingSampleSearch::Wanted> wantedOf (const std::vector<Sample>&);

    /** Sets the `location` of each found sample (a match per sample, in order) to its new
        file, through `undoManager` (may be null), and has the pads whose further layers
        moved load again. Trims, parameters, groups and layers stay. Returns how many. */
    static int relink (const std::vector<Sample>&, const std::vector<MissingSampleSearch::Match>&,
                       juce::UndoManager* undoManager);

    /** "pad 3 (Snare): Snare.wav", "pad 3 (Snare), layer 2: Snare soft.wav". */
    static juce::String describe (const Sample&);

    /** "1 sample is missing.", "3 samples are missing." */
    static juce::String countText (int missing);
};

} // namespace korvel
