#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace korvel
{

/** Where the parts of a WAV (RIFF, RF64) or AIFF (AIFF, AIFC) file lie, read from its chunk
    list without trusting any reader: the sample format, the sound data's first byte and
    length (cut to the file), and the chunks a decoder does not need (text, markers, ...). */
class PcmChunkLayout
{
public:
    enum class Kind
    {
        none,
        wav,
        aiff
    };

    /** Reads the layout from the stream's start; the stream's position is kept. */
    static PcmChunkLayout read (juce::InputStream& stream);

    Kind kind = Kind::none;
    int formatTag = 0; ///< WAV: the format code (1 integers, 3 floats), the sub-format's for extensible files
    int numChannels = 0;
    int bitsPerSample = 0;
    int blockAlign = 0; ///< bytes per frame (WAV: as the header gives them)
    bool hasData = false;
    juce::int64 dataStart = -1;
    juce::int64 dataBytes = 0; ///< never beyond the end of the file
    bool bigEndian = false;
    /** File offsets of the ids of the chunks a decoder does not need. */
    std::vector<juce::int64> otherChunks;

    /** Bytes each sample takes in the file: a sample size that is not a whole number of
        bytes sits in the next larger whole bytes (12 bits in two). 0 when unknown. */
    int containerBytes() const noexcept;
};

} // namespace korvel
