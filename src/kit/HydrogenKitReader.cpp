/*
 * Turns a Hydrogen drumkit into a `KitImport`. Folders and plain files go straight to
 * `readDrumkitFile`, while an archive is first unpacked into a temporary folder that the returned
 * import keeps alive. `readDrumkitFile` checks and parses the document, then a `Reader` walks the
 * instruments in order, adds a pad for each one with a readable sample and lists what it had to
 * leave out. Failures are recorded in the returned import, so callers look there for errors.
 * `searchFolders` and `findKits` list installed kits without parsing them.
 */
#include "kit/HydrogenKitReader.h"

#include "common/FlacFormat.h"
#include "common/PrivateTempFolder.h"
#include "common/TarArchive.h"
#include "common/Utf8.h"
#include "kit/Keys.h"
#include "kit/StateLoader.h"

#include <array>
#include <cmath>
#include <map>

namespace korvel
{

namespace
{
constexpr int numPads = 16;

/** An unpacked archive's folder, removed with the last holder. */
struct UnpackedFolder
{
    // Creates nothing on disk: it only takes charge of the path, so the object can exist before
    // the unpacking starts.
    explicit UnpackedFolder (const juce::File& f)
        : folder (f)
    {
    }
    ~UnpackedFolder() { folder.deleteRecursively(); }
    const juce::File folder;
};

// The fallback stands in for a missing element only. An element that is present but empty gives an
// empty string, so callers that need a value test for that themselves.
juce::String text (const juce::XmlElement& parent, const char* tag, const juce::String& fallback = {})
{
    const auto* child = parent.getChildByName (tag);
    return child != nullptr ? child->getAllSubText().trim() : fallback;
}

// Unlike `text`, an empty element also gives the fallback. Text that does not begin with a number
// is read as 0, not as the fallback.
double number (const juce::XmlElement& parent, const char* tag, double fallback)
{
    const auto value = text (parent, tag);
    return value.isEmpty() ? fallback : value.getDoubleValue();
}

// A missing element counts as false.
bool flag (const juce::XmlElement& parent, const char* tag)
{
    return text (parent, tag).equalsIgnoreCase ("true") || text (parent, tag) == "1";
}

// Turns a linear gain into decibels: 1.0 gives 0 dB and 0.5 about -6.02 dB. Zero and negative
// gains have no logarithm, so they give the floor.
double toDb (double gain, double floorDb)
{
    return gain > 0.0 ? juce::jmax (floorDb, 20.0 * std::log10 (gain)) : floorDb;
}

/** A velocity v (1-127) falls into a layer when min <= v / 127 <= max. */
LayerTable::Range velocityRange (double minimum, double maximum)
{
    if (minimum > maximum)
        std::swap (minimum, maximum);
    // Rounding inwards keeps neighbours apart: 0 to 0.5 ends at floor(63.5) = 63 and 0.5 to 1
    // starts at ceil(63.5) = 64. The 1e-6 absorbs floating-point error where a bound falls on a
    // whole velocity. A minimum of 0 is raised to 1.
    auto low = juce::jlimit (1, 127, (int)std::ceil (minimum * 127.0 - 1e-6));
    auto high = juce::jlimit (1, 127, (int)std::floor (maximum * 127.0 + 1e-6));
    // A layer so narrow that no whole velocity lies inside gets the one nearest its middle. With
    // both bounds at 0.5, low is 64 and high 63, and lround (1.0 * 63.5) makes both 64.
    if (low > high)
        low = high = juce::jlimit (1, 127, (int)std::lround ((minimum + maximum) * 63.5));
    return {low, high};
}

/** Rich text as plain text: the tags and the style sheet dropped, entities already decoded
    by the XML parser, blank lines collapsed. */
juce::String plainText (const juce::String& info)
{
    if (!info.containsIgnoreCase ("<html") && !info.containsIgnoreCase ("<!DOCTYPE"))
        return info.trim();
    juce::String out;
    auto rest = info;
    for (;;)
    {
        // Each pass copies the text before the next tag and cuts the rest off behind that tag, so
        // `rest` gets shorter every time and the loop ends.
        const auto open = rest.indexOfChar ('<');
        if (open < 0)
        {
            out << rest;
            break;
        }
        out << rest.substring (0, open);
        const auto tag = rest.substring (open + 1).trimStart().toLowerCase();
        // A tag that is never closed ends the text here; what follows it is dropped.
        auto close = rest.indexOfChar (open, '>');
        if (close < 0)
            break;
        // The content of these two elements is not prose, so the cut moves to the end of their
        // closing tag. Without a closing tag only the opening one is dropped and the text after it
        // stays.
        if (tag.startsWith ("style") || tag.startsWith ("head"))
        {
            const auto end = rest.indexOfIgnoreCase (open, tag.startsWith ("style") ? "</style" : "</head");
            close = end < 0 ? close : rest.indexOfChar (end, '>');
            if (close < 0)
                break;
        }
        // Matches by first letters, so other tags beginning with "p" break the line too. Surplus
        // breaks do no harm, as empty lines are removed below.
        if (tag.startsWith ("p") || tag.startsWith ("br"))
            out << "\n";
        rest = rest.substring (close + 1);
    }
    juce::StringArray lines;
    lines.addLines (out.replace ("&nbsp;", " "));
    // Trimming comes first so that lines holding only spaces become empty and go in the next step.
    lines.trim();
    lines.removeEmptyStrings();
    return lines.joinIntoString ("\n");
}

// One layer as the document gives it: bounds as fractions of full velocity and a linear gain. The
// defaults describe a sample that plays at every velocity unchanged, which is what an instrument
// with only a file name needs.
struct SourceLayer
{
    juce::String filename;
    double minimum = 0.0, maximum = 1.0, gain = 1.0, pitch = 0.0;
};

SourceLayer layerFrom (const juce::XmlElement& layer)
{
    return {text (layer, "filename"), number (layer, "min", 0.0), number (layer, "max", 1.0),
            number (layer, "gain", 1.0), number (layer, "pitch", 0.0)};
}

// Fills the import it is given by reference, which must outlive it. One reader serves one
// document.
class Reader
{
public:
    Reader (KitImport& i, const juce::File& folder, const std::atomic<bool>* stopFlag)
        : import (i)
        , kitFolder (folder)
        , stop (stopFlag)
    {
        FlacFormat::registerFormats (formats);
    }

