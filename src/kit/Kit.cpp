/*
 * Opens, checks, indexes and writes kit archives. Loading goes from the check of the entry names
 * through a size-limited read of the manifest to a map of sample names, and the outcome is
 * remembered with that map under one lock. State streams open the archive anew and do not depend
 * on a previous load. Saving works on a copy of the live tree: samples are collected first, since
 * the manifest has to name the entries they end up under, then the archive is built in memory and
 * the file is replaced last.
 */
#include "kit/Kit.h"

#include "common/FlacFormat.h"
#include "common/Log.h"
#include "common/Utf8.h"
#include "kit/Keys.h"
#include "kit/KitManager.h"
#include "kit/RecentlyUsedList.h"
#include "kit/SafeFileWriter.h"
#include "kit/StateLoader.h"
#include "kit/StateSerialiser.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace korvel
{

namespace
{
/** The file extensions of the audio formats the program registers, collected once. */
const juce::StringArray& sampleExtensions()
{
    // A function-local static is built on the first call, and the language makes that
    // initialisation thread-safe.
    static const juce::StringArray extensions = []
    {
        juce::AudioFormatManager formats;
        FlacFormat::registerFormats (formats);
        juce::StringArray all;
        for (int i = 0; i < formats.getNumKnownFormats(); ++i)
            all.addArray (formats.getKnownFormat (i)->getFileExtensions());
        // Ignores case, so ".wav" and ".WAV" would leave one entry; the lookup in
        // `isSampleExtension` ignores case too.
        all.removeDuplicates (true);
        return all;
    }();
    return extensions;
}

enum class ManifestProblem
{
    none,
    noStream,
    tooLarge,
    notXml
};

/** Reads at most `limit` + 1 bytes: the size an entry claims is not trusted. */
bool readBounded (juce::InputStream& in, juce::MemoryBlock& data, int limit)
{
    // The stream writes into `data` and trims the block to the bytes written when it is destroyed,
    // so the size of `data` is right only after this function has returned.
    juce::MemoryOutputStream out (data, false);
    char buffer[16384];
    for (;;)
    {
        const auto n = in.read (buffer, (int) sizeof (buffer));
        // A negative result, a read error, ends the loop just as the end of the stream does;
        // whatever arrived by then is left for the text checks to judge.
        if (n <= 0)
            return true;
        out.write (buffer, (size_t) n);
        // Tested after each block, so what is held stays within the limit plus one 16384-byte
        // block. A document of exactly `limit` bytes still passes.
        if (out.getDataSize() > (size_t) limit)
            return false;
    }
}

// The checks run from cheap to costly: size while reading, then encoding, then parsing. `manifest`
// is assigned only in the last step, so it is of use to the caller only when the result is `none`.
ManifestProblem readManifest (juce::ZipFile& archive, int index, juce::ValueTree& manifest)
{
    std::unique_ptr<juce::InputStream> stream (archive.createStreamForEntry (index));
    if (stream == nullptr)
        return ManifestProblem::noStream;

    juce::MemoryBlock data;
    if (! readBounded (*stream, data, (int) StateLoader::maximumDocumentBytes))
        return ManifestProblem::tooLarge;

    // The parser takes only UTF-8 text, within limits of size, nesting and names.
    if (! Utf8::isWellFormed (data.getData(), data.getSize()))
        return ManifestProblem::notXml;
    manifest = StateLoader::parseDocument (data.getData(), data.getSize());
    return manifest.isValid() ? ManifestProblem::none : ManifestProblem::notXml;
}

// The casts to unsigned char matter where plain char is signed: a byte such as 0xF0 would
// otherwise widen to a negative number and set all the upper bits. The bytes 0x34 0x12 give
// 0x1234.
unsigned int littleEndian16 (const char* p)
{
    return (unsigned int) (unsigned char) p[0] | ((unsigned int) (unsigned char) p[1] << 8);
}

// Two 16-bit halves, low half first: the bytes 0x50 0x4b 0x05 0x06 give 0x4b50 and 0x0605, which
// join to 0x06054b50.
juce::uint32 littleEndian32 (const char* p) { return littleEndian16 (p) | ((juce::uint32) littleEndian16 (p + 2) << 16); }

/** Reads the end of a stream through one block at a time, moving backwards: the search for
    a zip end record steps back 22 bytes at a time, and a buffered stream would read its
    whole buffer again from the source on every step. */
class BackwardWindow
{
public:
    explicit BackwardWindow (juce::InputStream& source) : in (source), total (source.getTotalLength()) {}

    juce::int64 getTotalLength() const noexcept { return total; }

    /** Up to `count` bytes from `position`, as many as the stream holds there. */
    int read (juce::int64 position, char* dest, int count)
    {
        // A position past the end is pulled back to the end, which leaves nothing wanted and gives
        // 0; a negative one reads from the start of the stream.
        position = juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, total), position);
        const auto wanted = (int) juce::jmin ((juce::int64) count, total - position);
        if (wanted <= 0)
            return 0;
        // `count` must not exceed `blockSize`, or the block would begin after `position`. With
        // 100000 bytes, the first 22-byte read at 99978 loads the bytes from 91808 to the end, and
        // the next 371 steps backwards are served from memory.
        if (position < start || position + wanted > start + (juce::int64) block.getSize())
        {
            // The block ends where this read ends, so that the steps before it hit it too.
            start = juce::jmax ((juce::int64) 0, position + wanted - blockSize);
            block.setSize ((size_t) (position + wanted - start));
            if (! in.setPosition (start) || in.read (block.getData(), (int) block.getSize()) != (int) block.getSize())
            {
                // After a failed or short read the block is emptied, so the next call finds
                // nothing cached and goes to the source again instead of using half-filled data.
                block.setSize (0);
                start = 0;
                return 0;
            }
        }
        std::memcpy (dest, static_cast<const char*> (block.getData()) + (position - start), (size_t) wanted);
        return wanted;
    }

private:
    static constexpr juce::int64 blockSize = 8192;
    juce::InputStream& in;
    const juce::int64 total;
    juce::MemoryBlock block;
    juce::int64 start = 0;
};

