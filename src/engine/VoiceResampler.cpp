/*
 * Resamples an audio source by linear interpolation out of a ring buffer, with a second-order
 * low-pass against aliasing. The ratio counts input frames per output frame. render() cuts a
 * request into pulls that fit the ring; each pull settles the ratio, plans how much input it
 * needs, fills the ring, interpolates and then advances the counters. Above a ratio of 1 the
 * filter runs on the input as it enters the ring, below 1 on the finished output. prepare() has to
 * size the ring first, since rendering, skipping and checkpoints do nothing while its capacity is
 * 0. Skipping and checkpoints work on the same position counters as a pull, so a change to one
 * must be carried into the others.
 */
#include "engine/VoiceResampler.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvel
{

// Keeps a reference to the source, which therefore has to outlive the resampler. There is at least
// one filter state even for zero channels.
VoiceResampler::VoiceResampler (juce::AudioSource& inputToRead, int channels)
    : input (inputToRead)
    , numChannels (channels)
    , filterStates ((size_t)std::max (1, channels))
{
    // Gives the filter valid coefficients before the first ratio change; takeRatio() designs it
    // again only when the ratio differs from the last one used.
    designLowPass (ratio);
}

// Sizes the ring for the longest pull at the largest ratio and starts over. For 512 frames at a
// ratio of 2 the capacity is 1024 + 32 = 1056. Sizing the ring can allocate, so this belongs
// outside the audio callback.
void VoiceResampler::prepare (int maximumPull, double largestRatio)
{
    capacity = juce::roundToInt (std::max (1, maximumPull) * std::max (1.0, largestRatio)) + 32;
    ring.setSize (numChannels, capacity);
    flush();
}

// The longest pull whose input still fits the ring. With a capacity of 1056 and a ratio of 2 this
// is 1044 / 2 = 522 frames, which read at most 1044 + 3 = 1047. A ratio above the prepared one
// gives shorter pulls instead of overrunning: at 4 the limit is 261.
int VoiceResampler::framesPerPull (double r) const noexcept
{
    // A pull reads round(frames * ratio) + 3 input frames and keeps 8 spare.
    return std::max (1, (int)((capacity - 12) / std::max (r, 1.0e-9)));
}

// Returns the read position, counters and filter history to the start of a stream. The ratio and
// the filter coefficients stay as they are.
void VoiceResampler::flush() noexcept
{
    // The ring keeps what it held: a pull reads only frames it has written since the flush
    // (every read position lies within what planPull() asked for), so clearing the whole
    // ring at every voice start bought nothing.
    bufferPos = 0;
    samplesInBuffer = 0;
    anchorOffset = 0.0;
    framesSinceAnchor = 0;
    framesRead = 0;
    framesWritten = 0;
    std::fill (filterStates.begin(), filterStates.end(), FilterState{});
}

// Writes nothing when the ratio is not positive or the ring has no size, so the destination then
// keeps its previous contents.
void VoiceResampler::render (juce::AudioBuffer<float>& destination, int startFrame, int numFrames) noexcept
{
    if (ratio <= 0.0 || capacity == 0)
        return;

    const auto perPull = framesPerPull (ratio);
    for (int done = 0; done < numFrames;)
    {
        const auto count = std::min (perPull, numFrames - done);
        pull (destination, startFrame + done, count);
        done += count;
    }
}

// Moves the position as render() would for the same number of frames, but produces no audio: the
// source is not read, and the ring and the filter history stay untouched. It splits the frames
// just as render() does, because the planned read of each pull is rounded and depends on its
// length.
void VoiceResampler::skip (int numFrames) noexcept
{
    if (ratio <= 0.0 || capacity == 0)
        return;

    const auto perPull = framesPerPull (ratio);
    for (int done = 0; done < numFrames;)
    {
        const auto count = std::min (perPull, numFrames - done);
        // Has to precede planPull(), which multiplies the frames since the anchor by the new
        // ratio.
        takeRatio (ratio);
        int toRead, consumed;
        double startPosition;
        planPull (count, toRead, consumed, startPosition);
        samplesInBuffer += toRead - consumed;
        framesRead += toRead;
        bufferPos = (bufferPos + consumed) % capacity;
        framesSinceAnchor += count;
        framesWritten += count;
        done += count;
    }
}

// Moves the anchor to the current position when the ratio changes. Otherwise the new ratio would
// apply to frames already rendered: after 1000 frames at 1.0, a switch to 2.0 would jump from
// position 1000 to 2000.
void VoiceResampler::takeRatio (double newRatio) noexcept
{
    if (lastRatio == newRatio)
        return;

    // Only the fraction is kept, because bufferPos has already moved past the whole frames. Three
    // frames at 1.5 reach 4.5, so the new anchor is 0.5.
    const auto position = anchorOffset + (double)framesSinceAnchor * lastRatio;
    anchorOffset = position - std::floor (position);
    framesSinceAnchor = 0;
    designLowPass (newRatio);
    lastRatio = newRatio;
}

// Works out, without changing any state, where a pull starts, how many input frames it passes and
// how many must be read beyond those already buffered.
void VoiceResampler::planPull (int numFrames, int& toRead, int& consumed, double& startPosition) const noexcept
{
    startPosition = anchorOffset + (double)framesSinceAnchor * ratio;
    const auto startWhole = (juce::int64)startPosition;
    const auto endPosition = anchorOffset + (double)(framesSinceAnchor + numFrames) * ratio;
    // The difference of two truncated positions, not a rounded length, so no error builds up over
    // many pulls. At a ratio of 1.5 from position 0, single-frame pulls consume 1, 2, 1, 2 frames.
    consumed = (int)((juce::int64)endPosition - startWhole);

    int needed;
    if (readsAhead)
    {
        // As far as the framework's resampler reads.
        needed = juce::roundToInt (numFrames * ratio) + 3;
    }
    else
    {
        // The last output frame interpolates between its whole position and the one after, hence
        // the 2. Four frames at 0.5 end at 1.5 and need frames 0 to 2, so 3. At a ratio of 3 they
        // end at 9 and need 11, but the pull consumes 12; taking the larger keeps samplesInBuffer
        // from going negative.
        const auto last = anchorOffset + (double)(framesSinceAnchor + numFrames - 1) * ratio;
        needed = std::max ((int)((juce::int64)last - startWhole) + 2, consumed);
    }
    // Zero when enough is already buffered, as can happen after readInputUpTo().
    toRead = std::max (0, needed - samplesInBuffer);
}

// Appends source frames behind those already buffered, in up to two runs when they wrap round the
// end of the ring. The caller keeps the total within the free space; otherwise unread frames would
// be overwritten.
void VoiceResampler::readInput (int numFrames, int channels) noexcept
{
    const int size = capacity;
    int endOfBuffer = bufferPos + samplesInBuffer;

    while (numFrames > 0)
    {
        endOfBuffer %= size;
        const int count = std::min (numFrames, size - endOfBuffer);

        input.getNextAudioBlock (juce::AudioSourceChannelInfo (&ring, endOfBuffer, count));

        // When shrinking, the filter must run before interpolation, since frequencies above the
        // output's range would already have folded back afterwards. Frames are filtered once, on
        // entry, and stay filtered in the ring. Flush points count from framesRead, the input
        // position.
        if (lastRatio > 1.0001)
            applyFilters (ring, endOfBuffer, count, channels, framesRead);

        samplesInBuffer += count;
        endOfBuffer += count;
        framesRead += count;
        numFrames -= count;
    }
}

// Reads ahead until `totalFrames` input frames have been read since the flush, or the ring is
// full. Later pulls then find these frames buffered and read less.
void VoiceResampler::readInputUpTo (juce::int64 totalFrames) noexcept
{
    if (capacity > 0 && totalFrames > framesRead)
        readInput ((int)std::min ((juce::int64) (capacity - samplesInBuffer), totalFrames - framesRead), numChannels);
}

// Copies the position, filter history and buffered frames. Returns false and leaves the checkpoint
// alone when they do not fit its fixed arrays or nothing is prepared. The ratio is not stored, so
// the caller has to pass it to restoreCheckpoint().
bool VoiceResampler::saveCheckpoint (Checkpoint& checkpoint) const noexcept
{
    if (numChannels > Checkpoint::maxChannels || samplesInBuffer > Checkpoint::maxBuffered || capacity == 0)
        return false;

    checkpoint.framesSinceAnchor = framesSinceAnchor;
    checkpoint.framesRead = framesRead;
    checkpoint.framesWritten = framesWritten;
    checkpoint.anchorOffset = anchorOffset;
    checkpoint.numBuffered = samplesInBuffer;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        checkpoint.filters[ch] = filterStates[(size_t)ch];
        // Unrolls the ring so that the oldest buffered frame comes first, which makes the copy
        // independent of bufferPos and the capacity.
        for (int i = 0; i < samplesInBuffer; ++i)
            checkpoint.buffered[ch][i] = ring.getSample (ch, (bufferPos + i) % capacity);
    }
    return true;
}

