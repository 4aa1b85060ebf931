/*
 * Compares the samples PcmFrameReader delivers with those of the framework's own WAV reader for
 * the same bytes. The tests build their WAV files in memory: sampleBytes makes the sample data and
 * wavFile puts a header before it. The framework's reader opens the result as the reference, while
 * PcmFrameReader reads from a second stream that must first be moved past the header. Data that
 * ends early and layouts for which forReader gives no reader are tested as well.
 */
#include "analysis/PcmFrameReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace korvel;

namespace
{
constexpr int headerBytes = 44;

/** A WAV file's bytes: the plain 44-byte header for the layout, then `data` as it stands;
    the data chunk claims `claimedFrames` frames whatever `data` holds. */
juce::MemoryBlock wavFile (int channels, int bits, bool isFloat, const juce::MemoryBlock& data, int claimedFrames)
{
    // The bytes of one frame over all channels: 2 channels of 24 bits make 6.
    const auto blockAlign = channels * bits / 8;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size leaves out the file's first 8 bytes: 44 - 8 = 36, plus the data.
    out.writeInt (36 + claimedFrames * blockAlign);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (isFloat ? 3 : 1);
    out.writeShort ((short)channels);
    out.writeInt (48000);
    out.writeInt (48000 * blockAlign);
    out.writeShort ((short)blockAlign);
    out.writeShort ((short)bits);
    out.write ("data", 4);
    out.writeInt (claimedFrames * blockAlign);
    out.write (data.getData (), data.getSize ());
    return out.getMemoryBlock ();
}

std::unique_ptr<juce::AudioFormatReader> frameworkReader (const juce::MemoryBlock& file)
{
    // The stream refers to the block without copying it, so the block must still exist when
    // samples are read. The reader owns the stream, and the final true deletes it if the format
    // cannot be opened.
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (
        wav.createReaderFor (new juce::MemoryInputStream (file, false), true));
}

/** Random sample bytes, led by the values at the ends of the range (and, for floats,
    NaNs, infinities and denormals), for `frames` frames. */
juce::MemoryBlock sampleBytes (int channels, int bits, bool isFloat, int frames, std::mt19937& random)
{
    juce::MemoryBlock data ((size_t)(frames * channels * bits / 8));
    auto* bytes = static_cast<std::uint8_t*> (data.getData ());
    for (size_t i = 0; i < data.getSize (); ++i)
        bytes[i] = (std::uint8_t)random ();

    // The lowest and highest value, 0, -1 and 1 as 32-bit integers. Narrower samples keep only the
    // top bytes, so there the last one becomes 0.
    const std::uint32_t integerEnds[] = {0x80000000u, 0x7fffffffu, 0u, 0xffffffffu, 0x00000001u};
    const std::uint32_t floatEnds[] = {0x7fc00000u, 0x7f800001u, 0xff800000u, 0x7f800000u, 0x00000001u, 0x80000000u, 0x3f800000u};
    const auto* ends = isFloat ? floatEnds : integerEnds;
    const auto numEnds = isFloat ? std::size (floatEnds) : std::size (integerEnds);
    const auto width = (size_t)bits / 8;
    // Stops at the last pattern that fits whole: one mono 16-bit frame takes only the first, three
    // frames take three.
    for (size_t i = 0; i < numEnds && (i + 1) * width <= data.getSize (); ++i)
    {
        // The top bytes of the 32-bit pattern, little-endian.
        const auto value = ends[i];
        // For 16 bits the shifts are 16 and 24, so 0x7fffffff becomes the bytes ff 7f, the sample
        // 32767. For 32 bits they run from 0 to 24 and keep the whole pattern.
        for (size_t b = 0; b < width; ++b)
            bytes[i * width + b] = (std::uint8_t)(value >> (8 * (4 - width + b)));
    }
    return data;
}
} // namespace