/** Where the framework's zip reader takes the central directory to start, and its entry
    count: the same backward search for the end record, so that the names checked below are
    the names that reader will decode. */
juce::int64 centralDirectoryStart (juce::InputStream& input, int& numEntries)
{
    BackwardWindow in (input);
    auto pos = juce::jmax ((juce::int64) 0, in.getTotalLength());
    // The search gives up 1048576 bytes before the end of the file, which bounds the work on a
    // large file that holds no end record.
    const auto lowestPos = juce::jmax ((juce::int64) 0, pos - 1048576);
    char buffer[32] = {};

    while (pos > lowestPos)
    {
        pos = juce::jmax ((juce::int64) 0, pos - 22);
        // The first four bytes of the block read before, which lies just after the new one in the
        // file, are moved behind it. A signature split between the two is then found: one starting
        // at index 20 takes its last two bytes from positions 22 and 23.
        std::memcpy (buffer + 22, buffer, 4);
        // An input shorter than 22 bytes cannot hold an end record and leaves here on the first
        // pass.
        if (in.read (pos, buffer, 22) != 22)
            return 0;

        for (int i = 0; i < 22; ++i)
        {
            if (littleEndian32 (buffer + i) != 0x06054b50)
                continue;
            // Reads the record again from its first byte, so that its fields sit at fixed places:
            // the number of entries at 10 and the offset of the central directory at 16.
            in.read (pos + i, buffer, 22);
            numEntries = (int) littleEndian16 (buffer + 10);
            auto offset = (juce::int64) littleEndian32 (buffer + 16);
            // Some archives give an offset just past the first directory signature. When no
            // signature is at the offset but one is four bytes earlier, that place is used: an
            // offset of 1000 with the signature at 996 becomes 996.
            if (offset >= 4)
            {
                char word[4] = {};
                if (in.read (offset, word, 4) != 4 || littleEndian32 (word) != 0x02014b50)
                {
                    if (in.read (offset - 4, word, 4) == 4 && littleEndian32 (word) == 0x02014b50)
                        offset -= 4;
                }
            }
            return offset;
        }
    }
    // No record found: `numEntries` keeps the caller's 0, so the walk over the entries has nothing
    // to visit.
    return 0;
}

