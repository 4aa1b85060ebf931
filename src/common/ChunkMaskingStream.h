#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace korvel
{

/** A view of a WAV or AIFF stream in which the ids of chosen chunks read as "JUNK", so a
    decoder skips those chunks unread. The framework's readers turn the text of marker,
    comment and information chunks into strings as if it were UTF-8, and assert on any
    other bytes; a player needs none of it. */
class ChunkMaskingStream : public juce::InputStream
{
public:
    /** Reads through `source` (owned until release()); `chunkIds` are file offsets. */
    ChunkMaskingStream (juce::InputStream* source, std::vector<juce::int64> chunkIds);
    ~ChunkMaskingStream() override;

    /** Gives the source back to the caller: it is no longer deleted with this stream. */
    juce::InputStream* release() noexcept { return std::exchange (source, nullptr); }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool isExhausted() override { return source->isExhausted(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }
    int read (void* destBuffer, int maxBytesToRead) override;

private:
    juce::InputStream* source;
    std::vector<juce::int64> masked; // sorted

    JUCE_DECLARE_NON_COPYABLE (ChunkMaskingStream)
};

} // namespace korvel