// Continues from a saved position. The buffered frames go to the start of the ring, which is why
// bufferPos becomes 0.
void VoiceResampler::restoreCheckpoint (const Checkpoint& checkpoint, double checkpointRatio) noexcept
{
    if (capacity == 0)
        return;

    bufferPos = 0;
    samplesInBuffer = std::min (checkpoint.numBuffered, capacity);
    framesSinceAnchor = checkpoint.framesSinceAnchor;
    framesRead = checkpoint.framesRead;
    framesWritten = checkpoint.framesWritten;
    anchorOffset = checkpoint.anchorOffset;
    for (int ch = 0; ch < std::min (numChannels, (int)Checkpoint::maxChannels); ++ch)
    {
        filterStates[(size_t)ch] = checkpoint.filters[ch];
        for (int i = 0; i < samplesInBuffer; ++i)
            ring.setSample (ch, i, checkpoint.buffered[ch][i]);
    }

    ratio = checkpointRatio;
    if (lastRatio != checkpointRatio)
        designLowPass (checkpointRatio);
    // Marks the ratio as already taken. Otherwise the next pull would move the anchor, and the
    // restored position would be computed from a different anchor and frame count than the saved
    // one.
    lastRatio = checkpointRatio;
}

// Renders one stretch of at most framesPerPull() frames. On entry bufferPos stands at the whole
// part of the start position, and the counters advance only at the end, so everything before that
// works from the position at the start.
void VoiceResampler::pull (juce::AudioBuffer<float>& destination, int startFrame, int numFrames) noexcept
{
    const auto localRatio = ratio;
    takeRatio (localRatio);

    int toRead, consumed;
    double startPosition;
    planPull (numFrames, toRead, consumed, startPosition);

    const int size = capacity;
    bufferPos %= size;
    const int channels = std::min (numChannels, destination.getNumChannels());
    readInput (toRead, channels);

    const auto startWhole = (juce::int64)startPosition;

    // Needs a whole start position as well as a ratio of 1: after a change from 1.5 the anchor may
    // be 0.5, and every frame then still lies between two input frames.
    if (localRatio == 1.0 && startPosition == (double)startWhole)
    {
        // Interpolation at a zero offset gives the buffered frames themselves.
        const int first = std::min (numFrames, size - bufferPos);
        // Up to two copies per channel: with a capacity of 544 and bufferPos at 540, ten frames
        // take 4 from the end of the ring and 6 from its start.
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = destination.getWritePointer (ch, startFrame);
            const auto* in = ring.getReadPointer (ch);
            std::copy (in + bufferPos, in + bufferPos + first, out);
            std::copy (in, in + (numFrames - first), out + first);
        }
    }
    else
    {
        float* dest[32];
        const float* src[32];
        const int interpolated = std::min (channels, 32);
        for (int ch = 0; ch < interpolated; ++ch)
        {
            dest[ch] = destination.getWritePointer (ch, startFrame);
            src[ch] = ring.getReadPointer (ch);
        }

        // Each output frame's read position is worked out from its index since the ratio
        // last changed, not by stepping from the previous frame: no frame waits for the
        // one before it, and the positions do not depend on where pulls begin.
        const auto base = bufferPos;
        const auto anchor = anchorOffset;
        const auto firstIndex = framesSinceAnchor;
        // Turns an output index into a ring index, its right-hand neighbour and the fraction
        // between them. One subtraction is enough to wrap, as a pull never spans more than the
        // ring.
        const auto frame = [&] (int m, float& alpha, int& position, int& next)
        {
            const auto t = anchor + (double)(firstIndex + m) * localRatio;
            const auto whole = (juce::int64)t;
            alpha = (float)(t - (double)whole);
            position = base + (int)(whole - startWhole);
            position -= position >= size ? size : 0;
            next = position + 1 < size ? position + 1 : 0;
        };

        if (interpolated == 2)
        {
            const auto* l = src[0];
            const auto* r = src[1];
            auto* outL = dest[0];
            auto* outR = dest[1];
            int m = 0;
#if defined(__SSE2__)
            // Four frames at a time while neither frame of any pair wraps round the ring:
            // the same positions and the same arithmetic as the frame loop below, in lanes.
            // The lanes hold positions since the anchor as 32-bit integers.
            if (startPosition + (double)(numFrames + 1) * localRatio < 2.0e9)
            {
                const auto ratios = _mm_set1_pd (localRatio);
                const auto offsets = _mm_set1_pd (anchor);
                const auto first = (double)firstIndex;
                const int startWhole32 = (int)startWhole;
                // The furthest whole step from the start whose neighbour is still inside the ring,
                // at index size - 1.
                const int lastWhole = size - 2 - base;
                const auto interpolate =
                    [] (const float* channel, int p0, int p1, int p2, int p3, __m128 alpha, float* out)
                {
                    // Each pair of neighbours is one 64-bit load.
                    const auto pair = [channel] (__m128 v, int p, bool high)
                    {
                        const auto* at = reinterpret_cast<const __m64*> (channel + p);
                        return high ? _mm_loadh_pi (v, at) : _mm_loadl_pi (v, at);
                    };
                    // Holds the frame at p0, its neighbour, the frame at p1 and its neighbour. The
                    // shuffles below then gather the even lanes as the frames and the odd lanes as
                    // the neighbours.
                    const auto firstPair = pair (pair (_mm_setzero_ps(), p0, false), p1, true);
                    const auto secondPair = pair (pair (_mm_setzero_ps(), p2, false), p3, true);
                    const auto at = _mm_shuffle_ps (firstPair, secondPair, _MM_SHUFFLE (2, 0, 2, 0));
                    const auto after = _mm_shuffle_ps (firstPair, secondPair, _MM_SHUFFLE (3, 1, 3, 1));
                    _mm_storeu_ps (out, _mm_add_ps (at, _mm_mul_ps (alpha, _mm_sub_ps (after, at))));
                };
                for (; m + 4 <= numFrames; m += 4)
                {
                    const auto t01 =
                        _mm_add_pd (offsets, _mm_mul_pd (_mm_setr_pd (first + m, first + (m + 1)), ratios));
                    const auto t23 =
                        _mm_add_pd (offsets, _mm_mul_pd (_mm_setr_pd (first + (m + 2), first + (m + 3)), ratios));
                    // Truncation equals rounding down here because positions are never negative;
                    // it matches the integer cast in the frame loop.
                    const auto whole01 = _mm_cvttpd_epi32 (t01);
                    const auto whole23 = _mm_cvttpd_epi32 (t23);
                    // Positions rise with the index, so checking the fourth frame covers all four.
                    // At the first group that would wrap, the frame loop takes over for the rest
                    // of the pull.
                    const int whole3 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (whole23, 1)) - startWhole32;
                    if (whole3 > lastWhole)
                        break;
                    const auto alpha = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (t01, _mm_cvtepi32_pd (whole01))),
                                                      _mm_cvtpd_ps (_mm_sub_pd (t23, _mm_cvtepi32_pd (whole23))));
                    const int p0 = base + _mm_cvtsi128_si32 (whole01) - startWhole32;
                    const int p1 = base + _mm_cvtsi128_si32 (_mm_shuffle_epi32 (whole01, 1)) - startWhole32;
                    const int p2 = base + _mm_cvtsi128_si32 (whole23) - startWhole32;
                    const int p3 = base + whole3;
                    interpolate (l, p0, p1, p2, p3, alpha, outL + m);
                    interpolate (r, p0, p1, p2, p3, alpha, outR + m);
                }
            }