    void read (const juce::XmlElement& root)
    {
        import.getKitNode().setProperty (Keys::label, text (root, "name", kitFolder.getFileName()), nullptr);
        import.setMeta (Keys::creator, text (root, "author"));
        import.setMeta (Keys::description, plainText (text (root, "info")));
        import.setMeta (Keys::license, text (root, "license", text (root, "licence")));

        const auto* list = root.getChildByName ("instrumentList");
        if (list == nullptr)
        {
            import.fail ("the drumkit lists no instruments");
            return;
        }
        int index = 0;
        std::map<int, std::vector<int>> muteGroups;
        for (const auto* instrument : list->getChildWithTagNameIterator ("instrument"))
        {
            // Checked once per instrument, so a stop takes effect after the instrument in
            // progress. The import then counts as failed, even if pads were already added.
            if (stop != nullptr && stop->load())
            {
                import.fail ("stopped");
                return;
            }
            // The slot is used up before the instrument is judged. If the second instrument has no
            // readable sample, pad 2 stays empty and the third still lands on pad 3.
            const auto slot = index++;
            // An instrument without a name is called after its pad.
            auto name = text (*instrument, "name");
            if (name.isEmpty())
                name = "Pad " + juce::String (slot + 1);
            // Goes on instead of stopping, so that each surplus instrument is listed by name.
            if (slot >= numPads)
            {
                import.leaveOut ("instruments past the 16th", name);
                continue;
            }
            if (readInstrument (*instrument, slot, name))
            {
                // Only instruments that got a pad join a group. A missing or negative number means
                // no group, while 0 is a group like the others.
                if (const auto group = (int)number (*instrument, "muteGroup", -1); group >= 0)
                    muteGroups[group].push_back (slot);
                if (const auto* note = instrument->getChildByName ("midiInNote"); note != nullptr)
                    import.mapGeneralMidiNote (slot, note->getAllSubText().trim().getIntValue());
            }
        }
        // Done after the loop because members of a group may stand anywhere in the list. A group
        // with one member left has nothing to choke.
        for (const auto& [group, slots] : muteGroups)
            if (slots.size() > 1)
                import.chokeEachOther (slots);
    }

private:
    // Returns false, with no pad added, when none of the instrument's samples can be read.
    bool readInstrument (const juce::XmlElement& instrument, int slot, const juce::String& name)
    {
        // Comes before the samples are looked at, so these losses are listed even for an
        // instrument that is then dropped.
        reportLeftOut (instrument, name);

        double componentGain = 1.0;
        std::vector<SourceLayer> layers;
        // The three layouts are tried in turn and the first one present is used alone. With
        // components, only the first one's layers and gain count.
        if (const auto* component = instrument.getChildByName ("instrumentComponent"); component != nullptr)
        {
            componentGain = number (*component, "gain", 1.0);
            for (const auto* layer : component->getChildWithTagNameIterator ("layer"))
                layers.push_back (layerFrom (*layer));
            for (const auto* other = component->getNextElementWithTagName ("instrumentComponent"); other != nullptr;
                 other = other->getNextElementWithTagName ("instrumentComponent"))
                import.leaveOut ("further instrument components", name);
        }
        else if (instrument.getChildByName ("layer") != nullptr)
        {
            for (const auto* layer : instrument.getChildWithTagNameIterator ("layer"))
                layers.push_back (layerFrom (*layer));
        }
        else if (text (instrument, "filename").isNotEmpty())
        {
            layers.push_back ({text (instrument, "filename")});
        }

        // Unreadable layers are dropped before the velocities are shared out, so they claim none.
        // From here on `readable` and `ranges` have matching indices.
        std::vector<std::pair<SourceLayer, KitImport::SampleFile>> readable;
        for (const auto& layer : layers)
        {
            // An empty name would resolve to the kit folder itself, so it is turned into an
            // invalid file and reported under the instrument's name.
            const auto file = layer.filename.isEmpty() ? juce::File() : kitFolder.getChildFile (layer.filename);
            if (file == juce::File() || !KitImport::readsAudio (formats, file))
            {
                import.leaveOut ("samples that cannot be read", layer.filename.isEmpty() ? name : layer.filename);
                continue;
            }
            readable.push_back ({layer, {file, file.getRelativePathFrom (kitFolder).replaceCharacter ('\\', '/')}});
        }
        if (readable.empty())
        {
            import.leaveOut ("instruments without a sample", name);
            return false;
        }

        auto pad = import.addPad (slot, name);
        // A missing or unknown algorithm falls back to velocity.
        const auto algorithm = text (instrument, "sampleSelectionAlgo").toUpperCase();
        const auto selection = algorithm == "ROUND_ROBIN" ? LayerTable::Selection::roundRobin
                               : algorithm == "RANDOM"    ? LayerTable::Selection::random
                                                          : LayerTable::Selection::velocity;
        KitImport::setLayerSelection (pad, selection);

        // Picked by velocity, the earlier of two overlapping layers plays the velocities
        // they share; each layer keeps the span of those it plays.
        std::vector<LayerTable::Range> ranges;
        // Holds for each velocity the index of the layer that plays it, -1 for none. Indexed by
        // the velocity itself, so entry 0 stays unused.
        std::array<int, 128> owner;
        owner.fill (-1);
        for (const auto& [layer, file] : readable)
        {
            const auto range = velocityRange (layer.minimum, layer.maximum);
            for (int v = range.low; v <= range.high; ++v)
                if (owner[(size_t)v] < 0)
                    owner[(size_t)v] = (int)ranges.size();
            ranges.push_back (range);
        }
        for (size_t i = 0; i < readable.size(); ++i)
        {
            auto range = ranges[i];
            if (selection == LayerTable::Selection::velocity)
            {
                // With layers at 1-80 and 60-127, the second owns 81-127 and is narrowed to that.
                // A layer split by an earlier one keeps its outer bounds: 1-127 behind 40-60 stays
                // 1-127. The start values are crossed, so a layer that owns nothing fails the test
                // below.
                int low = 128, high = 0;
                for (int v = 1; v < 128; ++v)
                    if (owner[(size_t)v] == (int)i)
                        low = juce::jmin (low, v), high = juce::jmax (high, v);
                if (low <= high)
                    range = {low, high};
                else
                    import.leaveOut ("layers left with no velocity of their own",
                                     name + ": " + readable[i].first.filename);
            }
            const auto& layer = readable[i].first;
            if (!import.addLayer (pad, readable[i].second, range, toDb (layer.gain, -100.0), layer.pitch * 100.0))
                import.leaveOut ("layers past the limit of " + juce::String (LayerTable::maximumLayers),
                                 name + ": " + layer.filename);
        }

        // The gains are multiplied while linear and converted once: 0.8 * 1.0 * 0.5 = 0.4 gives
        // about -7.96 dB. The component gain is 1 for layouts without components.
        const auto gain = number (instrument, "volume", 1.0) * number (instrument, "gain", 1.0) * componentGain;
        KitImport::setParameter (pad, Keys::volume, toDb (gain, -1000.0));
        // Separate side levels win over a single pan value, and a missing side counts as 1. Left 1
        // and right 0.5 give -0.5, which becomes -25 on the pad's scale of -50 to 50.
        const auto pan =
            instrument.getChildByName ("pan_L") != nullptr || instrument.getChildByName ("pan_R") != nullptr
                ? number (instrument, "pan_R", 1.0) - number (instrument, "pan_L", 1.0)
                : number (instrument, "pan", 0.0);
        KitImport::setParameter (pad, Keys::pan, juce::jlimit (-1.0, 1.0, pan) * 50.0);
        KitImport::setParameter (pad, Keys::mute, flag (instrument, "isMuted") ? 1.0 : 0.0);
        return true;
    }

