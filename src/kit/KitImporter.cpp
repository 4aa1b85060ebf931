/*
 * Picks the reader for a source by its kind and, for a full import, passes what was read on to
 * KitImportWriter. Failures are not thrown: they come back inside the KitImport, so callers check
 * `failed()` on the result.
 */
#include "kit/KitImporter.h"

#include "kit/HydrogenKitReader.h"
#include "kit/KitImportWriter.h"
#include "kit/SfzKitReader.h"

namespace korvel
{

namespace
{
bool isSfz (const juce::File& source) { return !source.isDirectory() && source.hasFileExtension (".sfz"); }
} // namespace

bool KitImporter::canImport (const juce::File& source)
{
    return HydrogenKitReader::isSource (source) || isSfz (source);
}

juce::String KitImporter::nameOf (const juce::File& source)
{
    // Whatever is not SFZ gets its name from the Hydrogen reader, even a source that neither
    // reader takes.
    return isSfz (source) ? source.getFileNameWithoutExtension() : HydrogenKitReader::nameOf (source);
}

KitImport KitImporter::read (const juce::File& source, const std::atomic<bool>* stop)
{
    // Tested before the kind, so a deleted ".sfz" file is reported as missing.
    if (!source.exists())
    {
        KitImport missing (nameOf (source));
        missing.fail ("no such file or folder");
        return missing;
    }
    if (HydrogenKitReader::isSource (source))
        return HydrogenKitReader::read (source, stop);

    if (isSfz (source))
        return SfzKitReader::read (source, stop);

    KitImport unknown (nameOf (source));
    unknown.fail ("not a kit Korvel can import (a Hydrogen drumkit or an SFZ file)");
    return unknown;
}

KitImport KitImporter::importTo (const juce::File& source, const juce::File& kitFile, const std::atomic<bool>* stop)
{
    auto import = read (source, stop);
    if (import.failed())
        return import;
    // A failed write marks the import as failed but leaves its pads and left-out list in place for
    // the report.
    if (const auto written = KitImportWriter::write (import, kitFile, stop); written.failed())
        import.fail (kitFile.getFullPathName() + ": " + written.getErrorMessage());
    return import;
}

juce::String KitImporter::filePatterns() { return "drumkit.xml;*.h2drumkit;*.sfz"; }

} // namespace korvel
