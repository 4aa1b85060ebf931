#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace korvel
{

/** An MD5 digest built up from any number of byte runs. Feeding the same bytes in any
    split gives the same digest; after finish() the object holds only the result. */
class Md5
{
public:
    using Digest = std::array<std::uint8_t, 16>;

    Md5 () noexcept;

    /** Adds bytes to the message. Not allowed after finish(). */
    void update (const void* data, size_t numBytes) noexcept;
    /** Pads the message and returns its digest; later calls return the same digest. */
    const Digest& finish () noexcept;

    /** 32 lowercase hex digits of a digest. */
    static juce::String toHexString (const Digest& digest);

    /** The digest of the stream's remaining content, read to its end (or to at most
        `maxBytes` bytes when that is not negative) in large pieces; stops early, with
        std::nullopt, when `keepGoing` returns false between pieces. */
    template <typename KeepGoing>
    static std::optional<Digest> ofStream (juce::InputStream& stream, KeepGoing&& keepGoing, juce::int64 maxBytes = -1);

private:
    void processBlocks (const std::uint8_t* blocks, size_t numBlocks) noexcept;

    std::array<std::uint32_t, 4> state;
    std::array<std::uint8_t, 64> pending{};
    size_t pendingBytes = 0;
    std::uint64_t totalBytes = 0;
    Digest digest{};
    bool finished = false;
};

template <typename KeepGoing>
std::optional<Md5::Digest> Md5::ofStream (juce::InputStream& stream, KeepGoing&& keepGoing, juce::int64 maxBytes)
{
    constexpr int pieceSize = 1 << 16;
    juce::HeapBlock<std::uint8_t> piece (pieceSize);
    Md5 md5;
    auto remaining = maxBytes < 0 ? std::numeric_limits<juce::int64>::max() : maxBytes;
    while (remaining > 0)
    {
        if (!keepGoing ())
            return std::nullopt;
        const auto bytesRead = stream.read (piece.get(), (int)std::min ((juce::int64)pieceSize, remaining));
        if (bytesRead <= 0)
            break;
        md5.update (piece.get (), (size_t)bytesRead);
        remaining -= bytesRead;
    }
    return md5.finish ();
}

} // namespace korvel
