/*
 * Reads and edits the velocity layers kept in a pad's sound node. A layer's index is its position
 * among the layer children, but the sample of layer 0 lives on the sound node itself, so code that
 * moves samples picks the sound node for index 0 and the layer node otherwise. Layers and ranges
 * are read from the tree on each call. Edits go through the caller's undo manager, while new nodes
 * and copies are built detached, without undo.
 */
#include "kit/LayerEdits.h"
#include "engine/LayerTable.h"
#include "kit/Keys.h"

#include <algorithm>

namespace korvel
{

namespace
{
// Velocity 0 is excluded because a MIDI note-on carrying it means note off.
int clampVelocity (int v) { return juce::jlimit (1, 127, v); }
} // namespace

// This list decides what travels when a sample changes place; a property not listed stays with the
// layer's position. The name is handled separately by the callers, because a sample without a name
// leaves the present one standing.
const std::vector<juce::Identifier>& LayerEdits::sampleProperties()
{
    static const std::vector<juce::Identifier> keys{Keys::location,    Keys::md5,       Keys::alternate, Keys::origin,
                                                    Keys::sampleStart, Keys::sampleEnd, Keys::newSample};
    return keys;
}

int LayerEdits::numLayers (const juce::ValueTree& soundNode) { return (int)ranges (soundNode).size(); }

std::vector<LayerEdits::Range> LayerEdits::ranges (const juce::ValueTree& soundNode)
{
    std::vector<Range> result;
    for (const auto& layer : soundNode.getChildWithName (Keys::layers))
    {
        if (!layer.hasType (Keys::layer))
            continue;
        // Layers past the limit are not reported, so numLayers never exceeds it either.
        if ((int)result.size() == LayerTable::maximumLayers)
            break;
        const auto r = LayerTable::clampedRange (layer.getProperty (Keys::velocityLow, 1),
                                                 layer.getProperty (Keys::velocityHigh, 127));
        result.push_back ({r.low, r.high});
    }
    if (result.empty())
        result.push_back ({});
    return result;
}

// The position is counted only after the type test, so children of other types use up no index. A
// negative or too large index gives an invalid node.
juce::ValueTree LayerEdits::layerNode (const juce::ValueTree& soundNode, int index)
{
    int n = 0;
    for (const auto& layer : soundNode.getChildWithName (Keys::layers))
        if (layer.hasType (Keys::layer) && n++ == index)
            return layer;
    return {};
}

bool LayerEdits::isTiled (const std::vector<Range>& ranges)
{
    // Holds the velocity the next range must start at: 1-63 and 64-127 take it from 1 to 64 to
    // 128. Order matters, and an empty list is not tiled.
    int next = 1;
    for (const auto& r : ranges)
    {
        if (r.low != next || r.high < r.low)
            return false;
        next = r.high + 1;
    }
    return next == 128;
}

// A range's end and the next one's start come from the same integer division, so no gap can
// appear: n = 3 gives 1-42, 43-84 and 85-127. Limiting n to 127 leaves each range at least one
// velocity.
std::vector<LayerEdits::Range> LayerEdits::evenSplit (int n)
{
    n = juce::jlimit (1, 127, n);
    std::vector<Range> result;
    for (int i = 0; i < n; ++i)
        result.push_back ({1 + i * 127 / n, (i + 1) * 127 / n});
    return result;
}

juce::ValueTree LayerEdits::makeLayer (const juce::String& location, const juce::String& name)
{
    juce::ValueTree layer (Keys::layer);
    layer.setProperty (Keys::location, location, nullptr);
    layer.setProperty (Keys::name, name, nullptr);
    // Its leading silence is trimmed when it loads, as a new pad sample's is.
    layer.setProperty (Keys::newSample, true, nullptr);
    return layer;
}

juce::ValueTree LayerEdits::ensureLayers (juce::ValueTree& soundNode, juce::UndoManager* undo)
{
    auto layers = soundNode.getChildWithName (Keys::layers);
    if (layers.isValid())
        return layers;
    // The pad's own layer node must come first, so that appended layers start at index 1. It is
    // filled before being attached, so only the attaching is recorded for undo.
    layers = juce::ValueTree (Keys::layers);
    juce::ValueTree own (Keys::layer);
    own.setProperty (Keys::velocityLow, 1, nullptr);
    own.setProperty (Keys::velocityHigh, 127, nullptr);
    layers.appendChild (own, nullptr);
    soundNode.appendChild (layers, undo);
    return layers;
}

void LayerEdits::setRange (juce::ValueTree layer, Range range, juce::UndoManager* undo)
{
    layer.setProperty (Keys::velocityLow, range.low, undo);
    layer.setProperty (Keys::velocityHigh, range.high, undo);
}

int LayerEdits::addLayers (juce::ValueTree& soundNode, const std::vector<juce::ValueTree>& newLayers,
                           juce::UndoManager* undo)
{
    const auto room = LayerTable::maximumLayers - numLayers (soundNode);
    // With room for two and three given, the first two are taken. At zero the method returns
    // before a layers child is created.
    const auto count = juce::jlimit (0, (int)newLayers.size(), room);
    if (count == 0)
        return 0;

    auto layers = ensureLayers (soundNode, undo);
    // The nodes themselves join the tree, not copies, so they must not have a parent already.
    for (int i = 0; i < count; ++i)
        layers.appendChild (newLayers[(size_t)i], undo);

    // Counted again after the appending. The split overwrites the ranges the earlier layers had.
    setRanges (soundNode, evenSplit (numLayers (soundNode)), undo);
    return count;
}

void LayerEdits::setRanges (juce::ValueTree& soundNode, const std::vector<Range>& newRanges, juce::UndoManager* undo)
{
    // Ranges beyond the last layer node are ignored, and a pad without a layers child is left
    // unchanged.
    for (int i = 0; i < (int)newRanges.size(); ++i)
        if (auto layer = layerNode (soundNode, i); layer.isValid())
            setRange (layer, newRanges[(size_t)i], undo);
}

// With 1-63 and 64-127, a velocity of 127 is held to 126 and the next layer becomes 127-127. The
// last layer has no neighbour above it, so its index gives -1, as does a negative one.
int LayerEdits::moveEdge (juce::ValueTree& soundNode, int index, int velocity, juce::UndoManager* undo)
{
    const auto current = ranges (soundNode);
    if (index < 0 || index + 1 >= (int)current.size())
        return -1;
    // Each of the two keeps at least one velocity.
    const auto high =
        juce::jlimit (current[(size_t)index].low, current[(size_t)index + 1].high - 1, clampVelocity (velocity));
    layerNode (soundNode, index).setProperty (Keys::velocityHigh, high, undo);
    layerNode (soundNode, index + 1).setProperty (Keys::velocityLow, high + 1, undo);
    return high;
}

bool LayerEdits::removeLayer (juce::ValueTree& soundNode, int index, juce::UndoManager* undo)
{
    const auto current = ranges (soundNode);
    const auto n = (int)current.size();
    if (n < 2 || index < 0 || index >= n)
        return false;

    // The neighbour takes the removed band's velocities, so tiled ranges stay tiled.
    const auto heir = index == 0 ? 1 : index - 1;
    // The union covers both bands: removing 43-84 from 1-42, 43-84, 85-127 leaves 1-84 and 85-127.
    // It is set before the removal, while the indices still match.
    auto merged = current[(size_t)heir];
    merged.low = std::min (merged.low, current[(size_t)index].low);
    merged.high = std::max (merged.high, current[(size_t)index].high);
    setRange (layerNode (soundNode, heir), merged, undo);

    auto layers = soundNode.getChildWithName (Keys::layers);
    if (index == 0)
    {
        // The second layer's sample becomes the pad's; its node, now first, keeps only
        // its range, gain and tuning.
        auto second = layerNode (soundNode, 1);
        for (const auto& key : sampleProperties())
        {
            if (second.hasProperty (key))
                soundNode.setProperty (key, second[key], undo);
            else
                soundNode.removeProperty (key, undo);
            second.removeProperty (key, undo);
        }
        if (second.hasProperty (Keys::name))
        {
            soundNode.setProperty (Keys::name, second[Keys::name], undo);
            second.removeProperty (Keys::name, undo);
        }
    }
    // For index 0 this drops the old first node, whose sample has already been replaced on the
    // sound node.
    layers.removeChild (layerNode (soundNode, index), undo);
    if (numLayers (soundNode) == 1)
        soundNode.removeChild (layers, undo);
    return true;
}

void LayerEdits::replaceLayer (juce::ValueTree& soundNode, int index, const juce::ValueTree& replacement,
                               juce::UndoManager* undo)
{
    // For index 0 the sample is written to the sound node, so this also works on a pad without a
    // layers child.
    auto target = index == 0 ? soundNode : layerNode (soundNode, index);
    if (!target.isValid())
        return;
    for (const auto& key : sampleProperties())
    {
        if (replacement.hasProperty (key))
            target.setProperty (key, replacement[key], undo);
        else
            target.removeProperty (key, undo);
    }
    if (replacement.hasProperty (Keys::name))
        target.setProperty (Keys::name, replacement[Keys::name], undo);
}

// Each index must be one of the pad's present layers, and newRanges must be as long as order, as
// neither is checked. For {2, 0}, layer 2's sample moves onto the sound node, and the old pad
// sample goes into the second layer node.
juce::ValueTree LayerEdits::withLayers (const juce::ValueTree& soundNode, const std::vector<int>& order,
                                        const std::vector<Range>* newRanges)
{
    auto result = soundNode.createCopy();
    const auto oldRanges = ranges (soundNode);
    // Only the copy loses its layers; samples are still read from the untouched original, so
    // overwriting the copy cannot disturb a later read.
    result.removeChild (result.getChildWithName (Keys::layers), nullptr);
    if (order.empty())
        return result;

    // What each layer's sample is: the sound's own properties for layer 0.
    const auto sampleOf = [&] (int index) { return index == 0 ? soundNode : layerNode (soundNode, index); };
    const auto first = sampleOf (order.front());
    for (const auto& key : sampleProperties())
    {
        if (first.hasProperty (key))
            result.setProperty (key, first[key], nullptr);
        else
            result.removeProperty (key, nullptr);
    }
    if (order.front() != 0 && first.hasProperty (Keys::name))
        result.setProperty (Keys::name, first[Keys::name], nullptr);
    // A single layer needs no layers child, so no range is stored and it covers 1-127.
    if (order.size() == 1)
        return result;

    juce::ValueTree layers (Keys::layers);
    for (size_t i = 0; i < order.size(); ++i)
    {
        const auto index = order[i];
        const auto old = layerNode (soundNode, index);
        juce::ValueTree layer (Keys::layer);
        // Copying everything and then stripping the sample's properties keeps the range, gain and
        // tuning with the layer they belong to.
        if (old.isValid())
            layer.copyPropertiesFrom (old, nullptr);
        for (const auto& key : sampleProperties())
            layer.removeProperty (key, nullptr);
        if (i > 0)
        {
            const auto sample = sampleOf (index);
            for (const auto& key : sampleProperties())
                if (sample.hasProperty (key))
                    layer.setProperty (key, sample[key], nullptr);
            // Layer 0 has its name on the sound node, so it is fetched from there; other layers
            // brought theirs along with the copied properties.
            if (index == 0)
                layer.setProperty (Keys::name, soundNode[Keys::name], nullptr);
        }
        else
        {
            layer.removeProperty (Keys::name, nullptr);
        }
        // New ranges are indexed by place in the new order, old ones by the layer's former index.
        const auto range = newRanges != nullptr ? (*newRanges)[i] : oldRanges[(size_t)index];
        setRange (layer, range, nullptr);
        layers.appendChild (layer, nullptr);
    }
    result.appendChild (layers, nullptr);
    return result;
}

void LayerEdits::setSelection (juce::ValueTree& soundNode, const juce::String& selection, juce::UndoManager* undo)
{
    soundNode.setProperty (Keys::layerSelection, selection, undo);
}

} // namespace korvel
