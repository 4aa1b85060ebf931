#pragma once

#include "common/ChunkMaskingStream.h"
#include "common/PcmChunkLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace korvel
{

/** The framework's WAV or AIFF format (`Base`), reading only files whose chunk list holds
    sound data, and reading them with every chunk the decoder does not need hidden (their
    text reached the framework's UTF-8 assertions). A file without a data chunk left the
    framework's reader with a data position it never set. Writing is the framework's. */
template <typename Base>
class GuardedPcmFormat : public Base
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
    {
        const auto layout = PcmChunkLayout::read (*in);
        if (layout.kind == PcmChunkLayout::Kind::none)
            return Base::createReaderFor (in, deleteStreamIfOpeningFails);

        if (layout.hasData)
        {
            auto* masked = new ChunkMaskingStream (in, layout.otherChunks);
            if (auto* reader = Base::createReaderFor (masked, false))
                return reader;
            masked->release();
            delete masked;
        }
        if (deleteStreamIfOpeningFails)
            delete in;
        return nullptr;
    }
};

} // namespace korvel
