#include "analysis/SampleLoadJob.h"
#include "analysis/LeadingSilenceAnalyser.h"
#include "analysis/PcmContainerReader.h"
#include "analysis/PcmFrameReader.h"
#include "common/FlacFormat.h"
#include "common/InterruptibleInputStream.h"
#include "common/Log.h"
#include "common/Md5.h"
#include "common/PcmChunkLayout.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"
#include "kit/KitManager.h"
#include "kit/RecentlyUsedList.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>

namespace korvel
{

class SampleLoadJob::WatchedStream : public juce::InputStream
{
public:
    WatchedStream (std::unique_ptr<juce::InputStream> source, const juce::ThreadPoolJob& owner)
        : inner (std::move (source))
        , job (owner)
    {
    }

    /** Starts watching: what happened before (header parsing) does not count. */
    void arm ()
    {
        armed = true;
        endSeen = false;
        firstSeek = -1;
    }

    /** A reader asked for data past the end since arming. */
    bool hasSeenEnd () const noexcept { return endSeen; }
    /** The first position a reader moved to since arming, or -1. */
    juce::int64 getFirstSeek () const noexcept { return firstSeek; }

    juce::int64 getTotalLength () override { return inner->getTotalLength (); }
    juce::int64 getPosition () override { return inner->getPosition (); }

    bool isExhausted () override
    {
        // Reads return nothing once the job should exit; a decoder that is told there is
        // more would keep asking (the FLAC reader's header probe never returns).
        if (job.shouldExit ())
            return true;
        const auto exhausted = inner->isExhausted ();
        if (armed && exhausted)
            endSeen = true;
        return exhausted;
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        if (job.shouldExit ())
            return 0;
        const auto bytesRead = inner->read (destBuffer, maxBytesToRead);
        if (armed && maxBytesToRead > 0 && bytesRead <= 0)
            endSeen = true;
        return bytesRead;
    }

    bool setPosition (juce::int64 newPosition) override
    {
        if (armed && firstSeek < 0)
            firstSeek = newPosition;
        return inner->setPosition (newPosition);
    }

private:
    std::unique_ptr<juce::InputStream> inner;
    const juce::ThreadPoolJob& job;
    bool armed = false;
    bool endSeen = false;
    juce::int64 firstSeek = -1;
};

namespace
{
constexpr int streamBufferSize = 1 << 16;

std::unique_ptr<juce::InputStream> buffered (std::unique_ptr<juce::InputStream> stream)
{
    return std::make_unique<juce::BufferedInputStream> (stream.release (), streamBufferSize, true);
}

/** Formats whose readers read frames straight from the file at fixed byte offsets. */
bool readsUncompressedFrames (const juce::AudioFormatReader& reader)
{
    const auto& name = reader.getFormatName ();
    return name == "WAV file" || name == "AIFF file";
}

/** False when a file starting with these four bytes cannot be of the format. The FLAC and
    Ogg decoders search the whole file for the start of their data: on a large file that is
    not audio they read all of it before they refuse it. */
/** More frames than the densest MPEG audio frame holds per byte (24). */
constexpr juce::int64 mp3FramesPerByte = 32;

bool mayHold (const juce::AudioFormat& format, const char* head)
{
    const auto startsWith = [head] (const char* magic) { return std::memcmp (head, magic, 4) == 0; };
    const auto& name = format.getFormatName();
    if (name == "WAV file")
        return startsWith ("RIFF") || startsWith ("RF64");
    if (name == "AIFF file")
        return startsWith ("FORM");
    if (name == "FLAC file")
        return startsWith ("fLaC") || std::memcmp (head, "ID3", 3) == 0;
    if (name == "Ogg-Vorbis file")
        return startsWith ("OggS");
    // The MP3 reader takes the first frame header it meets in 32 KiB of anything (a WAV's
    // header followed by noise passed for MP3): an MP3 starts with its tag or a frame.
    if (name == "MP3 file")
        return std::memcmp (head, "ID3", 3) == 0 ||
               ((juce::uint8)head[0] == 0xff && ((juce::uint8)head[1] & 0xe0) == 0xe0);
    return true;
}

/** True when the stream ends with a complete Ogg page that closes the stream. A file cut
    short ends inside a page, or with a page that does not close it. */
bool endsWithClosingOggPage (juce::InputStream& stream)
{
    constexpr juce::int64 headerSize = 27, longestPage = 27 + 255 + 255 * 255;
    const auto total = stream.getTotalLength ();
    if (total < headerSize)
        return false;

    const auto start = juce::jmax ((juce::int64)0, total - longestPage);
    juce::MemoryBlock tail;
    if (!stream.setPosition (start) || stream.readIntoMemoryBlock (tail) != (size_t)(total - start))
        return false;

    const auto* bytes = static_cast<const juce::uint8*> (tail.getData ());
    const auto size = (juce::int64)tail.getSize ();
    for (auto page = size - headerSize; page >= 0; --page)
    {
        if (memcmp (bytes + page, "OggS", 4) != 0)
            continue;
        const auto segments = (juce::int64)bytes[page + 26];
        if (page + headerSize + segments > size)
            continue;
        juce::int64 length = headerSize + segments;
        for (juce::int64 i = 0; i < segments; ++i)
            length += bytes[page + headerSize + i];
        if (page + length == size)
            return (bytes[page + 5] & 0x04) != 0;
    }
    return false;
}

/** True when any of the values is a NaN or an infinity (all exponent bits set): one pass of
    integer operations, which the compiler vectorises, instead of a test and a branch per
    value. Adding the lowest exponent bit to the exponent field carries into the top bit
    only when every exponent bit was set. */
bool anyNonFinite (const float* data, int length) noexcept
{
    std::uint32_t carried = 0;
    for (int i = 0; i < length; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, data + i, sizeof bits);
        carried |= (bits & 0x7f800000u) + 0x00800000u;
    }
    return (carried & 0x80000000u) != 0;
}

std::function<void ()>& hashGate ()
{
    static std::function<void ()> gate;
    return gate;
}

juce::String loadJobName (const SampleSource& source, const juce::ValueTree& state)
{
    const auto name = source.isFile () ? source.getName () : state.getProperty (Keys::name).toString ();
    return "Load sample: " + name;
}
} // namespace

