/*
 * Decodes interleaved integer frames into one float run per channel. forLayout() admits only
 * layouts the decoding loop can step through, and read() relies on that without checking again.
 * The byte buffer is allocated once, for the maximum frame count, and reused by every read.
 */
#include "analysis/PcmContainerReader.h"

namespace korvel
{

std::unique_ptr<PcmContainerReader> PcmContainerReader::forLayout (const PcmChunkLayout& layout, int maximumFrames)
{
    const auto container = layout.containerBytes();
    const auto integers = layout.kind == PcmChunkLayout::Kind::aiff || layout.formatTag == 1;
    // read() steps by channels times container bytes, so blockAlign must equal that product: 6 for
    // stereo in 3-byte containers.
    if (!integers || layout.numChannels <= 0 || container < 1 || container > 4 ||
        layout.bitsPerSample > 8 * container || layout.blockAlign != layout.numChannels * container)
        return nullptr;
    // A WAV's single bytes are unsigned, an AIFF's are signed.
    const auto unsignedBytes = container == 1 && layout.kind == PcmChunkLayout::Kind::wav;
    return std::make_unique<PcmContainerReader> (layout.numChannels, container, layout.bigEndian, unsignedBytes,
                                                 maximumFrames);
}

PcmContainerReader::PcmContainerReader (int channels, int bytesPerSample, bool isBigEndian, bool isUnsigned, int frames)
    : numChannels (channels)
    , containerBytes (bytesPerSample)
    , bigEndian (isBigEndian)
    , unsignedBytes (isUnsigned)
    , maximumFrames (frames)
    , bytes ((size_t)channels * (size_t)bytesPerSample * (size_t)frames)
{
}

void PcmContainerReader::read (juce::InputStream& stream, juce::AudioBuffer<float>& destination, int start,
                               int numFrames)
{
    numFrames = juce::jmin (numFrames, maximumFrames);
    const auto frameBytes = numChannels * containerBytes;
    // A negative result counts as zero bytes, and the division below drops a frame cut short: 14
    // bytes of 6-byte frames give 2.
    const auto got = juce::jmax (0, stream.read (bytes.get(), frameBytes * numFrames));
    const auto whole = got / frameBytes;
    const auto scale = 1.0f / (float)(1u << (8 * containerBytes - 1));

    for (int c = 0; c < juce::jmin (numChannels, destination.getNumChannels()); ++c)
    {
        auto* out = destination.getWritePointer (c, start);
        for (int i = 0; i < whole; ++i)
        {
            const auto* sample = bytes.get() + i * frameBytes + c * containerBytes;
            // The container's bytes, most significant first, into the top of a 32-bit word.
            juce::uint32 value = 0;
            for (int b = 0; b < containerBytes; ++b)
                value |= (juce::uint32)sample[bigEndian ? b : containerBytes - 1 - b] << (24 - 8 * b);
            // Flipping the top bit moves the unsigned midpoint 0x80 to zero and 0x00 to the most
            // negative value.
            if (unsignedBytes)
                value ^= 0x80000000u;
            // The signed shift extends the sign: the 3-byte sample 0x800000 becomes -8388608,
            // which the scale of 1/8388608 turns into -1.0.
            out[i] = (float)((juce::int32)value >> (32 - 8 * containerBytes)) * scale;
        }
        juce::FloatVectorOperations::clear (out + whole, numFrames - whole);
    }
}

} // namespace korvel
