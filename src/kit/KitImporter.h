#pragma once

#include "kit/KitImport.h"

#include <atomic>

namespace korvel
{

/** The kits of other programs that open as Korvel kits, by their kind: a Hydrogen kit
    folder, its "drumkit.xml" or a ".h2drumkit" archive, and SFZ files. Hands each source
    to its reader; runs where the readers run, off the message thread. */
class KitImporter
{
public:
    /** Judged by names only, cheap enough for a drop's hover. */
    static bool canImport (const juce::File& source);
    /** The name an imported kit takes: the kit's folder or file name. */
    static juce::String nameOf (const juce::File& source);
    /** `stop` (may be null) ends the work early, with an error. */
    static KitImport read (const juce::File& source, const std::atomic<bool>* stop = nullptr);
    /** Reads the source and writes it as the kit file; the import says what was made. */
    static KitImport importTo (const juce::File& source, const juce::File& kitFile,
                               const std::atomic<bool>* stop = nullptr);
    /** Patterns for file choosers: "*.xml;*.h2drumkit;*.sfz". */
    static juce::String filePatterns();
};

} // namespace korvel