SampleLoadJob::SampleLoadJob (SampledSound& soundToFill, juce::AudioFormatManager& formatManager,
                              KitManager* kitLibrary)
    : juce::ThreadPoolJob (loadJobName (soundToFill.getSource (), soundToFill.getTree ()))
    , sound (&soundToFill)
    , stateCopy (soundToFill.getTree ().createCopy ())
    , formats (formatManager)
    , kits (kitLibrary)
{
}

SampleLoadJob::~SampleLoadJob () = default;

template <typename Use>
bool SampleLoadJob::withSound (Use&& use)
{
    const std::lock_guard<std::mutex> l (soundLock);
    if (sound == nullptr)
        return false;
    use (*sound);
    return true;
}

void SampleLoadJob::leaveSound ()
{
    const std::lock_guard<std::mutex> l (soundLock);
    sound = nullptr;
}

juce::ThreadPoolJob::JobStatus SampleLoadJob::runJob ()
{
    const auto outcome = load ();
    if (outcome == Outcome::cancelled)
        return jobHasFinished;
    if (outcome == Outcome::failed)
        fail ("the file could not be read");
    withSound ([] (SampledSound& s) { s.triggerAsyncUpdate (); });
    return jobHasFinished;
}

bool SampleLoadJob::because (const juce::String& reason)
{
    failureReason = reason;
    return false;
}

void SampleLoadJob::fail (const juce::String& reason)
{
    if (failureReason.isEmpty())
        failureReason = reason;
    withSound ([] (SampledSound& s) { s.loadError.store (true, std::memory_order_release); });
}

juce::String SampleLoadJob::describe (SampleSource::OpenFailure failure)
{
    using Failure = SampleSource::OpenFailure;
    switch (failure)
    {
    case Failure::missing:
        return "the file could not be found";
    case Failure::folder:
        return "it is a folder, not a file";
    case Failure::notRegularFile:
        return "it is not a regular file";
    case Failure::kitUnreadable:
        return "the kit holding it could not be read";
    case Failure::notInKit:
        return "its kit does not hold it";
    case Failure::none:
    case Failure::unreadable:
        break;
    }
    return "the file could not be read";
}

