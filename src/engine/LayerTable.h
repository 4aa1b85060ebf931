#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace korvel
{

/** Which of a pad's layers may answer each MIDI velocity. Built on the message thread from
    the layers' velocity ranges when the pad's sound is built, and read by the audio thread,
    which picks a layer in time bounded by the layer limit. A velocity that no range holds
    is answered by the layers whose range lies nearest to it. */
class LayerTable
{
public:
    /** Layers a pad holds at most, its own sample included; further ones are left out. */
    static constexpr int maximumLayers = 32;

    enum class Selection
    {
        velocity,   // the first layer whose range holds the velocity
        roundRobin, // the layers that hold it, in turn
        random      // one of them at random
    };

    /** "velocity", "roundRobin", "random"; anything else reads as velocity. */
    static Selection selectionNamed (const juce::String& name) noexcept;
    static juce::String nameOf (Selection selection);

    struct Range
    {
        int low = 1, high = 127;
    };

    /** A range as stored: each end clamped to 1-127, swapped when they are reversed. */
    static Range clampedRange (int low, int high) noexcept;

    /** One layer everywhere. */
    LayerTable() noexcept;
    /** Ranges beyond maximumLayers are ignored. */
    LayerTable (const std::vector<Range>& layerRanges, Selection selection) noexcept;

    Selection getSelection() const noexcept { return selection; }
    /** Layers that may answer the MIDI velocity (clamped to 1-127): at least one unless
        the table holds no layer. */
    int numChoices (int velocity) const noexcept { return counts[(size_t)clampVelocity (velocity)]; }
    /** The n-th of them, in layer order. */
    int choice (int velocity, int n) const noexcept { return choices[(size_t)clampVelocity (velocity)][(size_t)n]; }

    /** The layer a hit plays: among the playable layers that may answer the velocity, the
        first (velocity selection) or the one `draw` (a counter or a random number) names.
        When none of them is playable, the playable layer nearest to the velocity; -1 when
        no layer is. Bounded by maximumLayers calls of `isPlayable (layerIndex)`. */
    template <typename IsPlayable>
    int pick (int velocity, std::uint32_t draw, IsPlayable&& isPlayable) const noexcept
    {
        const auto v = (size_t)clampVelocity (velocity);
        const auto& candidates = choices[v];
        std::array<std::uint8_t, maximumLayers> playable{};
        int numPlayable = 0;
        for (int n = 0; n < counts[v]; ++n)
            if (isPlayable ((int)candidates[(size_t)n]))
                playable[(size_t)numPlayable++] = candidates[(size_t)n];
        if (numPlayable > 0)
            return selection == Selection::velocity ? playable[0] : playable[draw % (std::uint32_t)numPlayable];

        int best = -1, bestDistance = 1 << 30;
        for (int i = 0; i < numLayers; ++i)
            if (const auto d = distance (ranges[(size_t)i], (int)v); d < bestDistance && isPlayable (i))
            {
                best = i;
                bestDistance = d;
            }
        return best;
    }

    int getNumLayers() const noexcept { return numLayers; }

private:
    static int distance (const Range& r, int v) noexcept
    {
        return v < r.low ? r.low - v : (v > r.high ? v - r.high : 0);
    }
    static int clampVelocity (int velocity) noexcept { return velocity < 1 ? 1 : (velocity > 127 ? 127 : velocity); }

    Selection selection = Selection::velocity;
    int numLayers = 0;
    std::array<Range, maximumLayers> ranges{};
    std::array<std::uint8_t, 128> counts{};
    std::array<std::array<std::uint8_t, maximumLayers>, 128> choices{};
};

} // namespace korvel