/** Walks the central directory the way the framework's zip reader does. */
bool hasUtf8EntryNames (juce::InputStream& in)
{
    int numEntries = 0;
    const auto start = centralDirectoryStart (in, numEntries);
    // False is kept for a name actually seen to be bad. A directory that cannot be located or read
    // gives true, as there is no name to object to.
    if (start < 0 || start >= in.getTotalLength())
        return true;

    const auto size = (size_t) (in.getTotalLength() - start);
    in.setPosition (start);
    juce::MemoryBlock directory;
    if (in.readIntoMemoryBlock (directory, (ssize_t) size) != size)
        return true;

    const auto* data = static_cast<const char*> (directory.getData());
    size_t pos = 0;
    // 46 bytes is the fixed part of a directory header. Both the entry count and the bytes left
    // bound the loop, so a count larger than the directory does not lead to reads past its end.
    for (int i = 0; i < numEntries && pos + 46 <= size; ++i)
    {
        const auto* header = data + pos;
        const auto nameLength = littleEndian16 (header + 28);
        // The length comes from the file, so the name is checked against the end of the data
        // before any of it is read.
        if (pos + 46 + nameLength > size)
            break;
        if (nameLength > 0 && ! juce::CharPointer_UTF8::isValidString (header + 46, (int) nameLength))
            return false;
        // Name, extra field and comment follow the fixed part. An entry "Samples/kick.wav" with
        // neither extra field nor comment takes 46 + 16 = 62 bytes.
        pos += 46 + nameLength + littleEndian16 (header + 30) + littleEndian16 (header + 32);
    }
    return true;
}

// "Samples/808/kick.wav" gives "808/kick.wav". The prefix is matched with its case, and an entry
// outside the folder comes back unchanged.
juce::String nameInSamplesFolder (const juce::String& entry)
{
    const juce::String prefix (Kit::samplesFolder);
    return entry.startsWith (prefix) ? entry.substring (prefix.length()) : entry;
}

/** The kits that the pads' samples and their layers' are stored in, each once, in pad order. */
std::vector<SampleSource::KitPointer> kitsHoldingPads (const juce::ValueTree& sounds, KitManager* kits)
{
    // A vector searched by pointer, not a set, because the order matters: `saveKit` adds the kits'
    // samples in this order, and the earlier ones keep their names on a clash.
    std::vector<SampleSource::KitPointer> found;
    const auto note = [&] (const juce::ValueTree& node)
    {
        const auto source = SampleSource::fromURL (node[Keys::location].toString(), kits);
        // Plain files belong to no kit, so they are turned into a null pointer and skipped below.
        const auto kit = source.isFile() ? SampleSource::KitPointer() : source.getKit();
        if (kit != nullptr && std::find (found.begin(), found.end(), kit) == found.end())
            found.push_back (kit);
    };
    // A pad's further layers may come from kits its own sample does not.
    for (const auto& sound : sounds)
    {
        note (sound);
        for (const auto& layer : sound.getChildWithName (Keys::layers))
            if (layer.hasProperty (Keys::location))
                note (layer);
    }
    return found;
}
} // namespace

std::unique_ptr<juce::ZipFile> Kit::openArchive (const juce::File& kitFile)
{
    juce::FileInputStream in (kitFile);
    if (! in.openedOk())
        return nullptr;
    // Has to come before the `juce::ZipFile` is made, because its constructor already reads the
    // directory and decodes the names.
    if (! hasUtf8EntryNames (in))
    {
        KORVEL_LOG ("Entry names that are not UTF-8 in", kitFile);
        return nullptr;
    }
    return std::make_unique<juce::ZipFile> (kitFile);
}

Kit::Kit (const juce::File& kitFile)
    : file (kitFile)
{
}

Kit::~Kit() = default;

// True after a failed validation as well: it tells that `load` got as far as opening the file, not
// that the kit can be used. The return value of `load` tells that.
bool Kit::isLoaded() const
{
    const juce::ScopedLock sl (lock);
    return loaded;
}

int Kit::locationKind() const { return KitManager::locationKindOf (file); }

bool Kit::isSampleExtension (const juce::String& extension)
{
    // Takes "wav" and ".wav" alike; "WAV" becomes ".WAV" and matches because the lookup ignores
    // case.
    const auto dotted = extension.startsWithChar ('.') ? extension : "." + extension;
    return sampleExtensions().contains (dotted, true);
}

// Stores the failure in `outcome`, where later calls of `load` find it, and returns false so that
// a caller can fail and leave in one statement. `load` calls it with the lock held.
bool Kit::fail (LoadError* error, int code, const juce::String& message)
{
    outcome.set (code, message);
    if (error != nullptr)
        *error = outcome;
    return false;
}

