/*
 * Compares Md5 with the framework's own MD5 and with known digests, over random input, input cut
 * into pieces, and streams. The random bytes come from fixed seeds, so a failure repeats with the
 * same data. Both sides of a comparison are hex strings, which makes a mismatch readable in the
 * log. The stream tests also look at how far the source was read, since a right digest alone would
 * not show a read past the requested length.
 */
#include "common/Md5.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace korvel;

namespace
{
std::vector<std::uint8_t> randomBytes (size_t count, unsigned seed)
{
    std::mt19937 random (seed);
    std::vector<std::uint8_t> bytes (count);
    for (auto& b : bytes)
        b = (std::uint8_t)random ();
    return bytes;
}

juce::String frameworkDigest (const std::vector<std::uint8_t>& bytes)
{
    // An empty vector may return a null data(), so a real address is passed with length 0.
    static const std::uint8_t none = 0;
    return juce::MD5 (bytes.empty () ? &none : bytes.data (), bytes.size ()).toHexString ();
}

/** Feeds the bytes in pieces of the given sizes, cycling through them. */
juce::String digestInPieces (const std::vector<std::uint8_t>& bytes, const std::vector<size_t>& pieces)
{
    // No bytes means no update at all, so length 0 tests finish on a fresh object. The last piece
    // is cut to what is left: 65 bytes in pieces of {7, 64, 3} go in as 7 and 58. The list must
    // not be empty or hold only zeros, or the loop could not advance.
    Md5 md5;
    size_t offset = 0;
    for (size_t n = 0; offset < bytes.size (); ++n)
    {
        const auto count = std::min (pieces[n % pieces.size ()], bytes.size () - offset);
        md5.update (bytes.data () + offset, count);
        offset += count;
    }
    return Md5::toHexString (md5.finish ());
}
} // namespace

// Lengths around the padding boundaries (the length field fits after 55 bytes, not after
// 56) and the block size, then a few megabytes.
TEST (Md5, MatchesFrameworkDigestAcrossPaddingBoundariesAndPieceSizes)
{
    // 119 and 120 repeat the 55/56 boundary one block later (64 + 55 and 64 + 56). The piece of 1
    // << 30 exceeds every length here, so it feeds the input in one update.
    const std::vector<size_t> lengths{0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 3 * 1024 * 1024 + 17};
    const std::vector<std::vector<size_t>> splits{{1u << 30}, {1}, {7, 64, 3}, {63}, {65}, {4093, 1, 129}};
    for (const auto length : lengths)
    {
        const auto bytes = randomBytes (length, (unsigned)length + 1);
        const auto expected = frameworkDigest (bytes);
        for (const auto& split : splits)
        {
            // Only the last length, 3145745 bytes, is over 100000; for it the splits starting with
            // 1 and 7 are left out and the other four still run.
            if (length > 100000 && split.front () < 60)
                continue; // byte-sized pieces over megabytes only slow the sanitizer build
            EXPECT_EQ (digestInPieces (bytes, split), expected) << length << " bytes, first piece " << split.front ();
        }
    }
}

TEST (Md5, KnownDigestsAndRepeatedFinish)
{
    Md5 empty;
    EXPECT_EQ (Md5::toHexString (empty.finish ()), "d41d8cd98f00b204e9800998ecf8427e");
    // Asking again must give the same digest, so finish may not leave its padding in the state.
    EXPECT_EQ (Md5::toHexString (empty.finish ()), "d41d8cd98f00b204e9800998ecf8427e");

    Md5 abc;
    abc.update ("abc", 3);
    EXPECT_EQ (Md5::toHexString (abc.finish ()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST (Md5, StreamDigestReadsToTheEndOrStopsWhenTold)
{
    const auto bytes = randomBytes (300000, 5);
    juce::MemoryInputStream whole (bytes.data (), bytes.size (), false);
    const auto digest = Md5::ofStream (whole, [] { return true; });
    ASSERT_TRUE (digest.has_value ());
    EXPECT_EQ (Md5::toHexString (*digest), frameworkDigest (bytes));

    juce::MemoryInputStream stopped (bytes.data (), bytes.size (), false);
    // The callback allows the first call and refuses the second, so the digest is abandoned
    // partway: no value, and the stream is short of its end.
    int pieces = 0;
    EXPECT_FALSE (Md5::ofStream (stopped, [&pieces] { return ++pieces < 2; }).has_value ());
    EXPECT_LT (stopped.getPosition (), (juce::int64)bytes.size ());
}

TEST (Md5, StreamDigestStopsAtTheGivenLength)
{
    // A stream without end (a device) is hashed only as far as it was said to reach.
    struct Endless : juce::InputStream
    {
        juce::int64 position = 0;
        juce::int64 getTotalLength() override { return -1; }
        juce::int64 getPosition() override { return position; }
        bool isExhausted() override { return false; }
        bool setPosition (juce::int64) override { return false; }
        int read (void* destBuffer, int maxBytesToRead) override
        {
            // Each byte depends on its position alone, so the data matches expected[i] = i modulo
            // 256 however the reads are divided.
            for (int i = 0; i < maxBytesToRead; ++i)
                static_cast<std::uint8_t*> (destBuffer)[i] = (std::uint8_t) (position + i);
            position += maxBytesToRead;
            return maxBytesToRead;
        }
    };

    for (const juce::int64 length : {0, 1, 65536, 200001})
    {
        std::vector<std::uint8_t> expected ((size_t)length);
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = (std::uint8_t)i;
        Endless stream;
        const auto digest = Md5::ofStream (
            stream, [] { return true; }, length);
        ASSERT_TRUE (digest.has_value()) << length;
        EXPECT_EQ (Md5::toHexString (*digest), frameworkDigest (expected)) << length;
        // Nothing beyond the length may be consumed, not even to fill a last buffer; with length 0
        // the position stays at 0.
        EXPECT_EQ (stream.position, length);
    }
}
