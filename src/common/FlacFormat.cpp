#include "common/FlacFormat.h"
#include "common/GuardedPcmFormat.h"

#include <FLAC/stream_decoder.h>

#include <cstring>

namespace korvel
{

namespace
{
/** Decodes through libFLAC into a reservoir of whole frames, read out in order; a read
    elsewhere seeks first. Frames that disagree with the stream header stop the decoder. */
class Reader : public juce::AudioFormatReader
{
public:
    // An early return leaves usable false, which is how createReaderFor learns that opening
    // failed. The base class holds the stream from the start, so the callbacks can use input
    // during construction.
    explicit Reader (juce::InputStream* in) : juce::AudioFormatReader (in, "FLAC file")
    {
        lengthInSamples = 0;
        decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr)
            return;
        if (FLAC__stream_decoder_init_stream (decoder, readCallback, seekCallback, tellCallback, lengthCallback,
                                              eofCallback, writeCallback, metadataCallback, errorCallback, this)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return;

        // This call runs metadataCallback, which fills in the channel count, rate, sample size and
        // length.
        FLAC__stream_decoder_process_until_end_of_metadata (decoder);
        if (! hasStreamInfo || failed)
            return;

        if (lengthInSamples == 0)
        {
            // The header leaves the length open: count the frames once, then start again.
            counting = true;
            FLAC__stream_decoder_process_until_end_of_stream (decoder);
            counting = false;
            const auto counted = countedSamples;
            // The reset rewinds through seekCallback, so a stream that cannot go back to its start
            // is refused here.
            if (failed || ! FLAC__stream_decoder_reset (decoder))
                return;
            // Reading the metadata again runs useStreamInfo, which puts lengthInSamples back to 0,
            // so the count may only be stored afterwards.
            FLAC__stream_decoder_process_until_end_of_metadata (decoder);
            lengthInSamples = counted;
        }
        usable = ! failed;
    }

    ~Reader() override
    {
        // This runs before the base destructor, so the decoder is gone before the stream it reads
        // from.
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

    bool isUsable() const { return usable; }
    bool hasFailed() const { return failed; }

    // Alternates between copying what bufferedRange covers and calling fill for the rest. Samples
    // that cannot be reached are zeroed without making the read fail; only a refused header or
    // frame returns false.
    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        auto position = startSampleInFile;
        const auto end = startSampleInFile + numSamples;
        int fillsWithoutProgress = 0;
        while (position < end && ! failed)
        {
            if (! bufferedRange.contains (position))
            {
                // Frames whose numbers jump about may never reach the position.
                if (++fillsWithoutProgress > 64 || ! fill (position))
                    break;
                continue;
            }
            // The limit counts fills since the last copy, so a long read that keeps advancing
            // never hits it.
            fillsWithoutProgress = 0;
            // With frame 4096 to 8192 buffered and 500 samples wanted from 8000, count is 192 and
            // from is 3904; the other 308 wait for the next fill.
            const auto count = (int) (juce::jmin (end, bufferedRange.getEnd()) - position);
            const auto from = (int) (position - bufferedRange.getStart());
            const auto to = startOffsetInDestBuffer + (int) (position - startSampleInFile);
            for (int ch = 0; ch < numDestChannels; ++ch)
                if (destSamples[ch] != nullptr)
                {
                    // Destination channels beyond the file's repeat its last channel, so a mono
                    // file fills both sides of a stereo buffer.
                    const auto source = juce::jmin (ch, reservoir.getNumChannels() - 1);
                    std::memcpy (destSamples[ch] + to, reservoir.getReadPointer (source) + from,
                                 (size_t) count * sizeof (int));
                }
            position += count;
        }

        // What could not be decoded reads as silence.
        if (position < end)
            for (int ch = 0; ch < numDestChannels; ++ch)
                if (destSamples[ch] != nullptr)
                    std::memset (destSamples[ch] + startOffsetInDestBuffer + (position - startSampleInFile), 0,
                                 (size_t) (end - position) * sizeof (int));
        return ! failed;
    }

private:
    /** Decodes on from the last frame, or seeks to `position` when it lies behind that
        or far ahead; false when nothing more can be decoded there. */
    bool fill (juce::int64 position)
    {
        if (position < 0 || position >= lengthInSamples)
            return false;
        const auto next = bufferedRange.getEnd();
        const auto before = bufferedRange;
        // With the buffer ending at 8192, positions up to 73727 are reached by decoding on, while
        // 73728 or anything before the buffer needs a seek.
        if (position < next || position >= next + 65536)
        {
            // libFLAC delivers the target frame during the seek call itself, so the range must be
            // emptied first; doing it afterwards would discard that frame.
            bufferedRange = juce::Range<juce::int64>::emptyRange (position);
            if (! FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) position))
            {
                // A failed seek leaves the decoder needing a flush before it can go on.
                FLAC__stream_decoder_flush (decoder);
                return false;
            }
        }
        else if (! FLAC__stream_decoder_process_single (decoder))
        {
            return false;
        }
        // A successful call need not deliver a frame, for instance at the end of the stream. An
        // unchanged range shows this and stops the caller's loop.
        return bufferedRange != before && ! bufferedRange.isEmpty();
    }