TEST (PcmFrameReader, EveryValueIsTheFrameworkReadersOwn)
{
    struct Layout
    {
        int bits;
        bool isFloat;
        PcmFrameReader::Encoding encoding;
    };
    const Layout layouts[] = {
        {16, false, PcmFrameReader::Encoding::int16},
        {24, false, PcmFrameReader::Encoding::int24},
        {32, false, PcmFrameReader::Encoding::int32},
        {32, true, PcmFrameReader::Encoding::float32},
    };
    // Lengths around the vector steps (four or eight samples) and the loads' reach past them.
    const int lengths[] = {1, 3, 4, 5, 8, 9, 10, 17, 512};
    constexpr int offset = 3, sentinel = 7;

    // One fixed seed serves the whole test: the random bytes differ between cases but repeat from
    // run to run.
    std::mt19937 random (16);
    for (const auto& layout : layouts)
        for (int channels = 1; channels <= 2; ++channels)
            for (const auto frames : lengths)
            {
                const auto what = juce::String (layout.bits) + (layout.isFloat ? "f " : " ") + juce::String (channels)
                                  + " ch, " + juce::String (frames) + " frames";
                const auto file = wavFile (channels, layout.bits, layout.isFloat,
                                           sampleBytes (channels, layout.bits, layout.isFloat, frames, random), frames);

                auto reference = frameworkReader (file);
                ASSERT_NE (reference, nullptr) << what;
                juce::AudioBuffer<float> expected (channels, frames);
                reference->read (&expected, 0, frames, 0, true, true);

                auto reader = PcmFrameReader::forReader (*reference, frames);
                ASSERT_NE (reader, nullptr) << what;
                juce::MemoryInputStream stream (file, false);
                // Reading starts at the stream's position, so the header has to be skipped here.
                stream.setPosition (headerBytes);
                // Three spare frames on each side, filled with the sentinel, reveal a write before
                // or after the frames asked for.
                juce::AudioBuffer<float> actual (channels, offset + frames + offset);
                for (int ch = 0; ch < channels; ++ch)
                    juce::FloatVectorOperations::fill (actual.getWritePointer (ch), (float)sentinel, actual.getNumSamples ());
                reader->read (stream, actual, offset, frames);

                for (int ch = 0; ch < channels; ++ch)
                {
                    // Compared as bytes, because as floats a NaN is unequal to itself and -0
                    // equals 0.
                    EXPECT_EQ (std::memcmp (actual.getReadPointer (ch, offset), expected.getReadPointer (ch),
                                            sizeof (float) * (size_t)frames),
                               0)
                        << what << ", channel " << ch;
                    // The outer and inner frame of both margins: with 4 frames read, these are 0,
                    // 2, 7 and 9.
                    for (int i : {0, offset - 1, offset + frames, actual.getNumSamples () - 1})
                        EXPECT_EQ (actual.getSample (ch, i), (float)sentinel) << what << ": wrote outside its frames";
                }
            }
}

TEST (PcmFrameReader, FramesPastTheEndOfTheStreamAreSilentAsWithTheFrameworkReader)
{
    // The data holds ten and a half stereo 24-bit frames; sixteen are claimed and read.
    std::mt19937 random (7);
    auto data = sampleBytes (2, 24, false, 11, random);
    // Eleven frames of 6 bytes are 66; without the last 3, frame 10 keeps its first channel and
    // loses its second.
    data.setSize (data.getSize () - 3);
    const auto file = wavFile (2, 24, false, data, 16);

    auto reference = frameworkReader (file);
    ASSERT_NE (reference, nullptr);
    juce::AudioBuffer<float> expected (2, 16);
    reference->read (&expected, 0, 16, 0, true, true);

    juce::MemoryInputStream stream (file, false);
    stream.setPosition (headerBytes);
    juce::AudioBuffer<float> actual (2, 16);
    PcmFrameReader (PcmFrameReader::Encoding::int24, 2, 16).read (stream, actual, 0, 16);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", frame " << i;
    // In the half frame the missing channel is silent while the complete one keeps its value, so
    // silencing the whole frame would fail here.
    EXPECT_EQ (actual.getSample (1, 10), 0.0f);
    EXPECT_NE (actual.getSample (0, 10), 0.0f);
}

TEST (PcmFrameReader, LeavesOtherLayoutsToTheFrameworkReader)
{
    struct Case
    {
        const char* what;
        int channels, bits;
        bool isFloat, expected;
    };
    const Case cases[] = {
        {"16-bit stereo", 2, 16, false, true},
        {"32-bit float mono", 1, 32, true, true},
        {"three channels", 3, 24, false, false},
        {"8-bit", 1, 8, false, false},
    };
    for (const auto& c : cases)
    {
        std::mt19937 random (1);
        auto reader = frameworkReader (
            wavFile (c.channels, c.bits, c.isFloat, sampleBytes (c.channels, c.bits, c.isFloat, 4, random), 4));
        ASSERT_NE (reader, nullptr) << c.what;
        EXPECT_EQ (PcmFrameReader::forReader (*reader, 16) != nullptr, c.expected) << c.what;
    }

    // AIFF frames are big-endian: its reader keeps them.
    juce::MemoryBlock aiffBytes;
    {
        // This scope destroys the writer before the bytes are read: its destructor completes the
        // header and deletes the stream it owns.
        juce::AiffAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (aiffBytes, false), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> frames (2, 8);
        frames.clear ();
        writer->writeFromAudioSampleBuffer (frames, 0, 8);
    }
    juce::AiffAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> aiff (format.createReaderFor (new juce::MemoryInputStream (aiffBytes, false), true));
    ASSERT_NE (aiff, nullptr);
    // 24-bit stereo is accepted from a WAV file, so neither the width nor the channel count is the
    // reason for the null here.
    EXPECT_EQ (PcmFrameReader::forReader (*aiff, 16), nullptr);
}
