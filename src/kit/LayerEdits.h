#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace korvel
{

/** Edits of a pad's layers in its `sound` node, each through the given undo manager, so
    that the engine follows the tree and an edit inside an `EditHistory::Edit` is one step.
    The pad's own sample is layer 0: its `layer` node carries only the range, gain and
    tuning; a pad whose node has no `layers` child holds one layer over 1-127. Ranges that
    tile 1-127 stay tiled: moving an edge moves the neighbour's end with it, and a removed
    band's velocities go to its neighbour. Message thread. */
class LayerEdits
{
public:
    struct Range
    {
        int low = 1, high = 127;
        bool operator== (const Range& other) const noexcept { return low == other.low && high == other.high; }
    };

    /** The pad's layers, its own sample first (one over 1-127 without a `layers` child). */
    static int numLayers (const juce::ValueTree& soundNode);
    static std::vector<Range> ranges (const juce::ValueTree& soundNode);
    /** The `layer` node of layer `index`; invalid for a pad without a `layers` child. */
    static juce::ValueTree layerNode (const juce::ValueTree& soundNode, int index);
    /** True when the ranges follow each other from 1 to 127 without gaps or overlaps. */
    static bool isTiled (const std::vector<Range>& ranges);

    /** n ranges splitting 1-127 evenly, the lower ones no wider than the upper ones. */
    static std::vector<Range> evenSplit (int n);

    /** A further layer's node for a sample at `location` (its trims are set on loading). */
    static juce::ValueTree makeLayer (const juce::String& location, const juce::String& name);

    /** Appends further layers (nodes from makeLayer) and splits the velocity range evenly
        across all of them. Returns how many were added: none beyond the layer limit. */
    static int addLayers (juce::ValueTree& soundNode, const std::vector<juce::ValueTree>& layers, juce::UndoManager*);

    /** Gives the layers these ranges (as many as there are layers, the rest are left). */
    static void setRanges (juce::ValueTree& soundNode, const std::vector<Range>& ranges, juce::UndoManager*);

    /** Moves the upper end of layer `index` to `velocity`, and the lower end of the next
        layer to just above it; each keeps at least one velocity. Returns the end set. */
    static int moveEdge (juce::ValueTree& soundNode, int index, int velocity, juce::UndoManager*);

    /** Removes a layer (the pad's own sample too: the next layer's sample becomes the
        pad's). Its velocities go to the layer below, or above for the first. A pad left
        with one layer loses its `layers` child. Nothing when the pad has one layer. */
    static bool removeLayer (juce::ValueTree& soundNode, int index, juce::UndoManager*);

    /** Gives layer `index` the sample of `replacement` (a node from makeLayer), keeping its
        range, gain and tuning. */
    static void replaceLayer (juce::ValueTree& soundNode, int index, const juce::ValueTree& replacement,
                              juce::UndoManager*);

    /** A copy of the pad's node holding the layers `order` names (indices of its present
        layers, the first becoming the pad's own sample), with `newRanges` when given (as
        many as `order`) or their own ranges. Without undo: the copy is not in the tree. */
    static juce::ValueTree withLayers (const juce::ValueTree& soundNode, const std::vector<int>& order,
                                       const std::vector<Range>* newRanges = nullptr);

    /** "velocity", "roundRobin" or "random". */
    static void setSelection (juce::ValueTree& soundNode, const juce::String& selection, juce::UndoManager*);

    /** The properties that belong to a layer's sample rather than to its place on the pad. */
    static const std::vector<juce::Identifier>& sampleProperties();

private:
    static juce::ValueTree ensureLayers (juce::ValueTree& soundNode, juce::UndoManager*);
    static void setRange (juce::ValueTree layer, Range range, juce::UndoManager*);
};

} // namespace korvel