bool Kit::load (LoadError* error)
{
    if (error != nullptr)
        error->reset();

    // Held for the whole load: a second thread waits and then gets the kept outcome. `addSample`
    // takes the same lock again further down, which works because `juce::CriticalSection` is
    // re-entrant.
    const juce::ScopedLock sl (lock);

    if (loaded)
    {
        if (error != nullptr)
            *error = outcome;
        return outcome.code == LoadError::none;
    }

    // This failure goes to the caller only. `outcome` and `loaded` stay as they are, so a file
    // that appears later can still be loaded by the same object.
    if (file == juce::File() || file.isDirectory() || ! juce::FileInputStream (file).openedOk())
    {
        LoadError couldNotOpen;
        couldNotOpen.set (LoadError::cannotOpen, "Couldn't open specified file.");
        if (error != nullptr)
            *error = couldNotOpen;
        return false;
    }

    // Set before validation, so that a file which opens but is no kit is not read again on every
    // call.
    loaded = true;
    const auto opened = openArchive (file);
    if (opened == nullptr)
        return fail (error, LoadError::notAKit);
    auto& archive = *opened;

    // "kit1.xml" is preferred, and the older name is looked up only when it is absent. Which one
    // was found decides whether the root type is checked below.
    auto manifestIndex = archive.getIndexOfFileName (manifestEntry);
    const auto isLegacy = manifestIndex < 0;
    if (isLegacy)
        manifestIndex = archive.getIndexOfFileName (legacyManifestEntry);
    if (manifestIndex < 0)
        return fail (error, LoadError::notAKit);

    juce::ValueTree manifest;
    switch (readManifest (archive, manifestIndex, manifest))
    {
        case ManifestProblem::none:
            break;
        case ManifestProblem::noStream:
            KORVEL_LOG ("Couldn't extract manifest from zip");
            return fail (error, LoadError::notAKit);
        case ManifestProblem::tooLarge:
            KORVEL_LOG ("Manifest larger than", (int) StateLoader::maximumDocumentBytes, "bytes");
            return fail (error, LoadError::notAKit);
        case ManifestProblem::notXml:
            KORVEL_LOG ("Not a valid XML file");
            return fail (error, LoadError::notAKit);
    }

    // Only the legacy form is held to a `Kit` root at this point.
    if (isLegacy && ! manifest.hasType (Keys::Kit))
    {
        KORVEL_LOG ("Wrong type:", manifest.getType());
        return fail (error, LoadError::notAKit);
    }

    // The default of -1 makes a missing version fail in the same way as a negative one, while
    // version 0 passes.
    if ((int) manifest.getProperty (Keys::version, -1) < 0)
        return fail (error, LoadError::notAKit);

    // Null unless a shared_ptr already owns this object, which is why `load` cannot be called from
    // the constructor: the indexed sources would have no kit to point to.
    const auto self = weak_from_this().lock();
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto& entry = archive.getEntry (i)->filename;
        // Only entries under "Samples/" whose path `SampleSource` accepts as plain are indexed;
        // the others are passed over without failing the load.
        if (! entry.startsWith (samplesFolder) || ! SampleSource::isPlainEntryPath (entry))
            continue;
        const auto rest = nameInSamplesFolder (entry);
        const auto dot = rest.lastIndexOfChar ('.');
        // Without a dot the whole remaining name is tested as an extension: "Samples/wav" is
        // indexed, "Samples/readme" is not.
        if (isSampleExtension (dot >= 0 ? rest.substring (dot) : rest))
            addSample (SampleSource (self, entry));
    }

    // Reached only on success, so a file that fails validation does not enter the recent list.
    if (locationKind() == external)
        RecentlyUsedList::addToFront (KitManager::recentlyUsedKitsFile(), file);
    return true;
}

void Kit::addSample (const SampleSource& source)
{
    const auto name = nameInSamplesFolder (source.getEntry());
    const juce::ScopedLock sl (lock);
    // A second source with the same name replaces the first.
    samples[name] = source;
    // The flag is only ever set, so one name such as "808/kick.wav" is enough for the life of the
    // object.
    if (name.containsChar ('/'))
        samplesInSubfolders = true;
}

juce::StringArray Kit::sampleNames() const
{
    const juce::ScopedLock sl (lock);
    juce::StringArray names;
    for (auto& [name, source] : samples)
        names.add (name);
    return names;
}