#endif
            for (; m < numFrames; ++m)
            {
                float alpha;
                int position, next;
                frame (m, alpha, position, next);
                outL[m] = l[position] + alpha * (l[next] - l[position]);
                outR[m] = r[position] + alpha * (r[next] - r[position]);
            }
        }
        else
        {
            for (int m = 0; m < numFrames; ++m)
            {
                float alpha;
                int position, next;
                frame (m, alpha, position, next);
                for (int ch = 0; ch < interpolated; ++ch)
                    dest[ch][m] = src[ch][position] + alpha * (src[ch][next] - src[ch][position]);
            }
        }
    }

    bufferPos = (bufferPos + consumed) % size;
    // Frames beyond those consumed stay buffered, so the next pull finds its first neighbours
    // without reading them again.
    samplesInBuffer -= consumed;
    framesSinceAnchor += numFrames;
    framesWritten += numFrames;

    if (localRatio < 0.9999)
    {
        // When stretching, the filter removes the images that interpolation leaves above the
        // input's range. framesWritten has already advanced, so the length is taken off to get the
        // index of the first frame.
        applyFilters (destination, startFrame, numFrames, channels, framesWritten - numFrames);
    }
    else if (localRatio <= 1.0001 && numFrames > 0)
    {
        // Keep the filter primed with the latest output, so that switching it on later
        // does not start from stale values.
        for (int ch = channels; --ch >= 0;)
        {
            const auto* last = destination.getReadPointer (ch, startFrame + numFrames - 1);
            auto& fs = filterStates[(size_t)ch];
            if (numFrames > 1)
            {
                fs.y2 = fs.x2 = *(last - 1);
            }
            else
            {
                // A single frame has no predecessor in this pull, so the previous latest value
                // moves back one place.
                fs.y2 = fs.y1;
                fs.x2 = fs.x1;
            }
            fs.y1 = fs.x1 = *last;
        }
    }
}

