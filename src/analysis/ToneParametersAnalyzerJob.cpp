/*
 * Measures a region's spectrum frame by frame, then reads the tone corners from it. `compute`
 * stores the corners only at the end, so a run that is asked to exit during the measurement leaves
 * `result` as it was. Levels are relative to the spectrum's peak, so a sound's loudness does not
 * move its corners.
 */
#include "analysis/ToneParametersAnalyzerJob.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace korvel
{

namespace
{
constexpr float frameDecay = 0.99f;
constexpr float lowCornerLevel = 0.2511886f;  // -12 dB
constexpr float highCornerLevel = 0.0056234f; // -45 dB
constexpr double lowestSearchedHz = 30.0;
constexpr double lowestLowCorner = 40.0;
constexpr double highestHighCorner = 10000.0;
constexpr double lowestMidLow = 400.0;
constexpr double analysedMidHigh = 16000.0;
constexpr int lastLowCornerBin = 1023;
constexpr int firstHighCornerBin = 1024;
} // namespace

ToneParametersAnalyzerJob::ToneParametersAnalyzerJob (ToneParametersAnalyzer::Result& resultToWrite,
                                                      const AnalysisRegion& regionToRead, double rate)
    : SampleAnalyzer::Job ("ToneParametersAnalyzerJob")
    , result (resultToWrite)
    , region (regionToRead)
    , sampleRate (rate)
{
}

bool ToneParametersAnalyzerJob::compute()
{
    std::vector<float> spectrum;
    if (! measureSpectrum (spectrum))
        return false;

    // Starting from the stored corners is what lets a corner that is not found keep its value.
    auto corners = result;
    findCorners (spectrum.data(), sampleRate, corners);
    result = corners;
    return true;
}

bool ToneParametersAnalyzerJob::measureSpectrum (std::vector<float>& spectrum) const
{
    using Window = juce::dsp::WindowingFunction<float>;

    spectrum.assign ((size_t) numBins, 0.0f);
    std::vector<float> work ((size_t) fftSize * 2);
    juce::dsp::FFT fft (fftOrder);
    // A window of half the frame: the second half of each frame enters unweighted.
    const Window window ((size_t) numBins, Window::blackman, true);

    const auto numFrames = (int) std::ceil ((float) region.length / (float) numBins);
    const auto magnitudeScale = 1.0f / (float) numBins;
    int frameStart = 0;

    for (int frame = 0; frame < numFrames; ++frame)
    {
        if (shouldExit())
            return false;

        const auto frameLength = std::max (0, std::min (fftSize, region.length - frameStart));
        // The transform works in place, so the last frame's output is cleared here; this also
        // zero-pads a frame shorter than fftSize.
        std::fill (work.begin(), work.end(), 0.0f);
        region.copyFrames (work.data(), frameStart, frameLength);
        window.multiplyWithWindowingTable (work.data(), (size_t) numBins);
        fft.performRealOnlyForwardTransform (work.data(), true);

        if (frame > 0)
            juce::FloatVectorOperations::multiply (spectrum.data(), frameDecay, numBins);

        for (int b = 0; b < numBins; ++b)
        {
            const double re = work[(size_t) (2 * b)], im = work[(size_t) (2 * b + 1)];
            const auto magnitude = (float) std::sqrt (re * re + im * im) * magnitudeScale;
            spectrum[(size_t) b] = std::max (spectrum[(size_t) b], magnitude);
        }

        // The step is half the frame's actual length, so steps shrink near the end: a region of
        // 5000 samples gives 3 frames, starting at 0, 2048 and 3524.
        frameStart += frameLength / 2;
    }

    const auto peak = *std::max_element (spectrum.begin(), spectrum.end());
    // Silence or an empty region has a peak of 0; the division is skipped and the spectrum stays
    // all zero, so no corner is found.
    if (peak > 0.0f)
        juce::FloatVectorOperations::multiply (spectrum.data(), 1.0f / peak, numBins);
    return true;
}

void ToneParametersAnalyzerJob::findCorners (const float* spectrum, double sampleRate,
                                             ToneParametersAnalyzer::Result& corners) noexcept
{
    // At 44100 Hz a bin is about 10.77 Hz wide, so the search starts at bin 3 (32.3 Hz); a hit
    // there is raised to 40 Hz.
    const auto binHz = sampleRate / fftSize;
    const auto firstBin = (int) std::ceil (lowestSearchedHz / binHz);
    auto lowBin = firstBin;

    for (int b = firstBin; b <= lastLowCornerBin; ++b)
    {
        if (spectrum[b] > lowCornerLevel)
        {
            corners.lowCorner = std::max (lowestLowCorner, b * binHz);
            lowBin = b;
            break;
        }
    }

    // Stopping above the low corner's bin keeps the two corners on different bins. At 44100 Hz,
    // hits from bin 929 up are capped at 10000 Hz.
    for (int b = firstHighCornerBin; b > lowBin; --b)
    {
        if (spectrum[b] > highCornerLevel)
        {
            corners.highCorner = std::min (highestHighCorner, b * binHz);
            break;
        }
    }

    corners.midLow = std::max (lowestMidLow, corners.lowCorner);
    corners.midHigh = analysedMidHigh;
}

} // namespace korvel
