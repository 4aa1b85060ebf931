/*
 * Repairs a kit file whose samples have moved, by editing its manifest as a value tree. Opening
 * parses the manifest and collects the nodes whose files are gone, applying pairs those nodes with
 * the files a search found, and writing turns both into a new archive. The calls need that order,
 * since each step reads what the one before it stored. Writing works on a copy, so the parsed
 * document keeps its references.
 */
#include "kit/KitRelinker.h"
#include "kit/Keys.h"
#include "kit/Kit.h"
#include "kit/SafeFileWriter.h"
#include "kit/SampleSource.h"
#include "kit/StateSerialiser.h"

namespace korvel
{

namespace
{
/** The sample references of a `sounds` tree: each pad's own and its further layers'. */
template <typename Visit>
void forEachSampleNode (juce::ValueTree sounds, Visit&& visit)
{
    // A sound is visited before its layers, and its layers before the next sound. write relies on
    // this fixed order to pair nodes of two trees by position.
    for (auto sound : sounds)
    {
        if (!sound.hasType (Keys::sound))
            continue;
        visit (sound);
        for (auto layer : sound.getChildWithName (Keys::layers))
            if (layer.hasType (Keys::layer))
                visit (layer);
    }
}
} // namespace

KitRelinker::KitRelinker (const juce::File& kitFile)
    : file (kitFile)
{
}

KitRelinker::~KitRelinker() = default;

bool KitRelinker::open (juce::String& error)
{
    // The kit object stays a member because referencedFile resolves external references against
    // it, in write as well as here.
    kit = std::make_shared<Kit> (file);
    LoadError loadError;
    if (!kit->load (&loadError))
    {
        error = loadError.message;
        return false;
    }
    auto archive = Kit::openArchive (file);
    const auto* entry = archive != nullptr ? archive->getEntry (Kit::manifestEntry) : nullptr;
    std::unique_ptr<juce::InputStream> stream (entry != nullptr ? archive->createStreamForEntry (*entry) : nullptr);
    const auto xml = stream != nullptr ? juce::parseXML (stream->readEntireStreamAsString()) : nullptr;
    document = xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    // A failure at an earlier stage is handed down as null and ends as an invalid tree. That fails
    // the first test, so the archive is dereferenced only when it was opened.
    if (!document.hasType (Keys::korvel) || !document.getChildWithName (Keys::kit).isValid() ||
        archive->getEntry (Kit::stateEntry) != nullptr)
    {
        error = "its format is older than relinking reads (convert it first)";
        return false;
    }

    // References are read with the home folder written out, and written back abbreviated.
    auto kitNode = document.getChildWithName (Keys::kit);
    StateSerialiser::expandHomeFolder (kitNode);
    // The callback names a file only when that file is gone. An existing file, and a reference
    // that names no file at all, both give an empty one.
    missing = MissingSamples::find (kitNode,
                                    [this] (const juce::ValueTree& node)
                                    {
                                        const auto referenced = referencedFile (node);
                                        return referenced.existsAsFile() ? juce::File() : referenced;
                                    });
    return true;
}

// Tries the kinds of reference in order: a sample stored inside the kit gives an empty file, then
// the external path is resolved against the kit, then the location is read as a URL.
juce::File KitRelinker::referencedFile (const juce::ValueTree& node) const
{
    if (node[Keys::internal].toString().isNotEmpty())
        return {};
    if (const auto external = node[Keys::external].toString(); external.isNotEmpty())
    {
        const auto source = SampleSource::fromExternal (external, kit);
        return source.isFile() ? source.getFile() : juce::File();
    }
    const auto source = SampleSource::fromURL (node[Keys::location].toString(), nullptr);
    return source.isFile() && source.getPath().isNotEmpty() ? source.getFile() : juce::File();
}

int KitRelinker::apply (const std::vector<MissingSampleSearch::Match>& matches)
{
    int found = 0;
    // Matches belong to missing samples by index, and the shorter list ends the loop. Entries
    // without a found file keep their old reference.
    for (size_t i = 0; i < missing.size() && i < matches.size(); ++i)
    {
        if (matches[i].outcome != MissingSampleSearch::Outcome::found)
            continue;
        relinked.emplace_back (missing[i].node, matches[i].file);
        ++found;
    }
    return found;
}

juce::Result KitRelinker::write (const juce::File& destination) const
{
    // Factory kits are shipped content, never written over, as a kit save refuses too.
    if (Kit (destination).isFactoryKit())
        return juce::Result::fail ("factory kits are not written over");
    auto copy = document.createCopy();
    auto kitNode = copy.getChildWithName (Keys::kit);
    const auto folder = destination.getParentDirectory();

    // The copy's nodes stand where the document's do: the sample nodes are visited in the
    // same order in both.
    std::vector<juce::ValueTree> originals, copies;
    forEachSampleNode (document.getChildWithName (Keys::kit).getChildWithName (Keys::sounds),
                       [&] (const juce::ValueTree& node) { originals.push_back (node); });
    forEachSampleNode (kitNode.getChildWithName (Keys::sounds),
                       [&] (juce::ValueTree node) { copies.push_back (node); });
    for (size_t i = 0; i < originals.size() && i < copies.size(); ++i)
    {
        auto& node = copies[i];
        // Value trees compare by identity, not content, so the lookup needs the document's own
        // node; its copy would never be equal.
        const auto it =
            std::find_if (relinked.begin(), relinked.end(), [&] (const auto& r) { return r.first == originals[i]; });
        const auto target = it != relinked.end() ? it->second : referencedFile (originals[i]);
        // External paths are rewritten even when not relinked, because they depend on the
        // destination's folder: for /a/kits/s/kick.wav, saving into /a/kits gives s/kick.wav, and
        // into /a/other gives ../kits/s/kick.wav. A location is absolute, so it changes only when
        // relinked.
        if (node[Keys::external].toString().isNotEmpty())
            node.setProperty (Keys::external, target.getRelativePathFrom (folder).replaceCharacter ('\\', '/'),
                              nullptr);
        else if (it != relinked.end())
            node.setProperty (Keys::location, juce::URL (target).toString (false), nullptr);
    }
    // Done after the rewriting, so that newly set references are abbreviated too.
    StateSerialiser::abbreviateHomeFolder (kitNode);

    auto archive = Kit::openArchive (file);
    if (archive == nullptr)
        return juce::Result::fail ("the kit could not be read again");
    juce::ZipFile::Builder builder;
    for (int i = 0; i < archive->getNumEntries(); ++i)
    {
        const auto* entry = archive->getEntry (i);
        // The old manifest is left out because the new one is added under the same name after the
        // loop.
        if (entry->filename == Kit::manifestEntry)
            continue;
        std::unique_ptr<juce::InputStream> in (archive->createStreamForEntry (i));
        if (in == nullptr)
            return juce::Result::fail ("the kit's entry " + entry->filename.quoted() + " could not be read");
        auto bytes = std::make_unique<juce::MemoryBlock>();
        in->readIntoMemoryBlock (*bytes);
        // The stream takes its own copy of the bytes, since the builder reads it only in
        // writeToStream, after this block is gone. Level 0 stores the entry uncompressed.
        builder.addEntry (new juce::MemoryInputStream (*bytes, true), 0, entry->filename, entry->fileTime);
    }
    const auto manifest = StateSerialiser::toXmlText (copy);
    builder.addEntry (new juce::MemoryInputStream (manifest.toRawUTF8(), manifest.getNumBytesAsUTF8(), true), 0,
                      Kit::manifestEntry, juce::Time::getCurrentTime());
    // The archive is built whole in memory before the destination is touched, which lets the
    // destination be the kit being read.
    juce::MemoryOutputStream bytes;
    if (!builder.writeToStream (bytes, nullptr))
        return juce::Result::fail ("the kit could not be built");
    return SafeFileWriter::replaceWithData (destination, bytes.getData(), bytes.getDataSize());
}

} // namespace korvel