std::unique_ptr<juce::InputStream> SampleLoadJob::interruptible (std::unique_ptr<juce::InputStream> stream,
                                                                 const std::atomic<bool>* stop) const
{
    return std::make_unique<InterruptibleInputStream> (std::move (stream), [this, stop]
                                                       { return !shouldExit() && (stop == nullptr || !stop->load()); });
}

SampleSource SampleLoadJob::chooseSource ()
{
    // Under the sound's lock: the kits belong to its processor.
    SampleSource source;
    withSound (
        [&] (SampledSound& s)
        {
            source = s.getSource ();
            if (source.isFile () && (source.getPath ().isEmpty () || !source.getFile ().existsAsFile ()))
            {
                const auto alternate = stateCopy.getProperty (Keys::alternate).toString ();
                if (alternate.isNotEmpty ())
                    source = SampleSource::fromURL (alternate, kits);
            }
        });
    return source;
}

bool SampleLoadJob::mayHold (const juce::AudioFormat& format, const char* head)
{
    return korvel::mayHold (format, head);
}

std::unique_ptr<juce::AudioFormatReader> SampleLoadJob::createReader (WatchedStream* stream) const
{
    const auto start = stream->getPosition ();
    char head[4] = {};
    stream->read (head, 4);
    stream->setPosition (start);
    for (int i = 0; i < formats.getNumKnownFormats (); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (!mayHold (*format, head))
            continue;
        if (std::unique_ptr<juce::AudioFormatReader> reader{format->createReaderFor (stream, false)})
            return reader;
        stream->setPosition (start);
    }
    delete stream;
    return nullptr;
}

SampleLoadJob::Outcome SampleLoadJob::load ()
{
    const auto source = chooseSource ();
    sourceName = source.getName ();

    auto input = source.createInputStream ();
    if (shouldExit ())
        return Outcome::cancelled;
    if (input == nullptr)
    {
        fail (describe (source.openFailure()));
        return Outcome::failed;
    }
    if (input->getTotalLength() == 0)
    {
        fail ("the file is empty");
        return Outcome::failed;
    }

    // A file is hashed on a second thread while it decodes, and the sound plays as soon as
    // its samples are in: the hash (which reads the file again and takes longer than
    // decoding it) is needed only when the message thread completes the load. A decode
    // that fails stops the hash.
    std::atomic<bool> decodeFailed{false};
    bool hashed = false;
    std::thread hasher;
    if (source.isFile ())
        hasher = std::thread ([this, &source, &hashed, &decodeFailed] { hashed = hash (source, decodeFailed); });
    const auto decoded = createReaderAndDecode (std::move (input));
    if (decoded == Outcome::loaded)
        publish ();
    else
        decodeFailed = true;
    if (hasher.joinable ())
        hasher.join ();
    else if (decoded == Outcome::loaded)
        hashed = hash (source, decodeFailed);

    if (decoded != Outcome::loaded)
        return decoded;
    if (!hashed)
        return Outcome::cancelled;

    if (source.isFile ())
    {
        fileSource = true;
        RecentlyUsedList::addToFront (KitManager::recentlyUsedSampleFoldersFile (),
                                      source.getFile ().getParentDirectory ());
    }
    return Outcome::loaded;
}

void SampleLoadJob::publish ()
{
    if ((bool)stateCopy.getProperty (Keys::newSample, false))
        leadingSilence = LeadingSilenceAnalyser::measure (samples, decodedLength, decodedRate);

    // The region goes out with the samples: a note that arrives before the message thread
    // has completed the load plays the trimmed sample, not nothing.
    const auto storedStart = leadingSilence ? *leadingSilence : (int)stateCopy.getProperty (Keys::sampleStart, 0);
    withSound (
        [&] (SampledSound& s)
        {
            s.sampleBuffer = std::move (samples);
            s.lengthInSamples = decodedLength;
            s.sampleRate = decodedRate;
            s.bitsPerSample = decodedBits;
            s.trimRange = s.clampedTrim (storedStart, (int)stateCopy.getProperty (Keys::sampleEnd, -1));
            const auto frames = juce::jmin (s.lengthInSamples, s.sampleBuffer.getNumSamples());
            s.peakLevel =
                s.sampleBuffer.getNumChannels() > 0 && frames > 0 ? s.sampleBuffer.getMagnitude (0, 0, frames) : 0.0f;
            s.loaded.store (true, std::memory_order_release);
        });
}

