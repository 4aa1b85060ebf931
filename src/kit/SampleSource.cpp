/*
 * Translates between the text forms of a sample reference and a source object, and opens the bytes
 * behind it. Text goes through the escape check, then is told apart as a file URL, a kit named by
 * the library or a path running through a kit file. A source made for an entry holds its kit
 * weakly, so code that needs the kit locks it first and copes with a null result. Reading runs
 * through open(), which reports failures by value; createInputStream() adds the logging and
 * openFailure() keeps just the reason.
 */
#include "kit/SampleSource.h"
#include "common/Log.h"
#include "common/Utf8.h"
#include "kit/KitManager.h"

#include <algorithm>
#include <string>
#include <sys/stat.h>

namespace korvel
{

namespace
{
const juce::String kitScheme ("kit://");
const juce::String fileScheme ("file://");
const juce::String kitExtension (".korvel");

// Escapes segment by segment, because escaping the whole path would turn its separators into %2F
// as well: "Samples/Kick 1.wav" becomes "Samples/Kick%201.wav".
juce::String escapedPath (const juce::String& path)
{
    juce::StringArray parts;
    parts.addTokens (path, "/", {});
    for (auto& part : parts)
        part = juce::URL::addEscapeChars (part, false);
    return parts.joinIntoString ("/");
}

/** True when the path of a file URL goes up past the root ("file:///../a.wav"): the
    framework makes a relative path of it (and asserts); it names no file. */
bool climbsAboveTheRoot (const juce::URL& url)
{
    // The framework takes what follows "file:///" up to the next slash for the domain, and
    // puts it first in the path.
    auto parts = juce::StringArray::fromTokens (url.getSubPath(), "/", {});
    parts.insert (0, url.getDomain());
    // Counts how deep the path stands below the root. "a/../b.wav" goes 1, 0, 1 and passes;
    // "a/../../b.wav" goes 1, 0, -1 and is caught at the second "..", whatever follows it.
    int depth = 0;
    for (const auto& part : parts)
    {
        // Unescaped before the comparison, so that "%2E%2E" counts as "..".
        const auto name = juce::URL::removeEscapeChars (part);
        if (name == "..")
        {
            if (--depth < 0)
                return true;
        }
        else if (name.isNotEmpty() && name != ".")
        {
            ++depth;
        }
    }
    return false;
}
} // namespace

SampleSource::SampleSource (const juce::File& sampleFile)
    : kind (file)
    , path (sampleFile.getFullPathName ())
{
}

SampleSource::SampleSource (const KitPointer& kitHoldingEntry, const juce::String& entryPath)
    : kind (kitEntry)
    , kit (kitHoldingEntry)
    , entry (entryPath)
{
}

bool SampleSource::hasUtf8Escapes (const juce::String& uri)
{
    if (! uri.containsChar ('%'))
        return true;

    // Decoded as the framework decodes: each escape once, from left to right.
    std::string bytes (uri.toRawUTF8 (), uri.getNumBytesAsUTF8 ());
    // After a replacement the index moves on past the decoded byte, so a decoded "%" never starts
    // a second escape: "%2541" becomes "%41" and stays so. "%C3%A9" becomes two bytes that form
    // one character and passes, while a lone "%FF" fails.
    for (size_t i = 0; i + 2 < bytes.size (); ++i)
    {
        if (bytes[i] != '%')
            continue;
        // The cast through unsigned char keeps bytes above 0x7F from turning into negative values
        // where char is signed.
        const auto high = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) bytes[i + 1]);
        const auto low = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) bytes[i + 2]);
        if (high >= 0 && low >= 0)
            bytes.replace (i, 3, 1, (char) ((high << 4) + low));
    }
    // A NUL would end the text early: the check would pass what follows it unseen, and a
    // path would be cut short at it. The whole decoded text has to be well-formed.
    return bytes.find ('\0') == std::string::npos && Utf8::isWellFormed (bytes.data(), bytes.size());
}

