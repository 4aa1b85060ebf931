/*
 * Walks the chunk list of a WAV or AIFF stream by absolute offsets and records the sample format
 * and the extent of the sound data. The first twelve bytes choose the kind, which sets the byte
 * order for chunk sizes and the ids looked for. The walk then jumps from header to header without
 * reading the samples. A failed read ends it with what was found so far, and the caller's stream
 * position is put back on the way out.
 */
#include "common/PcmChunkLayout.h"

#include <cstring>

namespace korvel
{

namespace
{
/** More chunks than any real file has: a list of empty chunks ends here. */
constexpr int maximumChunks = 4096;

bool isId (const char* bytes, const char* id) { return std::memcmp (bytes, id, 4) == 0; }

juce::uint32 word (const juce::uint8* bytes, bool bigEndian)
{
    return bigEndian ? juce::ByteOrder::bigEndianInt (bytes) : juce::ByteOrder::littleEndianInt (bytes);
}

int halfWord (const juce::uint8* bytes, bool bigEndian)
{
    // The unsigned 16-bit value widens to a non-negative int, so a tag such as 0xfffe compares
    // equal to its literal.
    return bigEndian ? juce::ByteOrder::bigEndianShort (bytes) : juce::ByteOrder::littleEndianShort (bytes);
}

/** Reads exactly `size` bytes at `position`; false when the file does not hold them. */
bool readAt (juce::InputStream& stream, juce::int64 position, void* into, int size)
{
    return stream.setPosition (position) && stream.read (into, size) == size;
}
} // namespace

int PcmChunkLayout::containerBytes() const noexcept
{
    // The frame size shows padding that the bit count hides: 24-bit stereo with 8-byte frames
    // gives 4 bytes, not 3.
    if (kind == Kind::wav && numChannels > 0 && blockAlign > 0 && blockAlign % numChannels == 0)
        return blockAlign / numChannels;
    return bitsPerSample > 0 ? (bitsPerSample + 7) / 8 : 0;
}

PcmChunkLayout PcmChunkLayout::read (juce::InputStream& stream)
{
    PcmChunkLayout layout;
    const auto start = stream.getPosition();
    const auto total = stream.getTotalLength();

    char header[12];
    if (total < 12 || !readAt (stream, 0, header, 12))
    {
        stream.setPosition (start);
        return layout;
    }
    if ((isId (header, "RIFF") || isId (header, "RF64")) && isId (header + 8, "WAVE"))
        layout.kind = Kind::wav;
    else if (isId (header, "FORM") && (isId (header + 8, "AIFF") || isId (header + 8, "AIFC")))
        layout.kind = Kind::aiff;
    else
    {
        stream.setPosition (start);
        return layout;
    }

    const auto big = layout.kind == Kind::aiff;
    layout.bigEndian = big;
    juce::int64 longDataSize = -1; // from an RF64 file's ds64 chunk
    juce::int64 position = 12;
    for (int chunk = 0; chunk < maximumChunks && position + 8 <= total; ++chunk)
    {
        juce::uint8 head[8];
        if (!readAt (stream, position, head, 8))
            break;
        const auto* id = reinterpret_cast<const char*> (head);
        // Held in 64 bits, so sizes from 2 GB up stay positive and the sums below do not wrap at
        // 32 bits.
        juce::int64 size = word (head + 4, big);
        const auto body = position + 8;

        if (layout.kind == Kind::wav && isId (id, "ds64"))
        {
            juce::uint8 sizes[16];
            if (readAt (stream, body, sizes, 16))
                longDataSize = (juce::int64)juce::ByteOrder::littleEndianInt64 (sizes + 8);
        }
        else if (layout.kind == Kind::wav && isId (id, "fmt "))
        {
            juce::uint8 format[26] = {};
            // A 16-byte chunk fills only the first 16 bytes; the rest stay zero.
            if (!readAt (stream, body, format, (int)juce::jlimit ((juce::int64)0, (juce::int64)26, size)))
                break;
            layout.formatTag = halfWord (format, false);
            layout.numChannels = halfWord (format + 2, false);
            layout.blockAlign = halfWord (format + 12, false);
            layout.bitsPerSample = halfWord (format + 14, false);
            if (layout.formatTag == 0xfffe && size >= 26)
                layout.formatTag = halfWord (format + 24, false);
        }
        else if (layout.kind == Kind::aiff && isId (id, "COMM"))
        {
            juce::uint8 common[8];
            if (!readAt (stream, body, common, 8))
                break;
            layout.numChannels = halfWord (common, true);
            layout.bitsPerSample = halfWord (common + 6, true);
            layout.blockAlign = layout.numChannels * ((layout.bitsPerSample + 7) / 8);
        }
        else if ((layout.kind == Kind::wav && isId (id, "data")) || (layout.kind == Kind::aiff && isId (id, "SSND")))
        {
            auto dataStart = body;
            auto dataSize = size;
            // The 32-bit field is full here, so the size comes from a ds64 chunk already passed,
            // or else runs to the end of the file.
            if (layout.kind == Kind::wav && size == 0xffffffff)
                dataSize = longDataSize >= 0 ? longDataSize : total - body;
            if (layout.kind == Kind::aiff)
            {
                juce::uint8 offset[4];
                if (!readAt (stream, body, offset, 4))
                    break;
                dataStart = body + 8 + (juce::int64)word (offset, true);
                // Two 4-byte fields and the offset precede the samples: size 108 with offset 0
                // leaves 100. A chunk too small for them goes negative and is turned down below.
                dataSize = size - 8 - (juce::int64)word (offset, true);
            }
            // The first usable sound chunk wins; later ones are only stepped over.
            if (!layout.hasData && dataStart <= total && dataSize >= 0)
            {
                layout.hasData = true;
                layout.dataStart = dataStart;
                layout.dataBytes = juce::jmin (dataSize, total - dataStart);
            }
            // Restores the full body length, 100 + 8 = 108 in AIFF, and puts the real length in
            // place of the 0xffffffff marker, so the next header is found.
            size = dataSize + (dataStart - body);
        }
        else if (!(isId (id, "fact") || isId (id, "FVER")))
        {
            layout.otherChunks.push_back (position);
        }
        // Chunks start on even offsets: a 5-byte body at 20 is followed by a header at 26.
        position = body + size + (size & 1);
    }

    stream.setPosition (start);
    return layout;
}

} // namespace korvel