SampleLoadJob::Outcome SampleLoadJob::createReaderAndDecode (std::unique_ptr<juce::InputStream> input)
{
    auto* watched = new WatchedStream (buffered (interruptible (std::move (input))), *this);
    auto reader = createReader (watched);
    if (shouldExit ())
        return Outcome::cancelled;
    if (reader == nullptr)
    {
        fail ("not an audio file");
        return Outcome::failed;
    }
    if (reader->lengthInSamples < 1)
    {
        fail ("the file holds no sound");
        return Outcome::failed;
    }

    if (!decode (*reader, *watched))
        return shouldExit () ? Outcome::cancelled : Outcome::failed;
    return Outcome::loaded;
}

bool SampleLoadJob::decode (juce::AudioFormatReader& reader, WatchedStream& stream)
{
    const auto channels = (int)reader.numChannels;
    auto frames = reader.lengthInSamples;
    if (channels <= 0 || reader.sampleRate <= 0.0 || frames < 1)
        return because ("the file is damaged");

    juce::int64 dataStart = -1;
    auto bitsPerSample = (int)reader.bitsPerSample;
    std::unique_ptr<PcmContainerReader> containerReader;
    if (readsUncompressedFrames (reader))
    {
        const auto layout = PcmChunkLayout::read (stream);
        if (!layout.hasData || layout.numChannels != channels)
            return because ("the file holds no sound data");

        const auto bits = reader.bitsPerSample;
        if (bits % 8 != 0)
        {
            // Samples of a size that is not a whole number of bytes sit in the next whole
            // bytes, as the header's frame size says; the framework's readers take the
            // frame for the sample size times the channels and read the wrong bytes.
            containerReader = PcmContainerReader::forLayout (layout, blockSize);
            if (containerReader == nullptr)
                return because ("the sample format is not supported");
            dataStart = layout.dataStart;
            frames = layout.dataBytes / layout.blockAlign;
            bitsPerSample = 8 * layout.containerBytes();
        }
        else
        {
            // The framework's readers copy 8, 16, 24 and 32-bit samples; they take any other
            // size from a header (an AIFF of 48-bit samples) and then stop at an assertion.
            if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
                return because ("the sample format is not supported");
            // They also copy through a block of 5760 bytes, a whole number of frames at a
            // time: a larger frame (thousands of channels in a header) never moves them on.
            const auto bytesPerFrame = (juce::int64)channels * (juce::int64)reader.bitsPerSample / 8;
            if (bytesPerFrame <= 0 || bytesPerFrame > 480 * 3 * 4)
                return because ("the sample format is not supported");

            // A data chunk cut short claims more frames than the file holds: keep what is
            // there, counted from where the framework's reader reads.
            juce::AudioBuffer<float> probe (channels, 1);
            stream.arm();
            reader.read (&probe, 0, 1, 0, true, true);
            dataStart = stream.getFirstSeek();
            if (dataStart < layout.dataStart || dataStart > layout.dataStart + layout.dataBytes)
                return because ("the file is damaged");
            frames = juce::jmin (frames, (layout.dataStart + layout.dataBytes - dataStart) / bytesPerFrame);
        }
    }

    // An MPEG audio frame holds at most 1152 samples in 48 bytes: a header (a VBR frame
    // count) promising more than the file's bytes can hold ends where they do. The
    // framework's reader, once its data is gone, decodes again from the start for every
    // block it is asked for.
    if (reader.getFormatName () == "MP3 file")
        frames = juce::jmin (frames, juce::jmax ((juce::int64)1, stream.getTotalLength ()) * mp3FramesPerByte);

    if (frames < 1)
        return because ("the file holds no sound");
    if (frames > std::numeric_limits<int>::max() ||
        frames * channels * (juce::int64)sizeof (float) > maximumSampleBytes)
        return because ("the sample is too long to load");

    const auto length = (int)frames;
    decodedLength = length;
    decodedRate = reader.sampleRate;
    decodedBits = bitsPerSample;
    // A compressed file's header may promise far more frames than its bytes can hold (a few
    // hundred bytes promising a gigabyte): the buffer starts at what the file could hold at
    // a generous ratio and grows as the frames arrive.
    auto capacity = length;
    const auto fileBytes = stream.getTotalLength ();
    if (!readsUncompressedFrames (reader) && fileBytes > 0)
        capacity = (int)juce::jmin ((juce::int64)length,
                                    juce::jmax ((juce::int64)blockSize, fileBytes * framesPerCompressedByte));
    auto& buffer = samples;
    if (buffer.getNumChannels () != channels || buffer.getNumSamples () != capacity)
        buffer.setSize (channels, capacity);

    // The compressed readers fill what they could not decode with silence: catch files
    // that were cut off. A FLAC decoder asks for more data only when frames are missing,
    // and stops at a frame that breaks the stream's header; either fails the load at
    // once, since a header may promise far more frames than the file holds.
    const auto flac = reader.getFormatName () == "FLAC file";
    const auto flacBroken = [&] { return flac && (stream.hasSeenEnd () || FlacFormat::readerFailed (reader)); };

    // WAV frames the decoder reads from the data directly, from where the framework's
    // reader found them.
    auto frameReader =
        dataStart >= 0 && containerReader == nullptr ? PcmFrameReader::forReader (reader, blockSize) : nullptr;
    if ((frameReader != nullptr || containerReader != nullptr) && !stream.setPosition (dataStart))
        return because ("the file could not be read");

    stream.arm ();
    int replaced = 0;
    for (int position = 0; position < length; position += blockSize)
    {
        if (shouldExit () || flacBroken ())
            return because ("the file is damaged or incomplete");
        const auto count = juce::jmin (blockSize, length - position);
        if (position + count > buffer.getNumSamples ())
            buffer.setSize (channels, (int)juce::jmin ((juce::int64)length, 2 * (juce::int64)buffer.getNumSamples () + count),
                            true);
        if (frameReader != nullptr)
            frameReader->read (stream, buffer, position, count);
        else if (containerReader != nullptr)
            containerReader->read (stream, buffer, position, count);
        else
            reader.read (&buffer, position, count, position, true, true);
        // Checked block by block while the values are still in the cache.
        replaced += replaceNonFiniteValues (buffer, position, count);
    }
    if (flacBroken ())
        return because ("the file is damaged or incomplete");
    if (replaced > 0)
        KORVEL_LOG ("Replaced " + juce::String (replaced) + " non-finite sample values with 0 in "
                    + sourceName);

    if (reader.getFormatName () == "Ogg-Vorbis file" && !endsWithClosingOggPage (stream))
        return because ("the file is damaged or incomplete");
    return !shouldExit ();
}