    // Each fallback equals the value that is not reported, so an element the document lacks is
    // never listed as a loss.
    void reportLeftOut (const juce::XmlElement& instrument, const juce::String& name)
    {
        if (number (instrument, "Attack", 0.0) != 0.0 || number (instrument, "Decay", 0.0) != 0.0 ||
            number (instrument, "Sustain", 1.0) != 1.0 || number (instrument, "Release", 1000.0) != 1000.0)
            import.leaveOut ("ADSR envelopes", name);
        if (flag (instrument, "filterActive"))
            import.leaveOut ("filters", name);
        if (number (instrument, "randomPitchFactor", 0.0) != 0.0)
            import.leaveOut ("random pitch", name);
        for (const auto* send : {"FX1Level", "FX2Level", "FX3Level", "FX4Level"})
            if (number (instrument, send, 0.0) != 0.0)
            {
                import.leaveOut ("FX sends", name);
                // One entry per instrument is enough, however many sends are in use.
                break;
            }
        if (number (instrument, "isHihat", -1.0) >= 0.0 || number (instrument, "lower_cc", 0.0) != 0.0 ||
            number (instrument, "higher_cc", 127.0) != 127.0)
            import.leaveOut ("hi-hat CC ranges", name);
        if (flag (instrument, "isStopNote"))
            import.leaveOut ("stop notes", name);
    }