// Second-order Butterworth low-pass with its cutoff at half the lower of the two sample rates.
// Ratios of 2 and 0.5 both give a proportional rate of 0.25, so n is 1 and the first coefficient
// is 1 / (2 + 1.414) = 0.293. The floor of 0.001 keeps the tangent away from zero at extreme
// ratios.
void VoiceResampler::designLowPass (double frequencyRatio) noexcept
{
    const double proportionalRate = frequencyRatio > 1.0 ? 0.5 / frequencyRatio : 0.5 * frequencyRatio;
    const double n = 1.0 / std::tan (juce::MathConstants<double>::pi * std::max (0.001, proportionalRate));
    const double nSquared = n * n;
    const double c1 = 1.0 / (1.0 + juce::MathConstants<double>::sqrt2 * n + nSquared);

    coefficients[0] = c1;
    coefficients[1] = c1 * 2.0f;
    coefficients[2] = c1;
    coefficients[3] = 1.0;
    coefficients[4] = c1 * 2.0 * (1.0 - nSquared);
    coefficients[5] = c1 * (1.0 - juce::MathConstants<double>::sqrt2 * n + nSquared);
}

// `firstIndex` is the frame's count since the flush: input frames when filtering the ring, output
// frames when filtering the destination.
void VoiceResampler::applyFilters (juce::AudioBuffer<float>& buffer, int start, int num, int channels,
                                   juce::int64 firstIndex) noexcept
{
    // The filter state is cleared of a decayed history only at fixed frame counts since
    // the flush, so where a run of the filter begins or ends changes nothing.
    for (int done = 0; done < num;)
    {
        // Frames left until the next multiple of the interval. If the interval were 64, a run
        // starting at index 100 would first take 64 - 36 = 28 frames. The state is tested only
        // when a run reaches that multiple.
        const auto untilFlush = flushInterval - (int)((firstIndex + done) % flushInterval);
        const auto count = std::min (untilFlush, num - done);
        applyFilterRun (buffer, start + done, count, channels);
        if (count == untilFlush)
            for (int ch = 0; ch < std::min (channels, (int)filterStates.size()); ++ch)
                flushTinyState (filterStates[(size_t)ch]);
        done += count;
    }
}

