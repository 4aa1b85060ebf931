/*
 * Converts selection modes to and from text and works out in advance, for each velocity from 1 to
 * 127, which layers may answer it, so that a later lookup needs no search.
 */
#include "engine/LayerTable.h"

#include <algorithm>

namespace korvel
{

LayerTable::Selection LayerTable::selectionNamed (const juce::String& name) noexcept
{
    if (name == "roundRobin")
        return Selection::roundRobin;
    if (name == "random")
        return Selection::random;
    return Selection::velocity;
}

juce::String LayerTable::nameOf (Selection s)
{
    switch (s)
    {
    case Selection::roundRobin:
        return "roundRobin";
    case Selection::random:
        return "random";
    case Selection::velocity:
        break;
    }
    return "velocity";
}

LayerTable::Range LayerTable::clampedRange (int low, int high) noexcept
{
    low = clampVelocity (low);
    high = clampVelocity (high);
    return low <= high ? Range{low, high} : Range{high, low};
}

LayerTable::LayerTable() noexcept
    : LayerTable ({Range{}}, Selection::velocity)
{
}

LayerTable::LayerTable (const std::vector<Range>& layerRanges, Selection selectionToUse) noexcept
    : selection (selectionToUse)
{
    // Capped before the copy, which would otherwise run past the fixed-size array.
    numLayers = std::min ((int)layerRanges.size(), maximumLayers);
    std::copy (layerRanges.begin(), layerRanges.begin() + numLayers, ranges.begin());

    for (int v = 1; v <= 127; ++v)
    {
        // Ranges within 1-127 are at most 126 away, so any layer replaces this start value.
        auto nearest = 128;
        for (int i = 0; i < numLayers; ++i)
            nearest = std::min (nearest, distance (ranges[(size_t)i], v));

        auto& count = counts[(size_t)v];
        for (int i = 0; i < numLayers; ++i)
        {
            // Ties are all kept: with ranges 1-40 and 60-127, velocity 50 is 10 from both, so both
            // answer.
            if (distance (ranges[(size_t)i], v) != nearest)
                continue;
            choices[(size_t)v][count++] = (std::uint8_t)i;
        }
    }
}

} // namespace korvel