std::pair<juce::File, juce::String> SampleSource::splitKitPath (const juce::String& fullPath)
{
    const auto separator = juce::File::getSeparatorString ();
    juce::StringArray entryParts;
    auto current = fullPath;

    // Walks from the end of the path towards the root, moving one component at a time into
    // entryParts. For "/Kits/Mine.korvel/Samples/Kick.wav" it takes off "Kick.wav", then
    // "Samples", and stops at "/Kits/Mine.korvel". If several components carry the extension, the
    // last one is taken for the kit.
    while (current.isNotEmpty () && current != separator)
    {
        const auto lastSeparator = current.lastIndexOf (separator);
        const auto lastDot = current.lastIndexOfChar ('.');

        // The dot has to lie after the last separator, or a dot in a folder's name would be taken
        // for the extension. The comparison is case-sensitive.
        if (lastDot > lastSeparator && current.substring (lastDot) == kitExtension)
        {
            // juce::File expects an absolute path, so a relative one ends the search with the
            // empty result.
            if (!juce::File::isAbsolutePath (current))
                break;
            return {juce::File (current), entryParts.joinIntoString ("/")};
        }

        if (lastSeparator < 0)
            break;

        // Components are met in reverse, so inserting at the front restores their order.
        entryParts.insert (0, current.substring (lastSeparator + separator.length ()));
        current = current.substring (0, lastSeparator);
    }
    return {juce::File (), {}};
}

SampleSource SampleSource::fromURL (const juce::String& uri, KitManager* kits)
{
    if (!hasUtf8Escapes (uri))
    {
        KORVEL_LOG ("refused a sample URI whose escapes are not UTF-8 text");
        return {};
    }
    return fromURL (juce::URL (uri), kits);
}

SampleSource SampleSource::fromURL (const juce::URL& url, KitManager* kits)
{
    // File URLs are settled before `kits` is looked at, so they resolve even when it is null.
    if (url.isLocalFile ())
        return climbsAboveTheRoot (url) ? SampleSource () : SampleSource (url.getLocalFile ());

    const auto text = url.toString (false);
    if (kits == nullptr || !text.startsWith (kitScheme))
        return {};

    if (!text.startsWith (kitScheme + "/"))
    {
        const auto rest = text.substring (kitScheme.length ());
        const auto nameEnd = rest.indexOfAnyOf ("/:");
        const auto name = juce::URL::removeEscapeChars (nameEnd < 0 ? rest : rest.substring (0, nameEnd));

        if (auto kit = kits->findKit (name))
        {
            // A name followed by ":" or by nothing leaves the entry path empty, which
            // isPlainEntryPath() refuses. Once the library has found the kit, the answer is final:
            // a bad entry path gives the empty source and does not fall through to the file form.
            const auto subPath = nameEnd >= 0 && rest[nameEnd] == '/' ? rest.substring (nameEnd + 1) : juce::String ();
            // Unescaping comes before the check, so an escaped ".." or backslash is seen for what
            // it is.
            const auto entry = juce::URL::removeEscapeChars (subPath);
            return isPlainEntryPath (entry) ? SampleSource (kit, entry) : SampleSource ();
        }
    }
    return fromKitFileURL (text, kits);
}

bool SampleSource::isPlainEntryPath (const juce::String& entryPath)
{
    if (entryPath.isEmpty () || entryPath.containsChar ('\\') || entryPath.startsWithChar ('/') ||
        entryPath.endsWithChar ('/') || entryPath.contains ("//"))
        return false;
    for (const auto& segment : juce::StringArray::fromTokens (entryPath, "/", {}))
        if (segment.isEmpty () || segment == "." || segment == "..")
            return false;
    return true;
}

SampleSource SampleSource::fromKitFileURL (const juce::String& url, KitManager* kits)
{
    const auto asFile = juce::URL ("file:" + url.substring (juce::String ("kit:").length ())).getLocalFile ();
    const auto [kitFile, entryPath] = splitKitPath (asFile.getFullPathName ());

    // existsAsFile() also turns down a folder whose name ends in the kit extension.
    if (kitFile == juce::File () || !kitFile.existsAsFile ())
        return {};

    return SampleSource (kits->kitForFile (kitFile), entryPath);
}

