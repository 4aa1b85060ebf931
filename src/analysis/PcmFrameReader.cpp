/*
 * Turns interleaved little-endian WAV samples into one float run per channel. forReader() chooses
 * the encoding or declines, read() fills the byte buffer from the stream and passes it to
 * convert(), which selects the template for that encoding. There the vector loop takes whole
 * groups of frames and returns how far it got, and the scalar loop finishes from that frame. Both
 * loops must give identical values, because the block length and the processor decide which one
 * handles a frame.
 */
#include "analysis/PcmFrameReader.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Guards all intrinsics and target attributes; on other processors the scalar loop does the whole
// conversion.
#define KORVEL_PCM_VECTORS 1
#else
#define KORVEL_PCM_VECTORS 0
#endif

namespace korvel
{

namespace
{
using Encoding = PcmFrameReader::Encoding;

/** The framework scales integer samples, moved to the top of an int32, by this (2^-31). */
constexpr float integerScale = 1.0f / (float)0x7fffffff;

template <Encoding encoding>
constexpr int sampleBytes = encoding == Encoding::int16 ? 2 : encoding == Encoding::int24 ? 3 : 4;

// Builds the word byte by byte, so neither alignment nor the host's byte order matters. Shorter
// integers go to the top of the word, which puts their sign bit in bit 31 and lets one scale serve
// all widths: the int16 bytes 00 40 become 0x40000000, which scales to 0.5.
template <Encoding encoding>
inline float scalarSample (const std::uint8_t* p) noexcept
{
    std::uint32_t bits = 0;
    if constexpr (encoding == Encoding::int16)
        bits = std::uint32_t (p[0]) << 16 | std::uint32_t (p[1]) << 24;
    else if constexpr (encoding == Encoding::int24)
        bits = std::uint32_t (p[0]) << 8 | std::uint32_t (p[1]) << 16 | std::uint32_t (p[2]) << 24;
    else
        bits = std::uint32_t (p[0]) | std::uint32_t (p[1]) << 8 | std::uint32_t (p[2]) << 16 | std::uint32_t (p[3]) << 24;

    if constexpr (encoding == Encoding::float32)
    {
        float value;
        // Copying the bits is the well-defined way to reinterpret them; float samples are neither
        // scaled nor clipped.
        std::memcpy (&value, &bits, sizeof value);
        return value;
    }
    else
    {
        // The signed cast must come before the float cast, or negative samples would turn into
        // large positive ones. 0x80000000 gives exactly -1.
        return (float)(std::int32_t)bits * integerScale;
    }
}

template <Encoding encoding>
void convertScalar (int numChannels, const std::uint8_t* frames, int from, int numFrames, float* const* channels) noexcept
{
    // Widened to size_t before multiplying, so long runs do not overflow an int. When `from`
    // equals numFrames the loop does nothing.
    const auto* p = frames + (size_t)from * (size_t)numChannels * sampleBytes<encoding>;
    for (int i = from; i < numFrames; ++i)
        for (int ch = 0; ch < numChannels; ++ch, p += sampleBytes<encoding>)
            channels[ch][i] = scalarSample<encoding> (p);
}

#if KORVEL_PCM_VECTORS
bool hasVectors () noexcept
{
    // Asked once and then remembered. The byte shuffle for 24-bit samples is what needs SSSE3.
    static const bool supported = __builtin_cpu_supports ("ssse3");
    return supported;
}

/** Integer samples already at the top of each lane, to floats as the framework scales them. */
__attribute__ ((target ("ssse3"))) inline __m128 scaled (__m128i top) noexcept
{
    return _mm_mul_ps (_mm_cvtepi32_ps (top), _mm_set1_ps (integerScale));
}

/** Four samples from 16 bytes at p (the 24-bit case uses the first 12). */
template <Encoding encoding>
__attribute__ ((target ("ssse3"))) inline __m128 fromSixteenBytes (const std::uint8_t* p, int half) noexcept
{
    // An unaligned load that reads 16 bytes for every encoding, even where only 12 are used;
    // callers must make sure that they exist.
    const auto raw = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p));
    // Interleaving zeros below each int16 has the effect of a shift by 16, with `half` choosing
    // the lower or upper four samples. For int24, index -1 writes a zero byte, so lane 0 becomes
    // 0, b0, b1, b2, as in scalarSample.
    if constexpr (encoding == Encoding::int16)
        return scaled (half == 0 ? _mm_unpacklo_epi16 (_mm_setzero_si128 (), raw)
                                 : _mm_unpackhi_epi16 (_mm_setzero_si128 (), raw));
    else if constexpr (encoding == Encoding::int24)
        return scaled (_mm_shuffle_epi8 (raw, _mm_setr_epi8 (-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11)));
    else if constexpr (encoding == Encoding::int32)
        return scaled (raw);
    else
        return _mm_castsi128_ps (raw);
}