juce::StringArray Kit::sampleEntryPaths() const
{
    const juce::ScopedLock sl (lock);
    juce::StringArray paths;
    for (auto& [name, source] : samples)
        paths.add (source.getEntry());
    return paths;
}

bool Kit::hasSamplesInSubfolders() const
{
    const juce::ScopedLock sl (lock);
    return samplesInSubfolders;
}

juce::MD5 Kit::fileMD5() const { return juce::MD5 (file); }

std::unique_ptr<juce::InputStream> Kit::createStateStream() const
{
    if (! file.existsAsFile())
        return nullptr;

    // Opens the file afresh instead of using anything kept by `load`. No lock is needed, and the
    // stream shows what is on disk now, even if the kit was indexed earlier.
    auto archive = openArchive (file);
    if (archive == nullptr)
        return nullptr;
    auto index = archive->getIndexOfFileName (stateEntry);
    if (index < 0)
        index = archive->getIndexOfFileName (manifestEntry);
    if (index < 0)
        return nullptr;

    std::unique_ptr<juce::InputStream> entry (archive->createStreamForEntry (index));
    if (entry == nullptr)
        return nullptr;
    // The entry stream reads through the zip file object, so both are handed over together;
    // destroying the archive here would leave the stream without its source.
    return std::make_unique<SampleInputStream> (std::move (entry), std::move (archive));
}

juce::String Kit::getCreator()
{
    auto stream = createStateStream();
    if (stream == nullptr)
        return {};

    // The document is restored into a throwaway tree, so asking for the creator does not touch a
    // live state. The whole state is restored for this one property, which makes the call costly
    // for long lists.
    juce::ValueTree scratch (Keys::state);
    StateLoader loader (scratch, nullptr, StateLoader::Options::all());
    if (! loader.restoreState (*stream, weak_from_this().lock()))
        return {};
    return scratch.getChildWithName (Keys::meta)[Keys::creator].toString();
}