    KitImport& import;
    const juce::File kitFolder;
    const std::atomic<bool>* stop;
    juce::AudioFormatManager formats;
};

/** The drumkit.xml nearest the top of an unpacked archive. */
juce::File findDrumkitFile (const juce::File& folder)
{
    juce::File best;
    int bestDepth = 1 << 30;
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, true, HydrogenKitReader::drumkitFileName, juce::File::findFiles))
    {
        // Depth is the number of slashes in the relative path: 0 for "drumkit.xml", 1 for
        // "Kit/drumkit.xml". On equal depth the first one found stays.
        const auto depth = entry.getFile().getRelativePathFrom (folder).retainCharacters ("/").length();
        if (depth < bestDepth)
        {
            best = entry.getFile();
            bestDepth = depth;
        }
    }
    return best;
}

KitImport readDrumkitFile (const juce::File& drumkit, const std::atomic<bool>* stop)
{
    KitImport import (drumkit.getParentDirectory().getFileName());
    juce::MemoryBlock bytes;
    {
        juce::FileInputStream in (drumkit);
        if (SampleSource::checkRegularFile (drumkit) != SampleSource::OpenFailure::none || !in.openedOk())
        {
            import.fail ("cannot read " + drumkit.getFullPathName());
            return import;
        }
        // Asks for one byte more than allowed, so an oversized file shows up in the size test
        // below without being read whole.
        in.readIntoMemoryBlock (bytes, (ssize_t)StateLoader::maximumDocumentBytes + 1);
    }
    if (bytes.getSize() > StateLoader::maximumDocumentBytes)
    {
        import.fail (drumkit.getFullPathName() + " is too large");
        return import;
    }
    auto text = Utf8::fromBytes (bytes.getData(), bytes.getSize());
    // A leading byte order mark is dropped before the text goes to the parser.
    if (text.startsWithChar ((juce::juce_wchar)0xfeff))
        text = text.substring (1);
    juce::String parseError;
    const auto root = StateLoader::parseMarkup (text, &parseError);
    if (root == nullptr || parseError.isNotEmpty())
    {
        import.fail (drumkit.getFullPathName() + " is not XML");
        return import;
    }
    if (!root->hasTagName ("drumkit_info"))
    {
        import.fail (drumkit.getFullPathName() + " is not a Hydrogen drumkit (its root is <" + root->getTagName() +
                     ">)");
        return import;
    }
    Reader (import, drumkit.getParentDirectory(), stop).read (*root);
    // The failure test keeps an earlier reason, such as "stopped", from being replaced by this
    // one.
    if (!import.failed() && import.getNumPads() == 0)
        import.fail ("no instrument of " + drumkit.getFullPathName() + " has a sample that can be read");
    return import;
}
} // namespace