/** How far from p eightSamples() reads. */
template <Encoding encoding>
constexpr int span = encoding == Encoding::int16 ? 16 : encoding == Encoding::int24 ? 28 : 32;

/** Eight consecutive samples at p as two vectors. */
template <Encoding encoding>
__attribute__ ((target ("ssse3"))) inline void eightSamples (const std::uint8_t* p, __m128& first, __m128& second) noexcept
{
    if constexpr (encoding == Encoding::int16)
    {
        first = fromSixteenBytes<encoding> (p, 0);
        second = fromSixteenBytes<encoding> (p, 1);
    }
    else
    {
        first = fromSixteenBytes<encoding> (p, 0);
        // For int24 this load starts at byte 12 and reads up to byte 28, although the eight
        // samples end at byte 24; that is why the span is larger than the step.
        second = fromSixteenBytes<encoding> (p + 4 * sampleBytes<encoding>, 0);
    }
}

/** Converts whole groups of frames while their loads stay inside the data; returns the
    number of frames converted. */
template <Encoding encoding>
__attribute__ ((target ("ssse3"))) int convertVectors (int numChannels, const std::uint8_t* frames, int numFrames,
                                                       float* const* channels) noexcept
{
    // The loops compare the bytes left with the span, not with the step. Ten mono int24 frames are
    // 30 bytes: one step converts 8 frames, and the 6 bytes left go to the scalar loop. Nine
    // frames are 27 bytes, less than 28, so all of them are scalar.
    const auto* end = frames + (size_t)numFrames * (size_t)numChannels * sampleBytes<encoding>;
    const auto* p = frames;
    int i = 0;
    __m128 first, second;
    if (numChannels == 1)
    {
        // Eight frames a step; what a step could read past the end is left to the scalar tail.
        for (; end - p >= span<encoding>; p += 8 * sampleBytes<encoding>, i += 8)
        {
            eightSamples<encoding> (p, first, second);
            _mm_storeu_ps (channels[0] + i, first);
            _mm_storeu_ps (channels[0] + i + 4, second);
        }
    }
    else
    {
        // Four stereo frames a step: left samples in the even lanes, right in the odd.
        for (; end - p >= span<encoding>; p += 8 * sampleBytes<encoding>, i += 4)
        {
            // Loads L0 R0 L1 R1 and L2 R2 L3 R3; the shuffles below gather lanes 0 and 2 of both
            // for the left channel, and lanes 1 and 3 for the right.
            eightSamples<encoding> (p, first, second);
            _mm_storeu_ps (channels[0] + i, _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_storeu_ps (channels[1] + i, _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1)));
        }
    }
    return i;
}
#endif

template <Encoding encoding>
void convertFrames (int numChannels, const std::uint8_t* frames, int numFrames, float* const* channels) noexcept
{
    int done = 0;
#if KORVEL_PCM_VECTORS
    // convertVectors treats everything but mono as stereo, so more channels must not get there.
    if (numChannels <= 2 && hasVectors ())
        done = convertVectors<encoding> (numChannels, frames, numFrames, channels);
#endif
    convertScalar<encoding> (numChannels, frames, done, numFrames, channels);
}
} // namespace

