#include "common/FlacFormat.h"

#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace korvel;

namespace
{
juce::MemoryBlock flacBytes (const juce::AudioBuffer<float>& buffer, int bits)
{
    juce::MemoryBlock bytes;
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::FlacAudioFormat().createWriterFor (
        new juce::MemoryOutputStream (bytes, false), 48000.0, (unsigned) buffer.getNumChannels(), bits, {}, 5));
    EXPECT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    writer.reset();
    return bytes;
}

std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::MemoryBlock& bytes)
{
    return std::unique_ptr<juce::AudioFormatReader> (
        FlacFormat().createReaderFor (new juce::MemoryInputStream (bytes, false), true));
}
} // namespace

TEST (FlacFormat, ReadsWhatTheWriterWroteInAnyOrderOfReads)
{
    const auto original = test::makeDecayingSine (2, 48000 + 77, 48000.0);
    for (const int bits : { 16, 24 })
    {
        SCOPED_TRACE (bits);
        auto bytes = flacBytes (original, bits);
        // The same file with its length left open in the header, as streaming encoders write it.
        auto unknownLength = bytes;
        auto* info = static_cast<juce::uint8*> (unknownLength.getData());
        ASSERT_EQ (std::string (reinterpret_cast<const char*> (info), 4), "fLaC");
        info[21] &= 0xf0;
        std::fill (info + 22, info + 26, 0);

        for (const auto* file : { &bytes, &unknownLength })
        {
            auto reader = readerFor (*file);
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->lengthInSamples, original.getNumSamples());
            EXPECT_EQ ((int) reader->numChannels, 2);
            EXPECT_EQ ((int) reader->bitsPerSample, bits);

            // Forwards in odd pieces, then backwards and far ahead, as previews and trims read.
            juce::AudioBuffer<float> read (2, original.getNumSamples());
            std::mt19937 random (7);
            std::vector<std::pair<int, int>> pieces;
            for (int start = 0; start < original.getNumSamples();)
            {
                const auto length = juce::jmin (original.getNumSamples() - start, 1 + (int) (random() % 5000));
                pieces.push_back ({ start, length });
                start += length;
            }
            std::swap (pieces[1], pieces[pieces.size() - 2]);
            std::shuffle (pieces.begin() + 3, pieces.end(), random);
            for (const auto& [start, length] : pieces)
                ASSERT_TRUE (reader->read (&read, start, length, start, true, true));

            const auto tolerance = bits == 16 ? 1.0f / 32768.0f : 1.0f / 8388608.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < original.getNumSamples(); ++i)
                    ASSERT_NEAR (read.getSample (ch, i), original.getSample (ch, i), tolerance) << ch << ":" << i;

            // Past the end reads silence.
            juce::AudioBuffer<float> beyond (2, 100);
            beyond.applyGain (0.0f);
            beyond.setSample (0, 0, 1.0f);
            reader->read (&beyond, 0, 100, original.getNumSamples() - 50, true, true);
            EXPECT_EQ (beyond.getSample (0, 60), 0.0f);
        }
    }
}

// Found by the sample fuzzer: a frame carrying fewer channels than the stream header
// promises sent the framework's reader through channel pointers the decoder never set.
// Here: a mono file whose header is made to say stereo.
TEST (FlacFormat, AFrameThatBreaksTheStreamHeaderFailsTheRead)
{
    const auto mono = test::makeDecayingSine (1, 20000, 48000.0);
    auto bytes = flacBytes (mono, 16);
    auto* info = static_cast<juce::uint8*> (bytes.getData()) + 18; // rate, channels, bits, length
    juce::uint64 fields = 0;
    for (int i = 0; i < 8; ++i)
        fields = (fields << 8) | info[i];
    ASSERT_EQ ((fields >> 41) & 7, 0u) << "mono";
    fields |= (juce::uint64) 1 << 41;
    for (int i = 7; i >= 0; --i, fields >>= 8)
        info[i] = (juce::uint8) (fields & 0xff);

    auto reader = readerFor (bytes);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ ((int) reader->numChannels, 2);
    juce::AudioBuffer<float> buffer (2, mono.getNumSamples());
    for (const auto start : { 0, 15000 }) // decoding on, and seeking
    {
        EXPECT_FALSE (reader->read (&buffer, 0, 1000, start, true, true));
        EXPECT_TRUE (FlacFormat::readerFailed (*reader));
        EXPECT_EQ (buffer.getMagnitude (0, 1000), 0.0f) << "nothing of a broken frame is handed out";
    }
}