bool HydrogenKitReader::isSource (const juce::File& file)
{
    if (file.isDirectory())
        return file.getChildFile (drumkitFileName).existsAsFile();
    return file.getFileName() == drumkitFileName || file.hasFileExtension (archiveExtension);
}

// For "Rock/drumkit.xml" and "Rock.h2drumkit" alike this gives "Rock". A folder's name is kept
// whole, even with a dot in it.
juce::String HydrogenKitReader::nameOf (const juce::File& source)
{
    if (source.isDirectory())
        return source.getFileName();
    if (source.getFileName() == drumkitFileName)
        return source.getParentDirectory().getFileName();
    return source.getFileNameWithoutExtension();
}

// The order matters: `findKits` keeps the first of two kits with the same name, so the user's own
// folders come before the system's.
juce::Array<juce::File> HydrogenKitReader::searchFolders()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    juce::Array<juce::File> folders{home.getChildFile (".hydrogen/data/drumkits")};
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    // A data home that is unset or not an absolute path is replaced by the default under the home
    // folder.
    juce::StringArray dataFolders (
        dataHome.startsWithChar ('/') ? dataHome : home.getChildFile (".local/share").getFullPathName());
    auto dataDirs = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_DIRS", {});
    if (dataDirs.isEmpty())
        dataDirs = "/usr/local/share:/usr/share";
    dataFolders.addTokens (dataDirs, ":", {});
    // Relative entries are skipped, since a `juce::File` needs an absolute path. A folder named
    // twice is searched once.
    for (const auto& folder : dataFolders)
        if (folder.startsWithChar ('/'))
            folders.addIfNotAlreadyThere (juce::File (folder).getChildFile ("hydrogen/data/drumkits"));
    return folders;
}

juce::Array<juce::File> HydrogenKitReader::findKits (const juce::Array<juce::File>& folders)
{
    juce::Array<juce::File> kits;
    juce::StringArray names;
    for (const auto& folder : folders)
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
        {
            const auto kit = entry.getFile();
            if (!names.contains (kit.getFileName()) && kit.getChildFile (drumkitFileName).existsAsFile())
            {
                names.add (kit.getFileName());
                kits.add (kit);
            }
        }
    struct ByName
    {
        static int compareElements (const juce::File& a, const juce::File& b)
        {
            // Natural order puts "Kit 2" before "Kit 10".
            return a.getFileName().compareNatural (b.getFileName());
        }
    } order;
    kits.sort (order, true);
    return kits;
}

KitImport HydrogenKitReader::read (const juce::File& source, const std::atomic<bool>* stop)
{
    if (source.isDirectory())
        return readDrumkitFile (source.getChildFile (drumkitFileName), stop);
    // Any other file is read as a drumkit document, whatever its name.
    if (!source.hasFileExtension (archiveExtension))
        return readDrumkitFile (source, stop);

    KitImport failed (nameOf (source));
    const auto temporary = PrivateTempFolder::get();
    if (temporary == juce::File())
    {
        failed.fail ("no private temporary folder to unpack the archive into");
        return failed;
    }
    // A name not yet in use keeps imports of the same archive apart. The holder is made before
    // unpacking, so each early return below also removes what was already written.
    auto unpacked = std::make_shared<UnpackedFolder> (temporary.getChildFile ("Imports").getNonexistentChildFile (
        juce::File::createLegalFileName (nameOf (source)), {}));
    if (const auto extracted = TarArchive::extract (source, unpacked->folder, stop); extracted.failed())
    {
        failed.fail (source.getFileName() + ": " + extracted.getErrorMessage());
        return failed;
    }
    const auto drumkit = findDrumkitFile (unpacked->folder);
    if (drumkit == juce::File())
    {
        failed.fail (source.getFileName() + " holds no drumkit.xml");
        return failed;
    }
    // The samples lie in the unpacked folder, so the import has to share ownership of it;
    // otherwise the folder would be deleted on return.
    auto import = readDrumkitFile (drumkit, stop);
    import.keepAlive = unpacked;
    return import;
}

} // namespace korvel
