#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace korvel
{

/** The FLAC format with a reader of our own over libFLAC: every decoded frame must have
    the channel count and sample size its stream header promises, or the file is refused.
    (A frame with fewer channels than the header sent the framework's reader through
    channel pointers the decoder never handed out.) Writing is the framework's. */
class FlacFormat : public juce::FlacAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override;

    /** The formats the program reads and writes, in the framework's usual order, with this
        FLAC format in place of the framework's. */
    static void registerFormats (juce::AudioFormatManager& formats);

    /** True when a reader made by this format met a frame that breaks its stream header;
        what it read is then incomplete. False for readers of other formats. */
    static bool readerFailed (const juce::AudioFormatReader& reader);
};

} // namespace korvel
