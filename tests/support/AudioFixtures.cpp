/*
 * Makes the sound files and archives that tests work on, and takes them apart again. Signals are
 * computed, not loaded, so a test knows each sample's origin; they are written through the JUCE
 * format picked by file extension and can be read back for comparison. Failures are reported as
 * false or an empty buffer, leaving the assertion to the calling test. Files normally live in a
 * TemporaryFolder, which must outlive their use.
 */
#include "support/AudioFixtures.h"

#include <cmath>

#include <unistd.h>

namespace korvel::test
{

TemporaryFolder::TemporaryFolder ()
    : folder (
          juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (
              // Named per process: tests run in parallel processes, and two of them could
              // otherwise take the same free name, one deleting the other's files.
              "korvel-test-" + juce::String ((int) ::getpid ()) + "-", "", false))
{
    // Until now the name was only chosen; creating the folder is what claims it.
    folder.createDirectory ();
}

TemporaryFolder::~TemporaryFolder () { folder.deleteRecursively (); }

juce::AudioBuffer<float> makeDecayingSine (int channels, int frames, double sampleRate, int silentFrames,
                                           float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    // A new AudioBuffer holds undefined samples, and the loop below skips the silent frames.
    buffer.clear ();
    for (int c = 0; c < channels; ++c)
    {
        // Channel 0 sounds at 110 Hz, channel 1 at 220 Hz, so swapped channels show up.
        const auto frequency = 110.0 * (c + 1);
        auto* data = buffer.getWritePointer (c);
        for (int i = silentFrames; i < frames; ++i)
        {
            const auto t = (i - silentFrames) / sampleRate;
            // The 0.3 phase makes the sound start at once: with amplitude 0.8 the first sounding
            // frame is 0.8 * sin (0.3), about 0.24, not 0. After one second the envelope is down
            // to about 5 %.
            data[i] = amplitude * (float)(std::exp (-3.0 * t) *
                                          std::sin (juce::MathConstants<double>::twoPi * frequency * t + 0.3));
        }
    }
    return buffer;
}

void makeNonNegative (juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels (); ++c)
        juce::FloatVectorOperations::abs (buffer.getWritePointer (c), buffer.getReadPointer (c),
                                          buffer.getNumSamples ());
}

namespace
{
// Ignores case; an unknown extension gives null, which writeAudioFile turns into false.
std::unique_ptr<juce::AudioFormat> formatFor (const juce::File& file)
{
    const auto extension = file.getFileExtension ().toLowerCase ();
    if (extension == ".wav")
        return std::make_unique<juce::WavAudioFormat> ();
    if (extension == ".aif" || extension == ".aiff")
        return std::make_unique<juce::AiffAudioFormat> ();
    if (extension == ".flac")
        return std::make_unique<juce::FlacAudioFormat> ();
    if (extension == ".ogg")
        return std::make_unique<juce::OggVorbisAudioFormat> ();
    return nullptr;
}
} // namespace

bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                     int bitsPerSample)
{
    auto format = formatFor (file);
    if (format == nullptr)
        return false;
    // JUCE opens an existing file for appending, so an old one must go first.
    file.deleteFile ();
    auto stream = file.createOutputStream ();
    if (stream == nullptr)
        return false;
    // An index into the format's own quality options, used here for Ogg only.
    const auto quality = file.hasFileExtension (".ogg") ? 8 : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
        stream.get (), sampleRate, (unsigned)buffer.getNumChannels (), bitsPerSample, {}, quality));
    if (writer == nullptr)
        return false;
    // A writer that was created owns the stream and deletes it; releasing earlier would leak it
    // when creation fails, releasing never would delete it twice.
    stream.release ();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples ());
}

juce::AudioBuffer<float> readAudioFile (const juce::File& file, double* sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats ();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // An unreadable file gives an empty buffer and leaves *sampleRate as it was.
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples (), 0, true, true);
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    return buffer;
}

bool writeZip (const juce::File& archive, const juce::StringArray& entryNames, const juce::Array<juce::File>& files)
{
    juce::ZipFile::Builder builder;
    // Names and files are paired by index; compression level 0 stores the bytes as they are.
    for (int i = 0; i < entryNames.size (); ++i)
        builder.addFile (files[i], 0, entryNames[i]);
    archive.deleteFile ();
    juce::FileOutputStream out (archive);
    return out.openedOk () && builder.writeToStream (out, nullptr);
}

bool truncateFile (const juce::File& file, juce::int64 bytes)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData (data))
        return false;
    // Never grows the file: with 1000 bytes on disk, 44 keeps 44 and 5000 keeps all 1000.
    data.setSize ((size_t)juce::jmin ((juce::int64)data.getSize (), bytes));
    return file.replaceWithData (data.getData (), data.getSize ());
}

} // namespace korvel::test
