#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

namespace korvel
{

/** Reads the frames of a mono or stereo WAV file of 16, 24 or 32-bit integers or 32-bit
    floats straight from its data, four samples at a time in vectors, into one float run
    per channel. Every value is the one the framework's WAV reader gives for it; the
    framework's reader converts each block twice (to integers, then to floats) and one
    sample at a time, this reads the bytes once. */
class PcmFrameReader
{
public:
    enum class Encoding
    {
        int16,
        int24,
        int32,
        float32
    };

    /** A reader for the frames `reader` would read, or nullptr when they are not frames
        this class reads (another format, more than two channels, 8-bit samples) or the
        processor lacks the vector instructions. */
    static std::unique_ptr<PcmFrameReader> forReader (const juce::AudioFormatReader& reader, int maximumFrames);

    PcmFrameReader (Encoding encoding, int numChannels, int maximumFrames);

    /** Reads `numFrames` frames (at most the maximum) from the stream's position into
        [start, start + numFrames) of each channel of `destination`; frames the stream
        does not hold any more are silent, as with the framework's reader. */
    void read (juce::InputStream& stream, juce::AudioBuffer<float>& destination, int start, int numFrames);

private:
    /** Converts interleaved frames to one float run per channel. */
    static void convert (Encoding encoding, int numChannels, const std::uint8_t* frames, int numFrames,
                         float* const* channels) noexcept;
    static int bytesPerSample (Encoding encoding) noexcept;

    Encoding encoding;
    int numChannels;
    int maximumFrames;
    int bytesPerFrame;
    juce::HeapBlock<std::uint8_t> bytes;
};

} // namespace korvel
