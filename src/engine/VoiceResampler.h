#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace korvel
{

/** Linear-interpolating resampler for one voice, with a two-pole low-pass on the input
    when it reads faster than it writes and on the output when it reads slower (the same
    arithmetic, sample for sample, as the framework's resampling source). Unlike that
    source it takes no lock, never resizes its buffer while rendering, and copies straight
    through at a ratio of exactly 1.

    Each output frame's read position is worked out from the frame's index since the ratio
    last changed, and the filters clear a state decayed to silence only at fixed frame
    counts since the flush, so while the ratio holds, the frames do not depend on how the output is split into pulls.
   That lets a voice play frames rendered ahead of time and take over the computation from a saved state (Checkpoint)
   with the same result.

    Everything runs on one thread except prepare(), which must not overlap render(). */
class VoiceResampler
{
public:
    VoiceResampler (juce::AudioSource& input, int numChannels);

    /** Sizes the ring buffer so that a pull of up to maximumPull output frames at up to
        largestRatio never needs more room. Allocates. */
    void prepare (int maximumPull, double largestRatio);

    /** The largest pull render() takes in one go at the given ratio. */
    int framesPerPull (double ratio) const noexcept;

    /** Input frames per output frame; values not above 0 are ignored by render(). */
    void setRatio (double newRatio) noexcept { ratio = newRatio; }
    double getRatio() const noexcept { return ratio; }
    int getNumChannels() const noexcept { return numChannels; }

    /** Forgets the buffered input and the filter state. */
    void flush() noexcept;

    /** Writes numFrames frames at startFrame of the destination's first channels. */
    void render (juce::AudioBuffer<float>& destination, int startFrame, int numFrames) noexcept;

    /** Moves on by numFrames output frames as render() would, counting the input it would
        read, without reading or writing anything. */
    void skip (int numFrames) noexcept;

    /** Input frames read since the last flush. */
    juce::int64 getFramesRead() const noexcept { return framesRead; }
    /** Output frames since the ratio last changed (since the flush while it holds). */
    juce::int64 getFramesSinceRatioChange() const noexcept { return framesSinceAnchor; }

    /** Reads only as much input as the frames written need, instead of a few frames ahead
        of them. The frames are the same; what a saved state holds stays small. */
    void setReadsAhead (bool shouldReadAhead) noexcept { readsAhead = shouldReadAhead; }

    struct FilterState
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };

    /** What a resampler that reads no further than it must (setReadsAhead (false)) needs
        to go on from an output frame: the buffered input not yet passed, the filter states
        and the counters. */
    struct Checkpoint
    {
        static constexpr int maxBuffered = 4;
        static constexpr int maxChannels = 2;

        juce::int64 framesSinceAnchor = 0, framesRead = 0, framesWritten = 0;
        double anchorOffset = 0.0;
        FilterState filters[maxChannels];
        float buffered[maxChannels][maxBuffered]{};
        int numBuffered = 0;
    };

    /** False when the state is too large for a checkpoint (it reads ahead, or has more
        than two channels). */
    bool saveCheckpoint (Checkpoint& checkpoint) const noexcept;
    /** Goes on from a checkpoint saved at `checkpointRatio`, which becomes the ratio. */
    void restoreCheckpoint (const Checkpoint& checkpoint, double checkpointRatio) noexcept;
    /** Reads input until getFramesRead() reaches `totalFrames` (filtered as the current
        ratio filters it), as a resampler reading ahead would have read it. */
    void readInputUpTo (juce::int64 totalFrames) noexcept;

private:
    void pull (juce::AudioBuffer<float>& destination, int startFrame, int numFrames) noexcept;
    void designLowPass (double frequencyRatio) noexcept;
    void applyFilter (float* samples, int num, FilterState& state) const noexcept;
    void filterSample (float& sample, FilterState& state) const noexcept;
    /** Input frames a pull of numFrames from the current position reads beyond what is
        buffered, and the frames it passes. */
    void planPull (int numFrames, int& toRead, int& consumed, double& startPosition) const noexcept;
    /** Takes a new ratio: the position so far is kept and counting starts again from it. */
    void takeRatio (double newRatio) noexcept;
    void readInput (int numFrames, int channels) noexcept;
    /** The filter over frames [start, start + num), the first of them frame firstIndex
        of the filter's input since the flush. */
    void applyFilters (juce::AudioBuffer<float>& buffer, int start, int num, int channels,
                       juce::int64 firstIndex) noexcept;
    void applyFilterRun (juce::AudioBuffer<float>& buffer, int start, int num, int channels) noexcept;
    /** Clears an output history that has decayed to silence (the per-sample test leaves
        the state exact). */
    static void flushTinyState (FilterState& state) noexcept;
    static constexpr int flushInterval = 64;

    juce::AudioSource& input;
    const int numChannels;
    juce::AudioBuffer<float> ring;
    std::vector<FilterState> filterStates;
    double coefficients[6]{};

    double ratio = 1.0, lastRatio = 1.0;
    // Read position of output frame k since the anchor: anchorOffset + k * ratio input
    // frames past the buffered frame the anchor was at.
    double anchorOffset = 0.0;
    juce::int64 framesSinceAnchor = 0, framesRead = 0, framesWritten = 0;
    int bufferPos = 0, samplesInBuffer = 0, capacity = 0;
    bool readsAhead = true;
};

} // namespace korvel
