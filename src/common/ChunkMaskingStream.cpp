#include "common/ChunkMaskingStream.h"

#include <algorithm>

namespace korvel
{

ChunkMaskingStream::ChunkMaskingStream (juce::InputStream* sourceStream, std::vector<juce::int64> chunkIds)
    : source (sourceStream)
    , masked (std::move (chunkIds))
{
    std::sort (masked.begin(), masked.end());
}

ChunkMaskingStream::~ChunkMaskingStream() { delete source; }

int ChunkMaskingStream::read (void* destBuffer, int maxBytesToRead)
{
    const auto start = source->getPosition();
    const auto count = source->read (destBuffer, maxBytesToRead);
    if (count <= 0 || masked.empty())
        return count;

    static constexpr char junk[] = "JUNK";
    auto* bytes = static_cast<char*> (destBuffer);
    const auto end = start + count;
    // The first id that may overlap [start, end) begins at most three bytes before it.
    for (auto it = std::lower_bound (masked.begin(), masked.end(), start - 3); it != masked.end() && *it < end; ++it)
        for (int k = 0; k < 4; ++k)
            if (const auto at = *it + k; at >= start && at < end)
                bytes[at - start] = junk[k];
    return count;
}

} // namespace korvel
