#pragma once

#include "kit/KitImport.h"

#include <atomic>

namespace korvel
{

/** Reads a Hydrogen drumkit into a KitImport: a kit folder holding "drumkit.xml", that file
    itself, or a ".h2drumkit" archive (a tar, possibly gzip-compressed, holding one kit
    folder). All three generations of the file are read: the sample named directly under an
    instrument, layers under the instrument, and layers under instrument components.
    Instruments in document order become pads 1-16; what has no place in a Korvel kit is
    listed as left out. Runs on a background thread (an archive is unpacked, every sample's
    header is read). */
class HydrogenKitReader
{
public:
    static constexpr const char* drumkitFileName = "drumkit.xml";
    static constexpr const char* archiveExtension = ".h2drumkit";

    /** True for what `read` takes, judged by names only: a folder holding "drumkit.xml",
        a file named so, or a file with the archive extension. */
    static bool isSource (const juce::File& file);

    /** `stop` (may be null) ends the work early, with an error. */
    static KitImport read (const juce::File& source, const std::atomic<bool>* stop = nullptr);

    /** The kit's name as its folder gives it, without reading anything: for lists. */
    static juce::String nameOf (const juce::File& source);

    /** Where Hydrogen keeps kits: the user's "~/.hydrogen/data/drumkits", then
        "hydrogen/data/drumkits" in each XDG data folder ($XDG_DATA_HOME, then
        $XDG_DATA_DIRS, so /usr/share/hydrogen/data/drumkits). */
    static juce::Array<juce::File> searchFolders();
    /** The kit folders directly inside those folders, by name in natural order; a name
        found twice is the first folder's kit. Reads no drumkit.xml: one look per folder. */
    static juce::Array<juce::File> findKits (const juce::Array<juce::File>& folders = searchFolders());
};

} // namespace korvel
