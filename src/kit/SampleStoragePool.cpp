/*
 * Gathers the samples of one save in two steps: add reserves an archive name for each distinct
 * pair of source and MD5, and write later opens the sources again and hands their streams to the
 * zip builder. Both steps can fall back to the pad's decoded audio, written to a temporary WAV
 * file, when a source gives no stream. The list of entries links the steps, so a sample must be
 * added before write can store it.
 */
#include "kit/SampleStoragePool.h"

#include <stdlib.h>
#include <string>

namespace korvel
{

// A null format manager turns off the check in openSample. The pointer is not owned, so the
// manager must outlive the pool's use of it.
SampleStoragePool::SampleStoragePool (PadSampleWriter writer, juce::AudioFormatManager* formatsToAccept)
    : padWriter (std::move (writer))
    , formats (formatsToAccept)
{
}

std::unique_ptr<juce::InputStream> SampleStoragePool::openSample (const SampleSource& source) const
{
    if (formats != nullptr)
    {
        // The reader takes over the probe stream and reads from it, so the caller gets a second
        // stream that starts at the first byte.
        auto probe = source.createInputStream();
        if (probe == nullptr)
            return nullptr;
        std::unique_ptr<juce::AudioFormatReader> reader (
            formats->createReaderFor (std::move (probe)));
        if (reader == nullptr)
            return nullptr;
    }
    return source.createInputStream();
}

SampleStoragePool::~SampleStoragePool()
{
    // Each rebuilt TemporaryFile deletes its file when destroyed. Without this line the entries
    // would be destroyed only after their folder is gone.
    entries.clear();
    if (privateFolder != juce::File())
        privateFolder.deleteRecursively();
}

juce::File SampleStoragePool::privateTemporaryFolder()
{
    if (privateFolder == juce::File())
    {
        // mkdtemp replaces the six X characters in the string itself, so pattern then holds the
        // real path. On failure privateFolder stays empty and the next call tries again.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("korvel-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        // Made with mode 0700.
        if (::mkdtemp (pattern.data()) != nullptr)
            privateFolder = juce::File (juce::String (pattern));
    }
    return privateFolder;
}

juce::String SampleStoragePool::md5Of (juce::InputStream& stream) { return juce::MD5 (stream).toHexString(); }

std::unique_ptr<juce::TemporaryFile> SampleStoragePool::rebuildFromPad (int pad)
{
    if (! padWriter || pad < 0)
        return nullptr;

    const auto folder = privateTemporaryFolder();
    if (folder == juce::File())
        return nullptr;
    // TemporaryFile picks a random name beside Rebuilt.wav, so the files of several pads can exist
    // together.
    auto temporary = std::make_unique<juce::TemporaryFile> (folder.getChildFile ("Rebuilt.wav"));
    if (! padWriter (pad, temporary->getFile()) || ! temporary->getFile().existsAsFile())
        return nullptr;
    return temporary;
}

juce::String SampleStoragePool::add (const SampleSource& source, int pad, juce::String md5)
{
    std::unique_ptr<juce::TemporaryFile> rebuilt;

    if (md5.isEmpty())
    {
        if (auto stream = openSample (source))
        {
            md5 = md5Of (*stream);
        }
        else
        {
            rebuilt = rebuildFromPad (pad);
            if (rebuilt == nullptr)
                return {};
            md5 = juce::MD5 (rebuilt->getFile()).toHexString();
        }
    }

    // On a match, a file rebuilt above is deleted as its owner goes out of scope.
    for (auto& entry : entries)
        if (entry.source == source && entry.md5 == md5)
            return entry.name;

    Entry entry;
    entry.source = source;
    entry.md5 = md5;
    entry.name = uniqueName (preferredName (source));
    entry.pad = pad;
    entry.rebuilt = std::move (rebuilt);
    entries.push_back (std::move (entry));
    return entries.back().name;
}

bool SampleStoragePool::isNameTaken (const juce::String& name) const
{
    return std::any_of (entries.begin(), entries.end(), [&] (const Entry& e) { return e.name == name; });
}

juce::String SampleStoragePool::preferredName (const SampleSource& source)
{
    // A sample stored in a kit keeps its path there, subfolders included.
    const auto& entry = source.getEntry();
    if (! source.isFile() && entry.startsWith ("Samples/") && SampleSource::isPlainEntryPath (entry))
        return entry;

    // Names from other archives may carry "\\" or dots; only the last part names the entry.
    auto fileName = source.getShortName().fromLastOccurrenceOf ("\\", false, false);
    if (fileName.isEmpty() || fileName == "." || fileName == "..")
        fileName = "Sample";
    return "Samples/" + fileName;
}

juce::String SampleStoragePool::uniqueName (const juce::String& candidate) const
{
    if (! isNameTaken (candidate))
        return candidate;

    const auto folder = candidate.upToLastOccurrenceOf ("/", true, false);
    const auto fileName = candidate.fromLastOccurrenceOf ("/", false, false);

    // With "Samples/Kick.wav" taken, the stem "Kick" and extension ".wav" give
    // "Samples/Kick_2.wav", then "Samples/Kick_3.wav". A name without a dot gets the number at its
    // end.
    const auto dot = fileName.lastIndexOfChar ('.');
    const auto stem = dot >= 0 ? fileName.substring (0, dot) : fileName;
    const auto extension = dot >= 0 ? fileName.substring (dot) : juce::String();

    for (int n = 2;; ++n)
    {
        const auto name = folder + stem + "_" + juce::String (n) + extension;
        if (! isNameTaken (name))
            return name;
    }
}

bool SampleStoragePool::write (juce::ZipFile::Builder& archive)
{
    const auto now = juce::Time::getCurrentTime();

    for (auto& entry : entries)
    {
        std::unique_ptr<juce::InputStream> stream;

        if (entry.rebuilt == nullptr)
            stream = openSample (entry.source);

        if (stream == nullptr && entry.rebuilt == nullptr)
        {
            // The source could have vanished since add. The rebuilt file is kept in the entry, so
            // it lives as long as the pool.
            entry.rebuilt = rebuildFromPad (entry.pad);
            if (entry.rebuilt == nullptr)
                return false;
        }

        if (stream == nullptr)
            stream = entry.rebuilt->getFile().createInputStream();
        if (stream == nullptr)
            return false;

        // The builder owns the stream from here and reads it only when the archive is written out.
        archive.addEntry (stream.release(), 0, entry.name, now);
    }
    return true;
}

} // namespace korvel
