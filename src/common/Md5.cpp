/*
 * Computes MD5 digests of data that may arrive in pieces of any size. update sends full 64-byte
 * blocks to processBlocks, which folds them into the four words of state, and keeps the remainder
 * in pending for the next call. finish pads through that same update, then writes state out as the
 * digest. Once finish has run, the object takes no more data.
 */
#include "common/Md5.h"

#include <algorithm>
#include <cstring>

namespace korvel
{

namespace
{
// n must lie between 1 and 31, since 0 would shift right by the full 32 bits, which is undefined.
// The steps use 4 to 23.
constexpr std::uint32_t rotateLeft (std::uint32_t x, int n) noexcept { return (x << n) | (x >> (32 - n)); }

// Joining single bytes gives the same word on any host byte order and needs no alignment: 01 02 00
// 00 reads as 513.
inline std::uint32_t littleEndianWord (const std::uint8_t* p) noexcept
{
    return (std::uint32_t)p[0] | ((std::uint32_t)p[1] << 8) | ((std::uint32_t)p[2] << 16) | ((std::uint32_t)p[3] << 24);
}

inline void storeLittleEndian (std::uint8_t* p, std::uint64_t value, int numBytes) noexcept
{
    for (int i = 0; i < numBytes; ++i)
        p[i] = (std::uint8_t)(value >> (8 * i));
}

// The four round functions. Each step adds one of them, a message word and a constant
// (the integer part of 2^32 * |sin (i + 1)| for step i) to `a`, rotates and adds `b`.
inline std::uint32_t f (std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept { return z ^ (x & (y ^ z)); }
// Picks bit by bit: x where z is 1, y where z is 0. f does the same with x choosing between y and
// z.
inline std::uint32_t g (std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept { return y ^ (z & (x ^ y)); }
inline std::uint32_t h (std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept { return x ^ y ^ z; }
inline std::uint32_t i (std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept { return y ^ (x | ~z); }

// Overwrites the variable passed as a. The calls rotate their arguments instead of moving values
// between variables, so four steps in a row update a, d, c and b.
#define KORVEL_MD5_STEP(fn, a, b, c, d, word, constant, shift)                                                         \
    a = b + rotateLeft (a + fn (b, c, d) + (word) + (constant), shift)
} // namespace

// These four words are MD5's fixed starting state; other values would give digests that match no
// other implementation.
Md5::Md5 () noexcept
    : state{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u}
{
}

// Reads numBlocks * 64 bytes from blocks; with zero blocks the state stays as it was. Each block
// starts from the result of the one before, so order matters.
void Md5::processBlocks (const std::uint8_t* blocks, size_t numBlocks) noexcept
{
    auto a0 = state[0], b0 = state[1], c0 = state[2], d0 = state[3];
    for (size_t n = 0; n < numBlocks; ++n, blocks += 64)
    {
        std::uint32_t x[16];
        for (int k = 0; k < 16; ++k)
            x[k] = littleEndianWord (blocks + 4 * k);

        // The steps work on copies because the values from before the block are added back at its
        // end.
        auto a = a0, b = b0, c = c0, d = d0;

        // Round one takes the message words in order.
        KORVEL_MD5_STEP (f, a, b, c, d, x[0], 0xd76aa478, 7);
        KORVEL_MD5_STEP (f, d, a, b, c, x[1], 0xe8c7b756, 12);
        KORVEL_MD5_STEP (f, c, d, a, b, x[2], 0x242070db, 17);
        KORVEL_MD5_STEP (f, b, c, d, a, x[3], 0xc1bdceee, 22);
        KORVEL_MD5_STEP (f, a, b, c, d, x[4], 0xf57c0faf, 7);
        KORVEL_MD5_STEP (f, d, a, b, c, x[5], 0x4787c62a, 12);
        KORVEL_MD5_STEP (f, c, d, a, b, x[6], 0xa8304613, 17);
        KORVEL_MD5_STEP (f, b, c, d, a, x[7], 0xfd469501, 22);
        KORVEL_MD5_STEP (f, a, b, c, d, x[8], 0x698098d8, 7);
        KORVEL_MD5_STEP (f, d, a, b, c, x[9], 0x8b44f7af, 12);
        KORVEL_MD5_STEP (f, c, d, a, b, x[10], 0xffff5bb1, 17);
        KORVEL_MD5_STEP (f, b, c, d, a, x[11], 0x895cd7be, 22);
        KORVEL_MD5_STEP (f, a, b, c, d, x[12], 0x6b901122, 7);
        KORVEL_MD5_STEP (f, d, a, b, c, x[13], 0xfd987193, 12);
        KORVEL_MD5_STEP (f, c, d, a, b, x[14], 0xa679438e, 17);
        KORVEL_MD5_STEP (f, b, c, d, a, x[15], 0x49b40821, 22);

        // Round two takes word (5k + 1) mod 16 at its step k, counted from 0: 1, 6, 11, 0 and so
        // on.
        KORVEL_MD5_STEP (g, a, b, c, d, x[1], 0xf61e2562, 5);
        KORVEL_MD5_STEP (g, d, a, b, c, x[6], 0xc040b340, 9);
        KORVEL_MD5_STEP (g, c, d, a, b, x[11], 0x265e5a51, 14);
        KORVEL_MD5_STEP (g, b, c, d, a, x[0], 0xe9b6c7aa, 20);
        KORVEL_MD5_STEP (g, a, b, c, d, x[5], 0xd62f105d, 5);
        KORVEL_MD5_STEP (g, d, a, b, c, x[10], 0x02441453, 9);
        KORVEL_MD5_STEP (g, c, d, a, b, x[15], 0xd8a1e681, 14);
        KORVEL_MD5_STEP (g, b, c, d, a, x[4], 0xe7d3fbc8, 20);
        KORVEL_MD5_STEP (g, a, b, c, d, x[9], 0x21e1cde6, 5);
        KORVEL_MD5_STEP (g, d, a, b, c, x[14], 0xc33707d6, 9);
        KORVEL_MD5_STEP (g, c, d, a, b, x[3], 0xf4d50d87, 14);
        KORVEL_MD5_STEP (g, b, c, d, a, x[8], 0x455a14ed, 20);
        KORVEL_MD5_STEP (g, a, b, c, d, x[13], 0xa9e3e905, 5);
        KORVEL_MD5_STEP (g, d, a, b, c, x[2], 0xfcefa3f8, 9);
        KORVEL_MD5_STEP (g, c, d, a, b, x[7], 0x676f02d9, 14);
        KORVEL_MD5_STEP (g, b, c, d, a, x[12], 0x8d2a4c8a, 20);

        // Round three takes word (3k + 5) mod 16: 5, 8, 11, 14, 1.
        KORVEL_MD5_STEP (h, a, b, c, d, x[5], 0xfffa3942, 4);
        KORVEL_MD5_STEP (h, d, a, b, c, x[8], 0x8771f681, 11);
        KORVEL_MD5_STEP (h, c, d, a, b, x[11], 0x6d9d6122, 16);
        KORVEL_MD5_STEP (h, b, c, d, a, x[14], 0xfde5380c, 23);
        KORVEL_MD5_STEP (h, a, b, c, d, x[1], 0xa4beea44, 4);
        KORVEL_MD5_STEP (h, d, a, b, c, x[4], 0x4bdecfa9, 11);
        KORVEL_MD5_STEP (h, c, d, a, b, x[7], 0xf6bb4b60, 16);
        KORVEL_MD5_STEP (h, b, c, d, a, x[10], 0xbebfbc70, 23);
        KORVEL_MD5_STEP (h, a, b, c, d, x[13], 0x289b7ec6, 4);
        KORVEL_MD5_STEP (h, d, a, b, c, x[0], 0xeaa127fa, 11);
        KORVEL_MD5_STEP (h, c, d, a, b, x[3], 0xd4ef3085, 16);
        KORVEL_MD5_STEP (h, b, c, d, a, x[6], 0x04881d05, 23);
        KORVEL_MD5_STEP (h, a, b, c, d, x[9], 0xd9d4d039, 4);
        KORVEL_MD5_STEP (h, d, a, b, c, x[12], 0xe6db99e5, 11);
        KORVEL_MD5_STEP (h, c, d, a, b, x[15], 0x1fa27cf8, 16);
        KORVEL_MD5_STEP (h, b, c, d, a, x[2], 0xc4ac5665, 23);

        // Round four takes word 7k mod 16: 0, 7, 14, 5.
        KORVEL_MD5_STEP (i, a, b, c, d, x[0], 0xf4292244, 6);
        KORVEL_MD5_STEP (i, d, a, b, c, x[7], 0x432aff97, 10);
        KORVEL_MD5_STEP (i, c, d, a, b, x[14], 0xab9423a7, 15);
        KORVEL_MD5_STEP (i, b, c, d, a, x[5], 0xfc93a039, 21);
        KORVEL_MD5_STEP (i, a, b, c, d, x[12], 0x655b59c3, 6);
        KORVEL_MD5_STEP (i, d, a, b, c, x[3], 0x8f0ccc92, 10);
        KORVEL_MD5_STEP (i, c, d, a, b, x[10], 0xffeff47d, 15);
        KORVEL_MD5_STEP (i, b, c, d, a, x[1], 0x85845dd1, 21);
        KORVEL_MD5_STEP (i, a, b, c, d, x[8], 0x6fa87e4f, 6);
        KORVEL_MD5_STEP (i, d, a, b, c, x[15], 0xfe2ce6e0, 10);
        KORVEL_MD5_STEP (i, c, d, a, b, x[6], 0xa3014314, 15);
        KORVEL_MD5_STEP (i, b, c, d, a, x[13], 0x4e0811a1, 21);
        KORVEL_MD5_STEP (i, a, b, c, d, x[4], 0xf7537e82, 6);
        KORVEL_MD5_STEP (i, d, a, b, c, x[11], 0xbd3af235, 10);
        KORVEL_MD5_STEP (i, c, d, a, b, x[2], 0x2ad7d2bb, 15);
        KORVEL_MD5_STEP (i, b, c, d, a, x[9], 0xeb86d391, 21);

        // These sums wrap modulo 2^32, as MD5 requires.
        a0 += a;
        b0 += b;
        c0 += c;
        d0 += d;
    }
    state = {a0, b0, c0, d0};
}

#undef KORVEL_MD5_STEP

// Fills up a partial block first, then processes whole blocks straight from the input, then stores
// the rest. With 10 bytes pending and 150 new ones, 54 complete the block, 64 are processed
// directly and 32 stay pending.
void Md5::update (const void* data, size_t numBytes) noexcept
{
    jassert (!finished);
    // Returning here keeps a null pointer with no bytes away from memcpy.
    if (numBytes == 0)
        return;
    auto* bytes = static_cast<const std::uint8_t*> (data);
    totalBytes += numBytes;

    if (pendingBytes > 0)
    {
        const auto taken = std::min (numBytes, pending.size () - pendingBytes);
        std::memcpy (pending.data () + pendingBytes, bytes, taken);
        pendingBytes += taken;
        bytes += taken;
        numBytes -= taken;
        // Still short of a block: all input is stored, and falling through would overwrite pending
        // from its start.
        if (pendingBytes < pending.size ())
            return;
        processBlocks (pending.data (), 1);
        pendingBytes = 0;
    }

    const auto wholeBlocks = numBytes / 64;
    processBlocks (bytes, wholeBlocks);
    bytes += wholeBlocks * 64;
    numBytes -= wholeBlocks * 64;

    std::memcpy (pending.data (), bytes, numBytes);
    pendingBytes = numBytes;
}

// The first call pads and stores the digest; later calls return the stored one, so the padding is
// added only once.
const Md5::Digest& Md5::finish () noexcept
{
    if (finished)
        return digest;

    // A single 1 bit, zeros up to 56 bytes into a block, then the length in bits.
    const auto bitLength = totalBytes * 8;
    std::uint8_t tail[128] = {0x80};
    // The 1 bit and the length need 9 bytes. With 3 pending the tail is 61 bytes and ends the
    // block at 64; with 60 pending it is 68 and runs to 128.
    const auto tailBytes = pendingBytes < 56 ? 64 - pendingBytes : 128 - pendingBytes;
    storeLittleEndian (tail + tailBytes - 8, bitLength, 8);
    // This adds the padding to totalBytes as well, which is why bitLength is taken beforehand.
    update (tail, tailBytes);
    jassert (pendingBytes == 0);

    for (int k = 0; k < 4; ++k)
        storeLittleEndian (digest.data () + 4 * k, state[(size_t)k], 4);
    // Set only now, because update asserts that the digest is not yet finished.
    finished = true;
    return digest;
}

// A group size of 0 leaves no spaces between the bytes; each gives two lower-case digits, so 10
// becomes 0a.
juce::String Md5::toHexString (const Digest& digest) { return juce::String::toHexString (digest.data (), (int)digest.size (), 0); }

} // namespace korvel