std::unique_ptr<PcmFrameReader> PcmFrameReader::forReader (const juce::AudioFormatReader& reader, int maximumFrames)
{
    if (reader.getFormatName () != "WAV file" || reader.numChannels < 1 || reader.numChannels > 2)
        return nullptr;

    // The framework takes a float flag with another size as integers left unscaled: those
    // stay with its reader.
    Encoding encoding;
    switch (reader.bitsPerSample)
    {
        case 16: encoding = Encoding::int16; break;
        case 24: encoding = Encoding::int24; break;
        // 32 bits can hold either kind of sample; the reader's flag decides.
        case 32: encoding = reader.usesFloatingPointData ? Encoding::float32 : Encoding::int32; break;
        default: return nullptr;
    }
    if (reader.usesFloatingPointData && encoding != Encoding::float32)
        return nullptr;
    return std::make_unique<PcmFrameReader> (encoding, (int)reader.numChannels, maximumFrames);
}

// The buffer size uses bytesPerFrame, so that member has to stay declared before `bytes`. The
// buffer is allocated once and reused by each read().
PcmFrameReader::PcmFrameReader (Encoding encodingToRead, int channels, int maximum)
    : encoding (encodingToRead)
    , numChannels (channels)
    , maximumFrames (maximum)
    , bytesPerFrame (channels * bytesPerSample (encodingToRead))
    , bytes ((size_t)maximum * (size_t)bytesPerFrame)
{
    jassert (channels >= 1 && channels <= 2 && maximum >= 1);
}

int PcmFrameReader::bytesPerSample (Encoding encoding) noexcept
{
    switch (encoding)
    {
        case Encoding::int16: return sampleBytes<Encoding::int16>;
        case Encoding::int24: return sampleBytes<Encoding::int24>;
        case Encoding::int32: return sampleBytes<Encoding::int32>;
        case Encoding::float32: return sampleBytes<Encoding::float32>;
    }
    return 0;
}

void PcmFrameReader::read (juce::InputStream& stream, juce::AudioBuffer<float>& destination, int start, int numFrames)
{
    // The buffer holds maximumFrames and the assertion exists in debug builds only, so callers
    // must keep to this limit themselves.
    jassert (numFrames >= 0 && numFrames <= maximumFrames && destination.getNumChannels () >= numChannels);
    const auto wanted = numFrames * bytesPerFrame;
    int got = 0;
    // A stream may deliver less than requested, so reading goes on until the block is full or the
    // stream returns nothing or an error.
    while (got < wanted)
    {
        const auto bytesRead = stream.read (bytes + got, wanted - got);
        if (bytesRead <= 0)
            break;
        got += bytesRead;
    }
    // All-zero bytes decode to 0.0 in each of the four encodings. This also clears what an earlier
    // block left in the buffer.
    if (got < wanted)
        std::memset (bytes + got, 0, (size_t)(wanted - got));

    float* channels[2] = {};
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = destination.getWritePointer (ch, start);
    convert (encoding, numChannels, bytes, numFrames, channels);
}

void PcmFrameReader::convert (Encoding encoding, int numChannels, const std::uint8_t* frames, int numFrames,
                              float* const* channels) noexcept
{
    // The encoding is decided once per block, so the inner loops work with a fixed sample size.
    switch (encoding)
    {
        case Encoding::int16: return convertFrames<Encoding::int16> (numChannels, frames, numFrames, channels);
        case Encoding::int24: return convertFrames<Encoding::int24> (numChannels, frames, numFrames, channels);
        case Encoding::int32: return convertFrames<Encoding::int32> (numChannels, frames, numFrames, channels);
        case Encoding::float32: return convertFrames<Encoding::float32> (numChannels, frames, numFrames, channels);
    }
}

} // namespace korvel