SampleSource SampleSource::fromExternal (const juce::String& relativePath, const KitPointer& kit)
{
    if (kit == nullptr || relativePath.startsWith (fileScheme) || relativePath.startsWith ("home://"))
        return {};
    // Only paths relative to the kit's folder are references of this kind.
    if (relativePath.isEmpty () || juce::File::isAbsolutePath (relativePath))
        return {};
    return SampleSource (kit->getFile ().getParentDirectory ().getChildFile (relativePath));
}

SampleSource SampleSource::fromReference (const juce::String& text, const KitPointer& kit, KitManager* kits)
{
    if (kit == nullptr)
        return {};
    // `text` is a juce::String, so this picks the overload that checks the escapes before parsing.
    if (text.startsWith (kitScheme) || text.startsWith (fileScheme))
        return fromURL (text, kits);
    return isPlainEntryPath (text) ? SampleSource (kit, text) : SampleSource ();
}

juce::URL SampleSource::toURL () const
{
    if (kind == file)
        return path.isEmpty () ? juce::URL () : juce::URL (juce::File (path));

    // The locked pointer keeps the kit alive for the rest of the method, even if its other owners
    // let go meanwhile.
    const auto locked = kit.lock ();
    if (locked == nullptr)
        return {};

    const auto where = locked->locationKind ();
    // Named by the library only when the library's kit of that name is this one: a kit
    // shadowed by another of its name is named by its file.
    if ((where == KitArchive::factory || where == KitArchive::user) && locked->isFoundByName ())
        return juce::URL (kitScheme + juce::URL::addEscapeChars (locked->getName (), false) + "/" +
                          escapedPath (entry));

    const auto asFile = juce::URL (locked->getFile ().getChildFile (entry)).toString (false);
    return juce::URL (kitScheme + asFile.substring (fileScheme.length ()));
}

juce::File SampleSource::getFile () const
{
    return kind == file && juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File ();
}

juce::String SampleSource::getName () const
{
    if (kind == kitEntry)
        return entry;
    return path.fromLastOccurrenceOf (juce::File::getSeparatorString (), false, false);
}

juce::String SampleSource::getShortName () const { return getName ().fromLastOccurrenceOf ("/", false, false); }

// Cuts at the last dot only: "Samples/Kick.v2.wav" gives "Kick.v2". A name without a dot stays
// whole.
juce::String SampleSource::getDisplayName () const { return getShortName ().upToLastOccurrenceOf (".", false, false); }

bool SampleSource::operator== (const SampleSource& other) const
{
    if (kind != other.kind)
        return false;
    if (kind == file)
        return path == other.path;

    // Entry sources are equal when they share the same living kit object, not merely the same kit
    // file. A source whose kit is gone equals nothing, not even itself, so test for the empty
    // source with isEmpty().
    const auto mine = kit.lock ();
    return mine != nullptr && mine == other.kit.lock () && entry == other.entry;
}

