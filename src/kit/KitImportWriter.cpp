/*
 * Packs an imported kit into an archive that takes the place of the kit file. Checks on the import
 * and the destination come first; then SafeFileWriter runs a producer that queues the samples and
 * the manifest and streams the archive into the sink it is given. The producer can only return
 * true or false, so the reason for a failure travels out through a string it shares with the
 * caller.
 */
#include "kit/KitImportWriter.h"

#include "kit/Kit.h"
#include "kit/KitManager.h"
#include "kit/SafeFileWriter.h"
#include "kit/SampleSource.h"
#include "kit/StateSerialiser.h"

namespace korvel
{

namespace
{
/** Hands what the archive builder writes to the safe writer's sink, counting the position
    the builder asks for; a failed write fails the whole archive. */
class SinkStream : public juce::OutputStream
{
public:
    explicit SinkStream (const SafeFileWriter::Sink& s)
        : sink (s)
    {
    }

    bool write (const void* data, size_t numBytes) override
    {
        // Once a write has failed, `ok` stays false and the sink is not called again, so a later
        // success cannot hide a gap in the archive.
        ok = ok && sink (data, numBytes);
        position += (juce::int64)numBytes;
        return ok;
    }
    void flush() override {}
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64) override { return false; }

    bool ok = true;

private:
    const SafeFileWriter::Sink& sink;
    juce::int64 position = 0;
};

/** A sample file read in chunks that ends in an error once the stop flag is set, so that
    the builder gives up between two chunks. */
class StoppableFileStream : public juce::InputStream
{
public:
    StoppableFileStream (const juce::File& file, const std::atomic<bool>* stopFlag)
        : in (file)
        , stop (stopFlag)
    {
    }

    bool openedOk() const { return in.openedOk(); }
    juce::int64 getTotalLength() override { return in.getTotalLength(); }
    bool isExhausted() override { return in.isExhausted(); }
    int read (void* dest, int numBytes) override
    {
        // A negative count makes the builder give up; 0 would not count as an error.
        if (stop != nullptr && stop->load())
            return -1;
        return in.read (dest, numBytes);
    }
    juce::int64 getPosition() override { return in.getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return in.setPosition (newPosition); }

private:
    juce::FileInputStream in;
    const std::atomic<bool>* stop;
};
} // namespace

juce::Result KitImportWriter::write (const KitImport& import, const juce::File& kitFile, const std::atomic<bool>* stop)
{
    if (import.failed())
        return juce::Result::fail (import.getError());
    if (import.getNumPads() == 0)
        return juce::Result::fail ("no pad could be made");
    if (kitFile == juce::File() || kitFile.isDirectory())
        return juce::Result::fail ("not a file");
    if (KitManager::locationKindOf (kitFile) == SampleSource::KitArchive::factory)
        return juce::Result::fail ("factory kits are never written over");

    juce::String failure;
    const auto produce = [&] (const SafeFileWriter::Sink& sink)
    {
        juce::ZipFile::Builder archive;
        const auto now = juce::Time::getCurrentTime();
        // Each sample is opened before the first byte goes to the sink, so a missing one ends the
        // work early and is named in the message.
        for (const auto& sample : import.getSamples())
        {
            // Regular files only: a pipe or a device could keep the read waiting for ever.
            auto in = std::make_unique<StoppableFileStream> (sample.file, stop);
            if (SampleSource::checkRegularFile (sample.file) != SampleSource::OpenFailure::none || !in->openedOk())
            {
                failure = "cannot read " + sample.file.getFullPathName();
                return false;
            }
            // The builder takes ownership of the stream, and level 0 stores the sample
            // uncompressed. A path of "Snare/hit.wav" gives the entry "Samples/Snare/hit.wav".
            archive.addEntry (in.release(), 0, Kit::samplesFolder + sample.path, now);
        }
        const auto manifest = StateSerialiser::toXmlText (import.getDocument());
        // The stream copies the text (`true`), because `manifest` is destroyed before `archive`,
        // which owns the stream.
        archive.addEntry (new juce::MemoryInputStream (manifest.toRawUTF8(), manifest.getNumBytesAsUTF8(), true), 0,
                          Kit::manifestEntry, now);

        SinkStream out (sink);
        if (!archive.writeToStream (out, nullptr) || !out.ok)
        {
            // The builder reports no cause, so the flag decides: if it is set by now, the message
            // is "stopped", whatever ended the write.
            if (failure.isEmpty())
                failure =
                    stop != nullptr && stop->load() ? "stopped" : "a sample could not be read, or the disk is full";
            return false;
        }
        return true;
    };

    const auto written = SafeFileWriter::replace (kitFile, produce);
    // The producer's own reason is the more precise one; without it, the safe writer's result goes
    // back as it is.
    if (written.failed() && failure.isNotEmpty())
        return juce::Result::fail (failure);
    return written;
}

} // namespace korvel