    // Takes one decoded frame from libFLAC. The layout check comes first, even while counting,
    // because the copy below indexes buffer by the header's channel count. A frame sample size of
    // 0 passes, as it refers to the stream header's value.
    FLAC__StreamDecoderWriteStatus useFrame (const FLAC__Frame& frame, const FLAC__int32* const buffer[])
    {
        const auto& header = frame.header;
        if (header.channels != numChannels || (header.bits_per_sample != 0 && header.bits_per_sample != bitsPerSample))
        {
            failed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        const auto frames = (int) header.blocksize;
        // While counting only the block sizes matter, so reservoir and bufferedRange stay
        // untouched.
        if (counting)
        {
            countedSamples += frames;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        // Grows for a block longer than the header announced. The old contents can go, since each
        // frame replaces the one before.
        if (reservoir.getNumSamples() < frames)
            reservoir.setSize ((int) numChannels, frames, false, false, true);
        // Moves the samples to the top of 32 bits: at 16 bits the shift is 16, and a sample of 1
        // becomes 65536. Working unsigned avoids left-shifting negative values.
        const auto shift = 32 - (int) bitsPerSample;
        for (int ch = 0; ch < (int) numChannels; ++ch)
        {
            auto* dest = reinterpret_cast<juce::uint32*> (reservoir.getWritePointer (ch));
            const auto* source = buffer[ch];
            for (int i = 0; i < frames; ++i)
                dest[i] = (juce::uint32) source[i] << shift;
        }
        const auto start = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                               ? (juce::int64) header.number.sample_number
                               : bufferedRange.getStart();
        bufferedRange = { start, start + frames };
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // Refuses values the reader cannot work with; the limits on sample size keep the shift in
    // useFrame between 0 and 28. This runs a second time when the length had to be counted.
    void useStreamInfo (const FLAC__StreamMetadata_StreamInfo& info)
    {
        if (info.channels < 1 || info.sample_rate < 1 || info.bits_per_sample < 4 || info.bits_per_sample > 32)
        {
            failed = true;
            return;
        }
        hasStreamInfo = true;
        numChannels = info.channels;
        sampleRate = info.sample_rate;
        bitsPerSample = info.bits_per_sample;
        lengthInSamples = (juce::int64) info.total_samples;
        reservoir.setSize ((int) numChannels, (int) juce::jmax (16u, info.max_blocksize), false, false, true);
    }

    static Reader& of (void* data) { return *static_cast<Reader*> (data); }

    static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                       void* data)
    {
        auto& in = *of (data).input;
        // The cap of 1 << 20 bytes keeps the size within int; libFLAC asks again for the rest.
        const auto got = in.read (buffer, (int) juce::jmin (*bytes, (size_t) 1 << 20));
        *bytes = (size_t) juce::jmax (0, got);
        // Zero bytes must end or abort the decoding, because continuing without data would make no
        // progress.
        if (*bytes == 0)
            return in.isExhausted() ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                                    : FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
    {
        return of (data).input->setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = (FLAC__uint64) juce::jmax ((juce::int64) 0, of (data).input->getPosition());
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                           void* data)
    {
        const auto total = of (data).input->getTotalLength();
        // A negative length means unknown and would turn into a huge number as an unsigned value.
        if (total < 0)
            return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
        *length = (FLAC__uint64) total;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* data) { return of (data).input->isExhausted(); }

    static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const buffer[], void* data)
    {
        return of (data).useFrame (*frame, buffer);
    }

    static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
    {
        if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
            of (data).useStreamInfo (metadata->data.stream_info);
    }

    // libFLAC will not initialise without an error callback. Errors reported here do not set
    // failed.
    static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

    FLAC__StreamDecoder* decoder = nullptr;
    // Holds integer bit patterns, not floats; the buffer only lends its storage of equally wide
    // elements.
    juce::AudioBuffer<float> reservoir;
    // The file positions now in reservoir, end excluded: position p sits at index p minus the
    // start.
    juce::Range<juce::int64> bufferedRange;
    juce::int64 countedSamples = 0;
    bool hasStreamInfo = false, counting = false, failed = false, usable = false;
};
} // namespace

juce::AudioFormatReader* FlacFormat::createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<Reader> (in);
    if (reader->isUsable())
        return reader.release();
    // The base destructor deletes input, so clearing it leaves the stream with the caller.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

void FlacFormat::registerFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new GuardedPcmFormat<juce::WavAudioFormat>(), true);
    formats.registerFormat (new GuardedPcmFormat<juce::AiffAudioFormat>(), false);
    formats.registerFormat (new FlacFormat(), false);
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
#if JUCE_USE_MP3AUDIOFORMAT
    formats.registerFormat (new juce::MP3AudioFormat(), false);
#endif
}

bool FlacFormat::readerFailed (const juce::AudioFormatReader& reader)
{
    // Readers of other formats give a null pointer here and so count as not failed.
    const auto* flac = dynamic_cast<const Reader*> (&reader);
    return flac != nullptr && flac->hasFailed();
}

} // namespace korvel