SampleSource::OpenFailure SampleSource::checkRegularFile (const juce::File& file)
{
    struct stat info;
    // stat() looks the path up without opening it. Whatever makes it fail, a forbidden folder
    // included, is reported as missing.
    if (file == juce::File() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return OpenFailure::missing;
    if (S_ISDIR (info.st_mode))
        return OpenFailure::folder;
    return S_ISREG (info.st_mode) ? OpenFailure::none : OpenFailure::notRegularFile;
}

std::unique_ptr<SampleInputStream> SampleSource::open (OpenFailure& failure, juce::String& detail) const
{
    failure = OpenFailure::none;
    if (kind == file)
    {
        // Opening a pipe waits for a writer, and reading a device may never end.
        failure = checkRegularFile (getFile());
        if (failure != OpenFailure::none)
            return nullptr;
        auto stream = getFile ().createInputStream ();
        if (stream == nullptr)
        {
            failure = OpenFailure::unreadable;
            return nullptr;
        }
        return std::make_unique<SampleInputStream> (std::move (stream));
    }

    const auto locked = kit.lock ();
    // Set ahead of the steps below, so that the early returns for a lost kit, an unreadable
    // archive and a null entry stream all report it. It is replaced once the cause is known to be
    // another, or on success.
    failure = OpenFailure::kitUnreadable;
    if (locked == nullptr)
        return nullptr;

    const auto kitFile = locked->getFile ();
    auto archive = checkRegularFile (kitFile) == OpenFailure::none ? Kit::openArchive (kitFile) : nullptr;
    if (archive == nullptr || archive->getNumEntries () == 0)
        return nullptr;

    const auto index = archive->getIndexOfFileName (entry, false);
    if (index < 0)
    {
        failure = OpenFailure::notInKit;
        // `detail` tells createInputStream() what the failure code can't: here the number of
        // entries in the archive, below the word "entry" when the entry was found but gave no
        // stream.
        detail = juce::String (archive->getNumEntries());
        return nullptr;
    }

    std::unique_ptr<juce::InputStream> stream (archive->createStreamForEntry (index));
    if (stream == nullptr)
    {
        detail = "entry";
        return nullptr;
    }
    failure = OpenFailure::none;
    // The entry's stream reads through the archive object, so the archive is handed over with it
    // and has to live as long as the stream.
    return std::make_unique<SampleInputStream> (std::move (stream), std::move (archive));
}

std::unique_ptr<SampleInputStream> SampleSource::createInputStream() const
{
    OpenFailure failure;
    juce::String detail;
    auto stream = open (failure, detail);
    if (stream != nullptr)
        return stream;

    // The order of these tests matters: a lost kit, a missing entry stream and a bad archive all
    // give kitUnreadable, and are told apart by expired() first and by `detail` afterwards.
    if (kind == file)
        KORVEL_LOG ("couldn't open stream from file", toURL());
    else if (kit.expired())
        KORVEL_LOG ("null kit", toURL());
    else if (failure == OpenFailure::notInKit)
        KORVEL_LOG ("\"" + entry + "\"", "not found in zip file.", detail, "entries total");
    else if (detail == "entry")
        KORVEL_LOG ("no stream from zip entry", toURL());
    else
        KORVEL_LOG ("invlaid zip", toURL());
    return nullptr;
}

SampleSource::OpenFailure SampleSource::openFailure() const
{
    OpenFailure failure;
    juce::String detail;
    // Really opens the sample and drops the stream at once, so this costs as much as opening it,
    // and the answer holds just for this moment.
    open (failure, detail);
    return failure;
}

juce::Array<SampleSource> SampleSource::siblingSamples (const juce::AudioFormatManager& formats) const
{
    juce::Array<SampleSource> siblings;

    if (kind == kitEntry)
    {
        const auto locked = kit.lock ();
        if (locked == nullptr)
            return siblings;
        for (auto& entryPath : locked->sampleEntryPaths ())
            siblings.add (SampleSource (locked, entryPath));
        // Natural order puts "Kick 2" before "Kick 10". Entries with equal short names in
        // different folders keep the kit's own order, since the sort is stable.
        std::stable_sort (siblings.begin (), siblings.end (),
                          [] (const SampleSource& a, const SampleSource& b)
                          { return a.getShortName ().compareNatural (b.getShortName ()) < 0; });
        return siblings;
    }

    const auto folder = getFile ().getParentDirectory ();
    if (getFile () == juce::File () || !folder.isDirectory ())
        return siblings;

    // The false keeps the search to this one folder. The listing is of the whole folder, so it can
    // contain this source's own file too.
    for (const auto& item : juce::RangedDirectoryIterator (folder, false, formats.getWildcardForAllFormats (),
                                                           juce::File::findFiles | juce::File::ignoreHiddenFiles))
        siblings.add (SampleSource (item.getFile ()));

    std::stable_sort (siblings.begin (), siblings.end (),
                      [] (const SampleSource& a, const SampleSource& b)
                      { return a.getPath ().compareNatural (b.getPath ()) < 0; });
    return siblings;
}

} // namespace korvel