bool Kit::saveKit (const std::shared_ptr<Kit>& kit, const juce::ValueTree& state, const juce::ValueTree& padParameters,
                   SampleStoragePool::PadSampleWriter padWriter, KitManager* kits, SaveOptions options)
{
    if (kit == nullptr || kit->file == juce::File() || kit->file.isDirectory())
        return false;
    // Factory kits are shipped content: every way of writing a kit ends here, so this is
    // the one guard.
    if (kit->isFactoryKit())
    {
        KORVEL_LOG ("refused to write over the factory kit", kit->file.getFullPathName().quoted());
        return false;
    }

    // A deep copy: the edits below to pads and layers would otherwise show up in the running
    // program's state.
    juce::ValueTree kitNode (Keys::kit);
    kitNode.copyPropertiesAndChildrenFrom (state, nullptr);
    // The label follows the file name, so "My Kit.korvel" is saved with the label "My Kit"
    // whatever the state said. A nested `kit` child of the state is then dropped.
    kitNode.setProperty (Keys::label, kit->file.getFileNameWithoutExtension(), nullptr);
    kitNode.removeChild (kitNode.getChildWithName (Keys::kit), nullptr);

    juce::AudioFormatManager formats;
    FlacFormat::registerFormats (formats);
    // The pool holds a pointer to `formats`, so `formats` has to be declared first and thereby
    // destroyed last.
    SampleStoragePool pool (std::move (padWriter), &formats);
    const auto kitFolder = kit->file.getParentDirectory();
    // A content kit that fails to load adds nothing, and a stored sample that cannot be kept is
    // only logged. A sample that a pad or layer uses is treated more strictly: failing to store it
    // ends the save.
    const auto contentKits = kitsHoldingPads (state.getChildWithName (Keys::sounds), kits);

    // The samples stored in the kits the pads come from are those kits' content (the
    // directory browser offers them), on a pad or not: they stay, under their own paths,
    // and are added first so that only a newcomer is renamed on a clash.
    for (const auto& contentKit : contentKits)
        for (const auto& entryPath : contentKit->load() ? contentKit->sampleEntryPaths() : juce::StringArray())
            if (pool.add (SampleSource (contentKit, entryPath), -1, {}).isEmpty())
                KORVEL_LOG ("Couldn't keep the stored sample", entryPath.quoted());

    // A sound's sample, and each of its further layers', is stored in the kit or kept
    // outside it by its relative place; `pad` names the pad whose loaded sample can stand
    // in for an unreadable file (-1: none).
    const auto storeSample = [&] (juce::ValueTree node, int pad)
    {
        const auto location = node[Keys::location].toString();
        const auto source = SampleSource::fromURL (location, kits);
        // Leftovers of an earlier save are cleared first, so that a stored node ends up with
        // exactly one of `internal` and `external`.
        node.removeProperty (Keys::internal, nullptr);
        node.removeProperty (Keys::external, nullptr);

        auto keptOutside = false;
        if (options.storeRelativeLocations)
        {
            auto outside = source;
            // A sample that now lives in a kit may still be traced to the plain file it came from.
            // That file is used if it still exists; otherwise the sample is stored in the archive.
            if (! outside.isFile())
            {
                const auto origin = SampleSource::fromURL (node[Keys::origin].toString(), kits);
                if (origin.isFile() && origin.getPath().isNotEmpty())
                    outside = origin;
            }
            if (outside.isFile() && outside.getFile().existsAsFile())
            {
                // For a kit in /music/kits and a sample /music/samples/kick.wav this gives
                // "../samples/kick.wav". Forward slashes keep the text the same on each platform.
                const auto relative = outside.getFile().getRelativePathFrom (kitFolder).replaceCharacter ('\\', '/');
                node.setProperty (Keys::external, relative, nullptr);
                keptOutside = true;
            }
        }

        if (! keptOutside)
        {
            // The pool decides the final entry name, which may differ from the source's own after
            // a clash, so the returned name is the one to write down.
            const auto entry = pool.add (source, pad, node[Keys::md5].toString());
            if (entry.isEmpty())
                return false;
            node.setProperty (Keys::internal, entry, nullptr);
        }

        // Has to follow the lookup above, which still needs `origin`.
        if (options.stripOrigins)
        {
            node.removeProperty (Keys::origin, nullptr);
        }
        else if (! node.hasProperty (Keys::origin))
        {
            // Only a node without an `origin` gets one, from a location that is a local file; an
            // existing `origin` survives repeated saves.
            if (juce::URL (location).isLocalFile())
                node.setProperty (Keys::origin, location, nullptr);
            node.removeProperty (Keys::alternate, nullptr);
        }
        // Goes last, since the steps above read it. The saved node refers to its sample through
        // `internal` or `external` instead.
        node.removeProperty (Keys::location, nullptr);
        return true;
    };

    for (auto sound : kitNode.getChildWithName (Keys::sounds))
    {
        if (! sound.hasType (Keys::sound))
            continue;
        if (! storeSample (sound, sound[Keys::slot]))
            return false;
        // A layer without a `location` has no sample of its own to store.
        for (auto layer : sound.getChildWithName (Keys::layers))
            if (layer.hasType (Keys::layer) && layer.hasProperty (Keys::location) && ! storeSample (layer, -1))
                return false;
    }

    juce::ZipFile::Builder archive;
    if (! pool.write (archive))
        return false;

    // Serialised only now, when the pads and layers in `kitNode` carry their final entry names.
    const auto manifest = StateSerialiser::toXmlText (StateSerialiser (kitNode, padParameters).serialiseState());
    // The builder owns the stream and is destroyed after `manifest`, so the stream keeps its own
    // copy of the bytes. Level 0 stores the text uncompressed.
    archive.addEntry (new juce::MemoryInputStream (manifest.toRawUTF8(), manifest.getNumBytesAsUTF8(), true), 0,
                      manifestEntry, juce::Time::getCurrentTime());

    // Built whole in memory first: the file on disk is replaced only by a complete archive.
    juce::MemoryOutputStream bytes;
    // Some samples may come from the very file about to be replaced, so they have to be read
    // completely before the replacement starts.
    if (! archive.writeToStream (bytes, nullptr))
        return false;
    if (const auto written = SafeFileWriter::replaceWithData (kit->file, bytes.getData(), bytes.getDataSize());
        written.failed())
    {
        KORVEL_LOG ("Couldn't write kit", written.getErrorMessage());
        return false;
    }

    if (kit->locationKind() == external)
        RecentlyUsedList::addToFront (KitManager::recentlyUsedKitsFile(), kit->file);
    return true;
}

} // namespace korvel
