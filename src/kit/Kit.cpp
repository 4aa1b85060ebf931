#include "kit/Kit.h"
#include "common/Log.h"
#include "kit/KitManager.h"
#include "kit/Keys.h"
#include "kit/RecentlyUsedList.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace korvel
{

namespace
{
/** The file extensions of the audio formats the program registers, collected once. */
const juce::StringArray& sampleExtensions()
{
    static const juce::StringArray extensions = []
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        juce::StringArray all;
        for (int i = 0; i < formats.getNumKnownFormats(); ++i)
            all.addArray (formats.getKnownFormat (i)->getFileExtensions());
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
    tooDeep,
    notXml,
    invalidTree
};

/** Reads at most `limit` + 1 bytes: the size an entry claims is not trusted. */
bool readBounded (juce::InputStream& in, juce::MemoryBlock& data, int limit)
{
    juce::MemoryOutputStream out (data, false);
    char buffer[16384];
    for (;;)
    {
        const auto n = in.read (buffer, (int) sizeof (buffer));
        if (n <= 0)
            return true;
        out.write (buffer, (size_t) n);
        if (out.getDataSize() > (size_t) limit)
            return false;
    }
}

/** An upper bound of the element nesting, found without parsing: opening tags count up,
    closing and self-closing tags down; comments, declarations and quoted text are skipped. */
int nestingDepth (const juce::String& text)
{
    auto p = text.getCharPointer();
    int depth = 0, deepest = 0;

    while (! p.isEmpty())
    {
        if (p.getAndAdvance() != '<')
            continue;

        const auto next = *p;
        if (next == '/')
        {
            --depth;
            continue;
        }
        if (next == '!' || next == '?')
        {
            const char* terminator = p.compareUpTo (juce::CharPointer_ASCII ("!--"), 3) == 0     ? "-->"
                                     : p.compareUpTo (juce::CharPointer_ASCII ("![CDATA["), 8) == 0 ? "]]>"
                                                                                                    : ">";
            const auto end = p.indexOf (juce::CharPointer_ASCII (terminator));
            if (end < 0)
                break;
            p += end;
            continue;
        }

        deepest = juce::jmax (deepest, ++depth);
        juce::juce_wchar quote = 0, previous = 0;
        while (! p.isEmpty())
        {
            const auto c = p.getAndAdvance();
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                if (previous == '/')
                    --depth;
                break;
            }
            previous = c;
        }
    }
    return deepest;
}

/** Like ValueTree::fromXml, but text between elements is dropped instead of asserting. */
juce::ValueTree treeFromXml (const juce::XmlElement& xml)
{
    juce::ValueTree tree (xml.getTagName());
    for (int i = 0; i < xml.getNumAttributes(); ++i)
        tree.setProperty (xml.getAttributeName (i), xml.getAttributeValue (i), nullptr);
    for (auto* child : xml.getChildIterator())
        if (! child->isTextElement())
            tree.appendChild (treeFromXml (*child), nullptr);
    return tree;
}

ManifestProblem readManifest (juce::ZipFile& archive, int index, juce::ValueTree& manifest)
{
    std::unique_ptr<juce::InputStream> stream (archive.createStreamForEntry (index));
    if (stream == nullptr)
        return ManifestProblem::noStream;

    juce::MemoryBlock data;
    if (! readBounded (*stream, data, Kit::maximumManifestBytes))
        return ManifestProblem::tooLarge;

    const auto text = data.toString();
    if (nestingDepth (text) > Kit::maximumManifestDepth)
        return ManifestProblem::tooDeep;

    const auto xml = juce::XmlDocument::parse (text);
    if (xml == nullptr || xml->getTagName().isEmpty() || ! juce::XmlElement::isValidXmlName (xml->getTagName()))
        return ManifestProblem::notXml;

    manifest = treeFromXml (*xml);
    return manifest.isValid() ? ManifestProblem::none : ManifestProblem::invalidTree;
}

juce::String nameInSamplesFolder (const juce::String& entry)
{
    const juce::String prefix (Kit::samplesFolder);
    return entry.startsWith (prefix) ? entry.substring (prefix.length()) : entry;
}
} // namespace

Kit::Kit (const juce::File& kitFile)
    : file (kitFile)
{
}

Kit::~Kit() = default;

bool Kit::isLoaded() const
{
    const juce::ScopedLock sl (lock);
    return loaded;
}

int Kit::locationKind() const { return KitManager::locationKindOf (file); }

bool Kit::isSampleExtension (const juce::String& extension)
{
    const auto dotted = extension.startsWithChar ('.') ? extension : "." + extension;
    return sampleExtensions().contains (dotted, true);
}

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

    const juce::ScopedLock sl (lock);

    if (loaded)
    {
        if (error != nullptr)
            *error = outcome;
        return outcome.code == LoadError::none;
    }

    if (file == juce::File() || file.isDirectory() || ! juce::FileInputStream (file).openedOk())
    {
        LoadError couldNotOpen;
        couldNotOpen.set (LoadError::cannotOpen, "Couldn't open specified file.");
        if (error != nullptr)
            *error = couldNotOpen;
        return false;
    }

    loaded = true;
    juce::ZipFile archive (file);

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
            KORVEL_LOG ("Manifest larger than", maximumManifestBytes, "bytes");
            return fail (error, LoadError::notAKit);
        case ManifestProblem::tooDeep:
            KORVEL_LOG ("Manifest nested deeper than", maximumManifestDepth, "levels");
            return fail (error, LoadError::notAKit);
        case ManifestProblem::notXml:
            KORVEL_LOG ("Not a valid XML file");
            return fail (error, LoadError::notAKit);
        case ManifestProblem::invalidTree:
            KORVEL_LOG ("Invalid kit file");
            return fail (error, LoadError::notAKit);
    }

    if (isLegacy && ! manifest.hasType (Keys::Kit))
    {
        KORVEL_LOG ("Wrong type:", manifest.getType());
        return fail (error, LoadError::notAKit);
    }

    if ((int) manifest.getProperty (Keys::version, -1) < 0)
        return fail (error, LoadError::notAKit);

    const auto self = weak_from_this().lock();
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto& entry = archive.getEntry (i)->filename;
        if (! entry.startsWith (samplesFolder))
            continue;
        const auto rest = nameInSamplesFolder (entry);
        const auto dot = rest.lastIndexOfChar ('.');
        if (isSampleExtension (dot >= 0 ? rest.substring (dot) : rest))
            addSample (SampleSource (self, entry));
    }

    if (locationKind() == external)
        RecentlyUsedList::addToFront (KitManager::recentlyUsedKitsFile(), file);
    return true;
}

void Kit::addSample (const SampleSource& source)
{
    const auto name = nameInSamplesFolder (source.getEntry());
    const juce::ScopedLock sl (lock);
    samples[name] = source;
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

    auto archive = std::make_unique<juce::ZipFile> (file);
    auto index = archive->getIndexOfFileName (stateEntry);
    if (index < 0)
        index = archive->getIndexOfFileName (manifestEntry);
    if (index < 0)
        return nullptr;

    std::unique_ptr<juce::InputStream> entry (archive->createStreamForEntry (index));
    if (entry == nullptr)
        return nullptr;
    return std::make_unique<SampleInputStream> (std::move (entry), std::move (archive));
}

juce::String Kit::getCreator()
{
    // Needs the state loader; filled in with saving.
    return {};
}

} // namespace korvel
