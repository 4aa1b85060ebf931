#pragma once

#include <cmath>
#include <vector>

#include <juce_core/juce_core.h>

namespace korvel
{

/** Tabulates window functions for frame-based analyses. */
template <typename FloatType>
class WindowFunction
{
public:
    /** fn (size, i) for i = 0 … size - 1. */
    template <typename Function>
    static std::vector<FloatType> createLookupTable (int size, Function&& fn)
    {
        std::vector<FloatType> table ((size_t) juce::jmax (0, size));
        for (int i = 0; i < size; ++i)
            table[(size_t) i] = (FloatType) fn (size, i);
        return table;
    }

    /** 0.54 - 0.46 cos (2 pi i / (size - 1)); a one-entry window is 1. */
    static FloatType hamming (int size, int i) noexcept
    {
        if (size < 2)
            return (FloatType) 1;
        return (FloatType) (0.54 - 0.46 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (size - 1)));
    }
};

} // namespace korvel