// Filters a run without testing for a decayed state. Stereo goes through both channels together,
// other layouts one channel at a time.
void VoiceResampler::applyFilterRun (juce::AudioBuffer<float>& buffer, int start, int num, int channels) noexcept
{
    if (channels != 2)
    {
        for (int ch = channels; --ch >= 0;)
            applyFilter (buffer.getWritePointer (ch, start), num, filterStates[(size_t)ch]);
        return;
    }

    auto* left = buffer.getWritePointer (0, start);
    auto* right = buffer.getWritePointer (1, start);
#if defined(__SSE2__)
    // Both channels in the two lanes of a vector, each computing exactly what
    // filterSample() would.
    auto& l = filterStates[0];
    auto& r = filterStates[1];
    const auto c0 = _mm_set1_pd (coefficients[0]), c1 = _mm_set1_pd (coefficients[1]),
               c2 = _mm_set1_pd (coefficients[2]), c4 = _mm_set1_pd (coefficients[4]),
               c5 = _mm_set1_pd (coefficients[5]);
    // The mask clears the sign bit, giving the absolute value of each lane.
    const auto tiny = _mm_set1_pd (1.0e-8), magnitude = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffff));
    auto x1 = _mm_setr_pd (l.x1, r.x1), x2 = _mm_setr_pd (l.x2, r.x2);
    auto y1 = _mm_setr_pd (l.y1, r.y1), y2 = _mm_setr_pd (l.y2, r.y2);
    for (int i = 0; i < num; ++i)
    {
        const auto in = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i)));
        const auto out = _mm_sub_pd (
            _mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (c0, in), _mm_mul_pd (c1, x1)), _mm_mul_pd (c2, x2)),
                        _mm_mul_pd (c5, y2)),
            _mm_mul_pd (c4, y1));
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;
        // The comparison yields all ones or all zeros per lane, so the AND keeps the output or
        // turns it into zero without a branch. Only the stored sample is affected; y1 already
        // holds the exact value.
        const auto audible = _mm_and_pd (_mm_cmpgt_pd (_mm_and_pd (out, magnitude), tiny), out);
        const auto samples = _mm_cvtpd_ps (audible);
        _mm_store_ss (left + i, samples);
        _mm_store_ss (right + i, _mm_shuffle_ps (samples, samples, _MM_SHUFFLE (1, 1, 1, 1)));
    }
    // The low lane goes back to the left state and the high lane to the right, so the next run
    // continues where this one ended.
    _mm_storel_pd (&l.x1, x1);
    _mm_storeh_pd (&r.x1, x1);
    _mm_storel_pd (&l.x2, x2);
    _mm_storeh_pd (&r.x2, x2);
    _mm_storel_pd (&l.y1, y1);
    _mm_storeh_pd (&r.y1, y1);
    _mm_storel_pd (&l.y2, y2);
    _mm_storeh_pd (&r.y2, y2);
