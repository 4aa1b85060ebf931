/*
 * Gives the analysis jobs their view of a sample and the level arithmetic they share, with silence
 * handled in one place so that callers need no special case.
 */
#include "analysis/AnalysisRegion.h"
#include "engine/SampledSound.h"

#include <cmath>

namespace korvel
{

AnalysisRegion AnalysisRegion::of (const SampledSound& sound)
{
    const auto trim = sound.getTrimRange();
    return { &sound.getSampleBuffer(), trim.start, trim.end - trim.start };
}

bool AnalysisRegion::readsAsSilence() const noexcept
{
    return buffer == nullptr || buffer->getNumChannels() < 1 || buffer->hasBeenCleared();
}

void AnalysisRegion::copyFrames (float* destination, int offset, int count) const noexcept
{
    // The null and channel checks inside readsAsSilence must come before getReadPointer, which
    // needs a real first channel.
    if (readsAsSilence())
        juce::FloatVectorOperations::clear (destination, count);
    else
        juce::FloatVectorOperations::copy (destination, buffer->getReadPointer (0, start + offset), count);
}

float AnalysisRegion::levelOrOne (float level) noexcept { return std::isnormal (level) ? level : 1.0f; }

double AnalysisRegion::sumOfSquares (const float* samples, int count) noexcept
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += (double) samples[i] * samples[i];
    return sum;
}

// Four frames of 0.5 sum to 1.0, and the root of 1.0 / 4 gives 0.5.
double AnalysisRegion::rootMeanSquare (double sum, int count) noexcept
{
    return count < 1 ? 0.0 : std::sqrt (sum / count);
}

} // namespace korvel
