#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>

namespace korvel
{

class SampledSound;

/** The frames an analysis reads: [start, start + length) of the first channel of a buffer
    that nobody writes while the analysis runs. A buffer without channels, or one that
    reports having been cleared, reads as silence. */
struct AnalysisRegion
{
    /** Frames handed to a job between two checks of its exit flag. */
    static constexpr int chunkFrames = 256;

    const juce::AudioBuffer<float>* buffer = nullptr;
    int start = 0;
    int length = 0;

    /** A sound's trimmed region of its sample. */
    static AnalysisRegion of (const SampledSound& sound);

    bool readsAsSilence() const noexcept;

    /** Copies `count` frames starting `offset` frames into the region. */
    void copyFrames (float* destination, int offset, int count) const noexcept;

    /** Walks the region in chunks of at most chunkFrames, handing each to
        process (samples, count, offset) in a scratch copy the function may change. Checks
        the job's exit flag before every chunk; false when it was asked to exit. */
    template <typename ChunkFunction>
    bool forEachChunk (const juce::ThreadPoolJob& job, ChunkFunction&& process) const
    {
        std::array<float, chunkFrames> scratch;

        for (int offset = 0; offset < length; offset += chunkFrames)
        {
            if (job.shouldExit())
                return false;

            const auto count = std::min (chunkFrames, length - offset);
            copyFrames (scratch.data(), offset, count);
            process (scratch.data(), count, offset);
        }

        return true;
    }

    /** Walks the region like forEachChunk, letting transform (samples, count, offset)
        change each chunk, and measures the RMS level of the transformed region, rounded to
        float; a level that is not a normal number (a silent or empty region) reads as 1.
        When `dryRms` is given it receives the level of the untouched region. Nothing is
        stored when the job was asked to exit. */
    template <typename Transform>
    bool measureLevel (const juce::ThreadPoolJob& job, Transform&& transform, double& transformedRms,
                       float* dryRms) const
    {
        double drySum = 0.0, transformedSum = 0.0;

        const auto completed = forEachChunk (job,
                                             [&] (float* samples, int count, int offset)
                                             {
                                                 if (dryRms != nullptr)
                                                     drySum += sumOfSquares (samples, count);
                                                 transform (samples, count, offset);
                                                 transformedSum += sumOfSquares (samples, count);
                                             });
        if (! completed)
            return false;

        transformedRms = levelOrOne ((float) rootMeanSquare (transformedSum, length));
        if (dryRms != nullptr)
            *dryRms = (float) rootMeanSquare (drySum, length);
        return true;
    }

    /** A level that can divide: 1 in place of zero, subnormal, infinite or NaN levels. */
    static float levelOrOne (float level) noexcept;

    /** Sum of the squares, accumulated in double. */
    static double sumOfSquares (const float* samples, int count) noexcept;

    /** Square root of the mean square for a sum over `count` frames; 0 without frames. */
    static double rootMeanSquare (double sumOfSquares, int count) noexcept;
};

} // namespace korvel