int SampleLoadJob::replaceNonFiniteValues (juce::AudioBuffer<float>& buffer, int start, int count)
{
    // A NaN or an infinity would stay in every filter and compressor the voice runs.
    int replaced = 0;
    for (int ch = 0; ch < buffer.getNumChannels (); ++ch)
    {
        auto* data = buffer.getWritePointer (ch, start);
        if (!anyNonFinite (data, count))
            continue;
        for (int i = 0; i < count; ++i)
            if (!std::isfinite (data[i]))
            {
                data[i] = 0.0f;
                ++replaced;
            }
    }
    return replaced;
}

void SampleLoadJob::setHashGate (std::function<void ()> gate) { hashGate () = std::move (gate); }

bool SampleLoadJob::hash (const SampleSource& source, const std::atomic<bool>& stop)
{
    if (const auto& gate = hashGate ())
        gate ();

    // Kit entries are hashed too: a kit replaced by another of its name, or rewritten,
    // must not pass for the one the state was saved with.
    const auto stored = stateCopy.getProperty (Keys::md5).toString ();
    auto input = source.createInputStream ();
    if (input == nullptr)
        return !shouldExit ();

    // No more than the length the file had when it was opened: a file that grows while
    // it is read is not followed.
    const auto length = input->getTotalLength();
    auto stream = interruptible (std::move (input), &stop);
    const auto digest = Md5::ofStream (
        *stream, [this, &stop] { return !shouldExit() && !stop; }, length);
    if (!digest || shouldExit() || stop)
        return false;

    const auto hex = Md5::toHexString (*digest);
    if (stored.isEmpty ())
    {
        computedMd5 = hex;
    }
    else if (hex != stored)
    {
        md5Changed = true;
        computedMd5 = hex;
        KORVEL_LOG ("Sample data of " + source.toURL ().toString (false) + " differs from the stored MD5 "
                    + stored + " (now " + hex + ")");
    }
    return true;
}

} // namespace korvel
