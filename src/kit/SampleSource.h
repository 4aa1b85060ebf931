#pragma once

#include "kit/SampleInputStream.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <utility>

namespace korvel
{

class KitManager;

/** Where a pad's sample lives: a plain file, or an entry inside a kit file. A value
    type: it converts to and from the URI form kept in the state tree, lists the samples
    next to it and opens the sample's bytes. A default-constructed source is the empty
    source, which names no usable place. */
class SampleSource
{
public:
    /** What a source needs from the kit file that holds its entry. Kits are shared
        objects; a source keeps only a weak reference to its kit. */
    class KitArchive
    {
    public:
        enum LocationKind
        {
            external = 0,
            factory = 1,
            user = 2
        };

        virtual ~KitArchive () = default;

        virtual juce::File getFile () const = 0;
        virtual int locationKind () const = 0;
        /** Validates the archive and indexes its samples; true when it is usable. */
        virtual bool load () = 0;
        /** Archive paths ("Samples/…") of the samples the kit indexes. */
        virtual juce::StringArray sampleEntryPaths () const = 0;
        /** True when the kit library finds this very kit by its name, so that a kit URI
            naming it resolves back to it. */
        virtual bool isFoundByName () const { return false; }

        /** The kit's name: the file's name without extension. */
        juce::String getName () const { return getFile ().getFileNameWithoutExtension (); }
    };

    using KitPointer = std::shared_ptr<KitArchive>;

    enum Kind
    {
        kitEntry = 0,
        file = 1
    };

    SampleSource () = default;
    explicit SampleSource (const juce::File& sampleFile);
    SampleSource (const KitPointer& kit, const juce::String& entryPath);

    /** Resolves a URI of `location`, `alternate` or `origin`. Anything that cannot be
        resolved gives the empty source. `kits` may be null. */
    static SampleSource fromURL (const juce::URL& url, KitManager* kits);
    /** The same for a URI's text, which is checked (hasUtf8Escapes) before the framework
        parses it: a URI that fails the check gives the empty source. */
    static SampleSource fromURL (const juce::String& uri, KitManager* kits);

    /** A file given relative to the kit file's folder. Absolute URIs are refused. */
    static SampleSource fromExternal (const juce::String& relativePath, const KitPointer& kit);

    /** True for an archive entry path that names exactly one entry: not empty, relative,
        "/"-separated, without empty, "." or ".." segments and without backslashes. Other
        paths are refused, because a reference written for them would name another file. */
    static bool isPlainEntryPath (const juce::String& entryPath);

    /** A kit-relative reference: a URI, or an entry path inside `kit`. */
    static SampleSource fromReference (const juce::String& text, const KitPointer& kit, KitManager* kits);

    /** True when the %-escapes of a URI, decoded the way the framework decodes them, give
        well-formed UTF-8 text without NUL characters. On anything else its decoder asserts
        and reads past the bytes it decoded, or a path ends early at the NUL, so URIs read
        from documents are checked before they are used. */
    static bool hasUtf8Escapes (const juce::String& uri);

    /** Splits a path that runs through a kit file into the kit file and the entry path
        inside it ("/Kits/Mine.korvel/Samples/Kick.wav" → "/Kits/Mine.korvel",
        "Samples/Kick.wav"). Without a kit component the kit file is empty. */
    static std::pair<juce::File, juce::String> splitKitPath (const juce::String& path);

    juce::URL toURL () const;

    int getKind () const noexcept { return kind; }
    bool isFile () const noexcept { return kind == file; }
    /** The empty source: an entry source whose kit is gone or was never given. */
    bool isEmpty () const { return kind == kitEntry && kit.expired (); }

    const juce::String& getPath () const noexcept { return path; }
    juce::File getFile () const;
    KitPointer getKit () const { return kit.lock (); }
    const juce::String& getEntry () const noexcept { return entry; }

    /** The entry for a kit source, the file name for a file source. */
    juce::String getName () const;
    /** The name after its last "/". */
    juce::String getShortName () const;
    /** The short name without its extension. */
    juce::String getDisplayName () const;

    bool operator== (const SampleSource& other) const;
    bool operator!= (const SampleSource& other) const { return !operator== (other); }

    /** Why createInputStream() gave nothing. */
    enum class OpenFailure
    {
        none,
        missing,        ///< no file (or kit file) at the path
        folder,         ///< the path names a folder
        notRegularFile, ///< a device, pipe or socket: reading it may never end
        unreadable,     ///< the file exists but could not be opened
        kitUnreadable,  ///< the kit is gone or its archive could not be read
        notInKit        ///< the kit holds no such entry
    };

    /** The sample's bytes, or null with a log line. Only regular files are opened:
        anything else is refused before it is opened. */
    std::unique_ptr<SampleInputStream> createInputStream () const;
    /** Why createInputStream() gives nothing now (none when it would open). */
    OpenFailure openFailure() const;

    /** What a path names, for opening: none (a regular file), missing, folder or
        notRegularFile. Symbolic links are followed. */
    static OpenFailure checkRegularFile (const juce::File& file);

private:
    /** Opens the bytes without logging; on failure sets `failure` and gives null. */
    std::unique_ptr<SampleInputStream> open (OpenFailure& failure, juce::String& detail) const;

public:
    /** The samples next to this one, in natural order: the other samples of the same kit,
        or the readable audio files of the same folder. */
    juce::Array<SampleSource> siblingSamples (const juce::AudioFormatManager& formats) const;

private:
    static SampleSource fromKitFileURL (const juce::String& url, KitManager* kits);

    int kind = kitEntry;
    juce::String path;
    std::weak_ptr<KitArchive> kit;
    juce::String entry;
};

} // namespace korvel