#else
    auto l = filterStates[0], r = filterStates[1];
    for (int i = 0; i < num; ++i)
    {
        filterSample (left[i], l);
        filterSample (right[i], r);
    }
    // The loop worked on copies, so without this the next run would start from old history.
    filterStates[0] = l;
    filterStates[1] = r;
#endif
}

void VoiceResampler::applyFilter (float* samples, int num, FilterState& fs) const noexcept
{
    for (int i = 0; i < num; ++i)
        filterSample (samples[i], fs);
}

// One step of the filter on its last two inputs and last two outputs. The history is shifted
// oldest first; the other order would overwrite a value before it is moved.
void VoiceResampler::filterSample (float& sample, FilterState& fs) const noexcept
{
    const double in = sample;
    // The previous output's term comes last: everything else is known a frame earlier, so
    // one frame waits on the last for a multiply and a subtraction only.
    const double out = coefficients[0] * in + coefficients[1] * fs.x1 + coefficients[2] * fs.x2 -
                       coefficients[5] * fs.y2 - coefficients[4] * fs.y1;

    fs.x2 = fs.x1;
    fs.x1 = in;
    fs.y2 = fs.y1;
    fs.y1 = out;

    // Values within 1e-8 of zero become silence, as in the framework's filter on x86. The
    // state keeps the exact value, so that the test is not part of what the next frame
    // waits for; flushTinyState() clears a decayed state every flushInterval frames
    // instead. Decided on the magnitude alone: the sign of audio flips from sample to
    // sample, and branches on it were mispredicted about as often as not.
    sample = (float)(std::abs (out) > 1.0e-8 ? out : 0.0);
}

// Stops a fading tail from shrinking into denormal numbers, which are slow to compute with on many
// processors. Both outputs must be tiny, because a loud signal crossing zero can make one of them
// small by itself. The input history needs no clearing, as two new frames replace it.
void VoiceResampler::flushTinyState (FilterState& fs) noexcept
{
    constexpr double tiny = 1.0e-8;
    if (std::abs (fs.y1) <= tiny && std::abs (fs.y2) <= tiny)
        fs.y1 = fs.y2 = 0.0;
}

} // namespace korvel
