#pragma once

#include "common/PcmChunkLayout.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace korvel
{

/** Reads the frames of a WAV or AIFF file of integer samples whose size is not a whole
    number of bytes (12 or 20 bits), each held left-justified in the next whole bytes: a
    sample is read as its whole container, whose unused low bits are zero. */
class PcmContainerReader
{
public:
    /** A reader for the layout's frames, or nullptr when they are not integer samples in
        containers of one to four bytes that fill the frame exactly. */
    static std::unique_ptr<PcmContainerReader> forLayout (const PcmChunkLayout& layout, int maximumFrames);

    PcmContainerReader (int numChannels, int containerBytes, bool bigEndian, bool unsignedBytes, int maximumFrames);

    /** Reads `numFrames` frames (at most the maximum) from the stream's position into
        [start, start + numFrames) of each channel; frames the stream does not hold are
        silent. */
    void read (juce::InputStream& stream, juce::AudioBuffer<float>& destination, int start, int numFrames);

private:
    int numChannels;
    int containerBytes;
    bool bigEndian;
    bool unsignedBytes;
    int maximumFrames;
    juce::HeapBlock<juce::uint8> bytes;
};

} // namespace korvel
