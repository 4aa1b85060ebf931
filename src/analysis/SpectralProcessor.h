#pragma once

#include "analysis/WindowFunction.h"
#include "common/Object.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <vector>

namespace korvel
{

/** Walks a signal in overlapping Hamming-windowed frames and hands each frame's FFT
    magnitudes to its owner, which provides `bool shouldExit() const` and
    `void processFrame (int frameIndex, const float* magnitudes)`. Everything a frame needs
    is allocated up front, so the pass itself allocates nothing. */
template <typename Owner>
class SpectralProcessor : public Object
{
public:
    /** `fftSize` must be a power of two; frames start every fftSize / overlap samples. */
    SpectralProcessor (Owner& ownerToCall, int sizeOfFft, int overlapFactor)
        : owner (ownerToCall)
        , fftSize (sizeOfFft)
        , overlap (overlapFactor)
        , window (WindowFunction<float>::createLookupTable (sizeOfFft, &WindowFunction<float>::hamming))
        , fft (juce::roundToInt (std::log2 ((double) sizeOfFft)))
        , work ((size_t) sizeOfFft * 2)
    {
        jassert (juce::isPowerOfTwo (sizeOfFft) && overlapFactor > 0 && sizeOfFft % overlapFactor == 0);
    }

    juce::String getClassName() const override { return "SpectralProcessor"; }

    int getFftSize() const noexcept { return fftSize; }
    int getHopSize() const noexcept { return fftSize / overlap; }

    /** Frames that start inside a signal of `length` samples. */
    int getNumFrames (int length) const noexcept { return length <= 0 ? 0 : (length + getHopSize() - 1) / getHopSize(); }

    const std::vector<float>& getWindow() const noexcept { return window; }

    /** Runs every frame that starts inside [0, length), zero-padding frames that run past
        the end. The magnitudes passed on hold fftSize entries, |X[k]| unscaled. False when
        the owner was asked to exit (checked before every frame). */
    bool process (const float* samples, int length)
    {
        const auto hop = getHopSize();
        for (int start = 0; start < length; start += hop)
        {
            if (owner.shouldExit())
                return false;

            const auto count = std::min (fftSize, length - start);
            std::copy (samples + start, samples + start + count, work.begin());
            std::fill (work.begin() + count, work.end(), 0.0f);
            juce::FloatVectorOperations::multiply (work.data(), window.data(), fftSize);
            fft.performFrequencyOnlyForwardTransform (work.data());
            owner.processFrame (start / hop, work.data());
        }
        return true;
    }

private:
    Owner& owner;
    int fftSize;
    int overlap;
    std::vector<float> window;
    juce::dsp::FFT fft;
    std::vector<float> work;
};

} // namespace korvel
