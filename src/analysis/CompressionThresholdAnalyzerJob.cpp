/*
 * Runs a one-pole envelope follower over the region and turns its highest value into a threshold.
 * Envelope and peak live outside the chunk callback, so the result does not depend on how the
 * region is divided.
 */
#include "analysis/CompressionThresholdAnalyzerJob.h"

#include <cmath>

namespace korvel
{

namespace
{
constexpr double floorDb = -100.0;
constexpr double headroomDb = 20.0;
} // namespace

CompressionThresholdAnalyzerJob::CompressionThresholdAnalyzerJob (CompressionThresholdAnalyzer::Record& resultToWrite,
                                                                  const AnalysisRegion& regionToRead, double rate)
    : SampleAnalyzer::Job ("CompressionThresholdAnalyzerJob")
    , result (resultToWrite)
    , region (regionToRead)
    , sampleRate (rate)
{
}

// A peak of 0.5 is about -6 dB and gives -26 dB. Zero has no logarithm and takes the floor, giving
// -120 dB.
float CompressionThresholdAnalyzerJob::thresholdForPeak (float peakLevel) noexcept
{
    const auto levelDb = peakLevel > 0.0f ? std::max (floorDb, 20.0 * std::log10 ((double) peakLevel)) : floorDb;
    return (float) (levelDb - headroomDb);
}

bool CompressionThresholdAnalyzerJob::compute()
{
    // Share of the distance to the input that remains after one frame. At 48 kHz, 0.0009 s is 43.2
    // frames, which gives about 0.977.
    const auto attack = std::exp (-1.0 / (sampleRate * result.attackTime));
    const auto release = std::exp (-1.0 / (sampleRate * result.releaseTime));
    float envelope = 0.0f, peak = 0.0f;

    const auto completed = region.forEachChunk (*this,
                                                [&] (const float* samples, int count, int)
                                                {
                                                    for (int i = 0; i < count; ++i)
                                                    {
                                                        const double u = std::abs (samples[i]);
                                                        const auto a = u > envelope ? attack : release;
                                                        // Rising from 0 towards 1 with that factor, the
                                                        // first step reaches about 0.023.
                                                        envelope = (float) ((envelope - u) * a + u);
                                                        peak = std::max (peak, envelope);
                                                    }
                                                });
    if (! completed)
        return false;

    // Stored only after a complete walk, so an interrupted job leaves the previous values.
    result.peakLevel.store (peak);
    result.thresholdDb = thresholdForPeak (peak);
    return true;
}

} // namespace korvel
